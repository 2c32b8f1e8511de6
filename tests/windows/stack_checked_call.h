// Calling a function through a raw address with an argument list built at
// run time, measuring what the call did to the stack. On 32-bit x86 a
// stdcall function removes its arguments itself and a cdecl function
// leaves them to the caller; calling a function with the wrong convention
// unbalances the stack, which compiled code may not notice. On x64 there
// is one convention: the caller reserves and removes the argument area,
// so every call leaves the stack where it was.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace qorcat::wine {

inline constexpr int kMaxArguments = 8;

struct MeasuredCall {
  int result = 0;
  // The stack pointer after the call minus before it: 0 when the callee
  // removed its arguments (or, on x64, always), minus 4 per argument when
  // a 32-bit cdecl callee left them.
  int stackDelta = 0;
};

// The stackDelta a correct call of a function taking `words` arguments
// shows: 0 for stdcall, minus 4 per argument for cdecl on 32-bit x86; 0
// for either on x64.
constexpr int ExpectedStackDelta(bool stdcall, int words) {
#if defined(_WIN64)
  static_cast<void>(stdcall);
  static_cast<void>(words);
  return 0;
#else
  return stdcall ? 0 : -4 * words;
#endif
}

// Passes the arguments (at most kMaxArguments, each one pointer-sized
// word) the way the platform's C calling convention does and calls
// function.
MeasuredCall CallMeasuringStack(void* function,
                                std::span<const std::uintptr_t> arguments);

inline MeasuredCall CallMeasuringStack(
    void* function, std::initializer_list<std::uintptr_t> arguments) {
  return CallMeasuringStack(function, std::span<const std::uintptr_t>(
                                          arguments.begin(), arguments.size()));
}

}  // namespace qorcat::wine
