// Calling a function through a raw address with an argument list built at
// run time, measuring what the call did to the stack. On 32-bit x86 a
// stdcall function removes its arguments itself and a cdecl function
// leaves them to the caller; calling a function with the wrong convention
// unbalances the stack, which compiled code may not notice.
#pragma once

#include <cstdint>
#include <span>

namespace qorcat::wine {

struct MeasuredCall {
  int result = 0;
  // The stack pointer after the call minus before it: 0 when the callee
  // removed its arguments, minus 4 per argument when it left them.
  int stackDelta = 0;
};

// Pushes the arguments (at most 8, each one 32-bit word) right to left and
// calls function.
MeasuredCall CallMeasuringStack(void* function,
                                std::span<const std::uintptr_t> arguments);

inline MeasuredCall CallMeasuringStack(
    void* function, std::initializer_list<std::uintptr_t> arguments) {
  return CallMeasuringStack(function, std::span<const std::uintptr_t>(
                                          arguments.begin(), arguments.size()));
}

}  // namespace qorcat::wine
