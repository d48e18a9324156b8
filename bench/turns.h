// The engine and a reference doing the same work in turns within each iteration, so that a
// machine that slows down or speeds up meanwhile does so for both. The iteration's time is
// both turns; "ratio" is the engine's time over the reference's.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>

namespace benchturns {

class Turns {
 public:
  void Start() { start_ = Clock::now(); }
  void EngineDone() { engineDone_ = Clock::now(); }
  void ReferenceDone(benchmark::State& state) {
    const Clock::time_point done = Clock::now();
    engine_ += Seconds(engineDone_ - start_);
    reference_ += Seconds(done - engineDone_);
    state.SetIterationTime(Seconds(done - start_));
  }
  // referenceName: the counter the reference's time per iteration goes to.
  void Report(benchmark::State& state, const char* referenceName) const {
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["engine_us"] = engine_ / n * 1e6;
    state.counters[referenceName] = reference_ / n * 1e6;
    state.counters["ratio"] = reference_ > 0 ? engine_ / reference_ : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
  Clock::time_point start_, engineDone_;
  double engine_ = 0, reference_ = 0;
};

}  // namespace benchturns
