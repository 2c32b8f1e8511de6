#include "stack_checked_call.h"

#include <array>

// int qorcat_call_measured(void* function, const uint32_t* arguments,
//                          int count, int* stackDelta)
// cdecl. Saves the stack pointer in a callee-saved register, pushes the
// arguments from the last to the first, calls, stores the stack pointer's
// change and restores it, so that either convention returns here intact.
asm(R"(
  .text
  .globl _qorcat_call_measured
_qorcat_call_measured:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  pushl %ebx
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  movl %esp, %edi
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  movl %esp, %edx
  subl %edi, %edx
  movl 20(%ebp), %ecx
  movl %edx, (%ecx)
  movl %edi, %esp
  popl %ebx
  popl %edi
  popl %esi
  popl %ebp
  ret
)");

extern "C" int qorcat_call_measured(void* function,
                                    const std::uint32_t* arguments, int count,
                                    int* stackDelta);

namespace qorcat::wine {

MeasuredCall CallMeasuringStack(void* function,
                                std::span<const std::uintptr_t> arguments) {
  std::array<std::uint32_t, 8> words{};
  int count = 0;
  for (const std::uintptr_t argument : arguments) {
    if (count == static_cast<int>(words.size())) break;
    words[static_cast<std::size_t>(count++)] =
        static_cast<std::uint32_t>(argument);
  }
  MeasuredCall call;
  call.result =
      qorcat_call_measured(function, words.data(), count, &call.stackDelta);
  return call;
}

}  // namespace qorcat::wine
