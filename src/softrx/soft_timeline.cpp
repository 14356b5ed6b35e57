#include "softrx/soft_timeline.h"

namespace kestrix::softrx {

void SoftTimeline::SetStep(double stepS) {
  if (stepS == stepS_) return;
  stepS_ = stepS;
  started_ = false;
}

void SoftTimeline::Add(const std::vector<soft::SoftTracePoint>& points,
                       std::vector<TimelineSteps>& out) {
  if (!(stepS_ > 0.0)) return;
  for (const soft::SoftTracePoint& p : points) {
    // First point, a decoder that started again (its time went back), or a long gap.
    if (!started_ || p.timeS < endS_ - stepS_ - kJumpS || p.timeS > endS_ + kJumpS) {
      started_ = true;
      endS_ = p.timeS + stepS_;
      last_ = p;
      continue;
    }
    while (p.timeS >= endS_) {
      Put(out);
      endS_ += stepS_;
    }
    last_ = p;
  }
}

void SoftTimeline::Put(std::vector<TimelineSteps>& out) {
  const auto k = static_cast<size_t>(filled_);
  group_.level[k] = last_.level * kTimelineLevelScale;
  group_.threshold[k] = last_.threshold * kTimelineLevelScale;
  group_.floor[k] = last_.noise * kTimelineLevelScale;
  group_.key[k] = last_.keyDown ? 1.0 : 0.0;
  if (++filled_ == kTimelineSteps) {
    out.push_back(group_);
    filled_ = 0;
  }
}

}  // namespace kestrix::softrx
