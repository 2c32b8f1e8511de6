// Runs the library's conversation and its direct-OpenSSL baseline one after
// the other in every iteration, so that drift in the machine's load
// affects both alike, and reports their mean times and ratio as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "qorcatssl.h"

namespace qorcat::bench {

// library and direct: callables returning a result code; QORCAT_OK counts.
template <typename Library, typename Direct>
void MeasureAlternately(benchmark::State& state, Library library,
                        Direct direct) {
  using Clock = std::chrono::steady_clock;
  Clock::duration libraryTime{};
  Clock::duration directTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const int libraryResult = library();
    const auto middle = Clock::now();
    const int directResult = direct();
    const auto end = Clock::now();
    if (libraryResult != QORCAT_OK || directResult != QORCAT_OK) {
      state.SkipWithError("conversation did not complete");
      return;
    }
    libraryTime += middle - start;
    directTime += end - middle;
  }
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0 && directTime.count() > 0) {
    state.counters["library_ms"] = ms(libraryTime) / iterations;
    state.counters["direct_ms"] = ms(directTime) / iterations;
    state.counters["ratio"] = ms(libraryTime) / ms(directTime);
    state.counters["extra_us"] =
        (ms(libraryTime) - ms(directTime)) * 1000.0 / iterations;
  }
}

}  // namespace qorcat::bench
