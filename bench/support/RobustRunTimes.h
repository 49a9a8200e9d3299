#pragma once

// The phases of a robust procedure's run, timed from outside: set-up (marking, gathering,
// everything before the first pass), the passes, and the variance with what follows it.

#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

namespace qv::bench {

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The procedure `Base` with the moments its first pass and its variance start taken down.
template <class Base>
class TimedRobust : public Base {
 public:
  using Base::Base;
  std::int16_t RunIterationPass() override {
    if (!passStarted_) firstPass = Clock::now();
    passStarted_ = true;
    return Base::RunIterationPass();
  }
  std::int16_t RobustVariance() override {
    varianceStart = Clock::now();
    return Base::RobustVariance();
  }
  Clock::time_point firstPass, varianceStart;

 private:
  bool passStarted_ = false;
};

// Sums of the phase times over a benchmark's runs, reported as per-run counters
// setup_ms, pass_ms and variance_ms.
struct PhaseTimes {
  double setup = 0.0, pass = 0.0, variance = 0.0;

  // Runs the procedure, adding its phase times; false when the run fails.
  template <class Model>
  bool Run(Model& model) {
    const Clock::time_point start = Clock::now();
    const bool ran = model.Run() == 0;
    const Clock::time_point end = Clock::now();
    setup += Milliseconds(start, model.firstPass);
    pass += Milliseconds(model.firstPass, model.varianceStart);
    variance += Milliseconds(model.varianceStart, end);
    return ran;
  }

  void Report(benchmark::State& state) const {
    const double runs = static_cast<double>(state.iterations());
    state.counters["setup_ms"] = setup / runs;
    state.counters["pass_ms"] = pass / runs;
    state.counters["variance_ms"] = variance / runs;
  }
};

}  // namespace qv::bench
