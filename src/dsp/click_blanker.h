// Clicks and crashes cut out before a narrow filter rings them into an element: the one
// home of the blankers. Two detectors, for two places in a chain that see a click
// differently:
//
//  - ClickBlanker: frames of many complex channels (the skimmer's channel bank), where a
//    click is a sample or two that stands over its neighbours two frames either side.
//    Output lags by kDelay frames.
//  - BurstBlanker: one real audio stream at the full rate (the soft engine's front end),
//    where a crash is a burst of a few milliseconds over the mean power; no delay.
//
// They stay two: the channel bank's click is judged against the samples around it (a
// lookahead of two frames), the audio's burst against a running mean as it comes, and
// each chain's text depends on its own rule.
//
// ClickBlanker:
// A hard-keyed strong station throws a short wideband pulse at every key edge. Behind a
// channel's narrow filter a neighbour's decoder sees each pulse as a dit, and hundreds of
// hertz from the clicker the pulses outweigh a weak station: the decoder adapts to them and
// reads the clicker's keying at 60 WPM. In the bank's channels, before that narrowing, a
// click lasts a sample or two, shorter than any element of a keyed carrier, and there it
// is cut out with little loss to the station under it.
//
// Per channel: a sample whose power stands `impulseRatio` over both samples two frames
// before and after it (so not a keying edge, not an element: those last longer) and
// `levelRatio` over the channel's running median power is a click, and it and the samples
// beside it are set to zero. Frames come out kDelay frames after they went in.
//
// Memory is taken at construction; Push does not allocate. One thread at a time.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrix::dsp {

struct ClickBlankerConfig {
  float impulseRatio = 5.0f;  // over the samples +-2 frames away
  float levelRatio = 5.0f;    // over the channel's median power
};

class ClickBlanker {
 public:
  static constexpr int kDelay = 3;  // frames between Push and the frame it returns

  ClickBlanker(int channels, const ClickBlankerConfig& config = {});

  // Takes one frame of `Channels()` values; returns the frame kDelay frames older with its
  // clicks cut out, or nullptr while the first kDelay frames fill the delay.
  const std::complex<float>* Push(const std::complex<float>* frame);
  int Channels() const { return m_; }
  // Samples cut out so far, over all channels.
  uint64_t Blanked() const { return blanked_; }
  void Reset();

 private:
  static constexpr int kRing = 5;  // frames held: the one judged and two either side
  int m_;
  ClickBlankerConfig config_;
  std::vector<std::complex<float>> frames_;  // ring of kRing frames
  std::vector<float> power_;                 // their powers
  std::vector<uint8_t> cut_;                 // samples to cut, per frame of the ring
  std::vector<float> median_;                // running median power per channel
  int64_t pushed_ = 0;
  uint64_t blanked_ = 0;
};

// Static crashes and clicks in one audio stream: a burst of up to 8 ms more than 20 dB over
// the audio's mean power is set to zero before it reaches the narrow filter, where it would
// ring into an element. A burst that lasts longer is a real change of level (a strong
// station keying after silence): the level takes it and nothing more is blanked. The first
// 0.1 s only learns the level. Sample by sample, no delay; no memory beyond the object.
class BurstBlanker {
 public:
  // `rate`: samples per second.
  explicit BurstBlanker(double rate);
  // The sample, or 0 when it is blanked.
  double Next(double x);
  // Forgets the level and any burst (the warm-up is not repeated).
  void Reset();

 private:
  static constexpr double kOverLevel = 100.0;  // 20 dB over the mean power
  double follow_;
  int hold_;     // samples blanked after the last one over the level
  int longest_;  // a burst longer than this is no click
  int warmUp_;
  double level_ = 0.0;
  double burstPower_ = 0.0;
  int left_ = 0;
  int run_ = 0;
};

}  // namespace kestrix::dsp
