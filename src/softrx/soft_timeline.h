// The soft decoder's decided keying as the timeline window draws it: steps of a fixed
// length (a 64th of a capture block, as the classic detector's), each holding the last
// observation decided at or before its end, handed on in groups of 64 steps.
//
// The decisions come with the decoder's lag and in bursts (a held start of an over is
// decided all at once), so the picture is the decided past, drawn as it is decided. A
// decoder started afresh (CLEAR, another station) begins its clock again; a gap of more
// than a few seconds in what was decided is closed up rather than drawn.
#pragma once

#include <array>
#include <vector>

#include "soft/soft_decoder.h"

namespace kestrix::softrx {

inline constexpr int kTimelineSteps = 64;
// Observation powers (full scale 1.0 audio) times this are the timeline's levels: its
// logarithmic scale then shows the noise of a quiet input and a full-scale tone.
inline constexpr double kTimelineLevelScale = 1e9;

struct TimelineSteps {
  std::array<double, kTimelineSteps> level{};
  std::array<double, kTimelineSteps> threshold{};
  std::array<double, kTimelineSteps> floor{};
  std::array<double, kTimelineSteps> key{};  // 1 key down, 0 key up
};

class SoftTimeline {
 public:
  static constexpr double kJumpS = 5.0;

  // The length of one step, seconds; a new length starts the clock again.
  void SetStep(double stepS);
  // Decided observations in time order; each group of steps completed goes to `out`.
  void Add(const std::vector<soft::SoftTracePoint>& points, std::vector<TimelineSteps>& out);

 private:
  void Put(std::vector<TimelineSteps>& out);

  double stepS_ = 0.0;
  bool started_ = false;
  double endS_ = 0.0;  // end of the step being filled
  soft::SoftTracePoint last_;
  TimelineSteps group_;
  int filled_ = 0;
};

}  // namespace kestrix::softrx
