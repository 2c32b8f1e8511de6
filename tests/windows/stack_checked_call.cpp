#include "stack_checked_call.h"

#include <array>

// int qorcat_call_measured(void* function, const std::uintptr_t* arguments,
//                          int count, int* stackDelta)
#if defined(_WIN64)
// x64: the first four arguments in rcx, rdx, r8 and r9, the others in the
// caller's frame above the 32 bytes of home space. Eight slots are always
// reserved and filled (count is not needed: the unused ones are zero), the
// stack pointer is kept in a callee-saved register, and its change across
// the call is stored before it is restored.
asm(R"(
  .text
  .globl qorcat_call_measured
qorcat_call_measured:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rbx
  pushq %rsi
  pushq %rdi
  pushq %r12
  movq %rcx, %r12
  movq %rdx, %rsi
  movq %r9, %rdi
  subq $64, %rsp
  movq 32(%rsi), %rax
  movq %rax, 32(%rsp)
  movq 40(%rsi), %rax
  movq %rax, 40(%rsp)
  movq 48(%rsi), %rax
  movq %rax, 48(%rsp)
  movq 56(%rsi), %rax
  movq %rax, 56(%rsp)
  movq (%rsi), %rcx
  movq 8(%rsi), %rdx
  movq 16(%rsi), %r8
  movq 24(%rsi), %r9
  movq %rsp, %rbx
  call *%r12
  movq %rsp, %rdx
  subq %rbx, %rdx
  movl %edx, (%rdi)
  movq %rbx, %rsp
  addq $64, %rsp
  popq %r12
  popq %rdi
  popq %rsi
  popq %rbx
  popq %rbp
  ret
)");
#else
// 32-bit x86, cdecl. Saves the stack pointer in a callee-saved register,
// pushes the arguments from the last to the first, calls, stores the stack
// pointer's change and restores it, so that either convention returns here
// intact.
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
#endif

extern "C" int qorcat_call_measured(void* function,
                                    const std::uintptr_t* arguments, int count,
                                    int* stackDelta);

namespace qorcat::wine {

MeasuredCall CallMeasuringStack(void* function,
                                std::span<const std::uintptr_t> arguments) {
  std::array<std::uintptr_t, kMaxArguments> words{};
  int count = 0;
  for (const std::uintptr_t argument : arguments) {
    if (count == static_cast<int>(words.size())) break;
    words[static_cast<std::size_t>(count++)] = argument;
  }
  MeasuredCall call;
  call.result =
      qorcat_call_measured(function, words.data(), count, &call.stackDelta);
  return call;
}

}  // namespace qorcat::wine
