// A complex oscillator that mixes a signal down: Next() gives e^{-j 2 pi f n / rate} for
// n = 0, 1, 2, ... (the phase now, then one step on), for the skimmer's per-signal chains
// and the soft engine's front ends.
//
// The phase is a unit phasor turned by a fixed step each sample, in double precision; every
// `renormalise` steps it is divided by its length, which rounding would otherwise let drift
// from 1. A new frequency keeps the phase (the mixed signal does not jump). Restart() sets
// the phase to 1 and counts the steps afresh; RestartPhase() sets the phase only and keeps
// the count (the audio front end's reset, whose renormalising keeps its rhythm).
//
// (The sideband canceller's mixers are not these: their phase must be known at any input
// index, so they renormalise on the index itself.)
//
// Header only; Next() is a multiply and a compare. One thread at a time.
#pragma once

#include <complex>
#include <numbers>

namespace kestrix::dsp {

class Mixer {
 public:
  explicit Mixer(int renormalise = 4096) : renormalise_(renormalise) {}

  // Mixes `hz` down to 0 Hz at `rate` samples per second; the phase stays.
  void Set(double hz, double rate) { step_ = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate); }
  // The phase now; then one step on.
  std::complex<double> Next() {
    const std::complex<double> now = phase_;
    phase_ *= step_;
    if (++count_ >= renormalise_) {
      phase_ /= std::abs(phase_);
      count_ = 0;
    }
    return now;
  }
  void Restart() {
    phase_ = {1.0, 0.0};
    count_ = 0;
  }
  void RestartPhase() { phase_ = {1.0, 0.0}; }
  // The turn per sample.
  const std::complex<double>& Step() const { return step_; }

 private:
  int renormalise_;
  std::complex<double> step_{1.0, 0.0};
  std::complex<double> phase_{1.0, 0.0};
  int count_ = 0;
};

}  // namespace kestrix::dsp
