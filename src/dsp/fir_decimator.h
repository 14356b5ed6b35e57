// One FIR filter's delay line for complex samples, read at a decimated rate: the skimmer's
// per-signal low-pass, the sideband canceller's envelope detector and the soft engine's
// front ends all keep their last inputs here and compute an output only when one is due.
//
// The line holds the last `length` inputs twice over (a ring written at two places), so
// the newest inputs always read as one straight run for the dot product: no wrap inside
// the inner loop. Push() stores an input and says whether an output is due (every
// `decimation`-th input); Output() is the dot product of the newest taps.size() inputs
// with `taps`, taps[0] weighting the oldest of them. The outputs in between are never
// computed.
//
// The taps are the caller's, passed to each Output(): many filters share one set (one per
// signal in the skimmer), and a filter may read its line through a shorter or another set
// between outputs (a narrower low-pass beside a neighbour) without losing its history.
//
// Arithmetic: each output is summed in `Real` (float or double) from the oldest input to
// the newest, real and imaginary parts apart, one multiply and one add per tap, so the
// result does not depend on the optimiser (no FP contraction in ISO C++ mode, no
// reassociation without -ffast-math).
//
// Memory is taken at construction (or Resize); Push, Output and Reset do not allocate.
// One thread at a time.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace kestrix::dsp {

template <typename Real>
class FirDecimator {
 public:
  using Sample = std::complex<Real>;

  FirDecimator() = default;
  // `length`: the most taps any Output() will read (>= 1); `decimation`: inputs per
  // output (>= 1).
  explicit FirDecimator(size_t length, int decimation = 1) { Resize(length, decimation); }

  // Sizes the line afresh (allocates) and clears it.
  void Resize(size_t length, int decimation = 1) {
    length_ = std::max<size_t>(length, 1);
    decimation_ = std::max(decimation, 1);
    line_.assign(2 * length_, Sample{});
    Reset();
  }

  // Stores one input; true when an output is due.
  bool Push(Sample x) {
    line_[head_] = x;
    line_[head_ + length_] = x;
    head_ = head_ + 1 == length_ ? 0 : head_ + 1;
    if (++phase_ < decimation_) return false;
    phase_ = 0;
    return true;
  }

  // The filter's output through `taps` (at most Length() of them) over the newest inputs.
  Sample Output(std::span<const Real> taps) const {
    const size_t n = std::min(taps.size(), length_);
    const Sample* run = line_.data() + head_ + (length_ - n);
    Real re = 0;
    Real im = 0;
    for (size_t i = 0; i < n; ++i) {
      re += taps[i] * run[i].real();
      im += taps[i] * run[i].imag();
    }
    return {re, im};
  }

  // An empty line (zeros) and the decimation's count from the start.
  void Reset() {
    std::fill(line_.begin(), line_.end(), Sample{});
    head_ = 0;
    phase_ = 0;
  }

  size_t Length() const { return length_; }
  int Decimation() const { return decimation_; }

 private:
  std::vector<Sample> line_;  // 2 x length_: each input at head_ and head_ + length_
  size_t length_ = 0;
  size_t head_ = 0;  // where the next input goes; the oldest input is here too
  int decimation_ = 1;
  int phase_ = 0;  // inputs since the last output was due
};

}  // namespace kestrix::dsp
