// Runs the library's conversation and its direct-OpenSSL baseline one after
// the other in every iteration, so that drift in the machine's load
// affects both alike, and reports their mean times and ratio as counters:
// library_ms, direct_ms, ratio, extra_us (mean time the library adds), and
// extra_us_median (the median of what it adds in one iteration, which one
// stall of the machine in a hundred iterations does not move).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "qorcatssl.h"

namespace qorcat::bench {

// library and direct: callables returning a result code; QORCAT_OK counts.
template <typename Library, typename Direct>
void MeasureAlternately(benchmark::State& state, Library library,
                        Direct direct) {
  using Clock = std::chrono::steady_clock;
  Clock::duration libraryTime{};
  Clock::duration directTime{};
  std::vector<double> extraUs;
  extraUs.reserve(static_cast<std::size_t>(state.max_iterations));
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
    extraUs.push_back(std::chrono::duration<double, std::micro>(
                          (middle - start) - (end - middle))
                          .count());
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
    const auto middle = extraUs.begin() + static_cast<long>(extraUs.size() / 2);
    std::nth_element(extraUs.begin(), middle, extraUs.end());
    state.counters["extra_us_median"] = *middle;
  }
}

}  // namespace qorcat::bench
