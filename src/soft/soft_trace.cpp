// The decided keying kept for a display, and Lock WPM.
#include "soft/soft_decoder_impl.h"

namespace kestrix::soft {

double SoftDecoder::Impl::Threshold(double noisePower, double a2) {
  // Decide() calls key down where Llr(y) + log(0.45 / 0.55) > 0, that is where
  // log I0(2 a sqrt(y) / N) exceeds a^2 / N - log(0.45 / 0.55); log I0 rises steadily, so
  // its argument there is found by halving an interval that holds it.
  if (!(noisePower > 0.0)) return 0.0;
  const double a = std::sqrt(std::max(a2, noisePower * 1e-3));
  const double target = a * a / noisePower - std::log(0.45 / 0.55);
  double lo = 0.0;
  double hi = 2.0 * target + 10.0;  // log I0(x) > x - log(2 pi x) / 2 > target there
  for (int i = 0; i < 40; ++i) {
    const double mid = 0.5 * (lo + hi);
    (LogI0(mid) < target ? lo : hi) = mid;
  }
  const double root = 0.5 * (lo + hi) * noisePower / (2.0 * a);
  return root * root;
}

void SoftDecoder::Impl::TraceObservation(double y, double a2) {
  obsTrace[obsCount & (SegmentViterbi::kHistory - 1)] = {
      static_cast<float>(y), static_cast<float>(Threshold(noise, a2)), static_cast<float>(noise)};
}

void SoftDecoder::Impl::TraceSegment(const Segment& seg) {
  const bool down = IsMark(seg.kind);
  const size_t capacity = trace.size();
  // The silence Flush() adds after the last observation is not drawn.
  const int64_t end = traceEnd >= 0 ? std::min(seg.end, traceEnd) : seg.end;
  for (int64_t k = std::max<int64_t>(seg.start, obsCount - SegmentViterbi::kHistory); k < end;
       ++k) {
    const ObservationTrace& o = obsTrace[k & (SegmentViterbi::kHistory - 1)];
    SoftTracePoint& p = trace[(traceHead + traceCount) % capacity];
    p.timeS = static_cast<double>(ObsSample(k) + dropped) / fs;
    p.level = o.level;
    p.threshold = o.threshold;
    p.noise = o.noise;
    p.keyDown = down;
    if (traceCount == capacity) {
      traceHead = (traceHead + 1) % capacity;
    } else {
      ++traceCount;
    }
  }
}

void SoftDecoder::TakeTrace(std::vector<SoftTracePoint>& out) {
  Impl& d = *impl_;
  for (size_t i = 0; i < d.traceCount; ++i)
    out.push_back(d.trace[(d.traceHead + i) % d.trace.size()]);
  DropTrace();
}

void SoftDecoder::DropTrace() {
  impl_->traceHead = 0;
  impl_->traceCount = 0;
}

void SoftDecoder::LockSpeed(double wpm) {
  Impl& d = *impl_;
  const double locked = wpm > 0.0 ? std::clamp(wpm, d.config.minWpm, d.config.maxWpm) : 0.0;
  if (locked == d.lockedWpm) return;
  d.lockedWpm = locked;
  // Before the start the held samples' estimate takes the locked speed (EstimateSpeed()).
  if (locked > 0.0 && d.started) d.SetUnit(1.2 / locked * d.fs);
}

}  // namespace kestrix::soft
