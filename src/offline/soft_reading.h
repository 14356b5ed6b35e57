// The soft-decision decoder reading a recording (kestrix-decode --engine soft, --best): on
// the chosen channel, tuned to the given tone or to the strongest tone of the first
// seconds, through a narrow channel that follows the station when the tone is given.
// Any thread; nothing shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "receive/receiver_start.h"
#include "soft/soft_decoder.h"
#include "soft/station_channel.h"

namespace kestrix {

inline constexpr int kSoftRate = 44100;  // samples per second the readings take

// The channel read of `channels` (1 or 2): left (or mono) unless the right one is chosen.
int PickChannel(const ReceiveStartSettings& settings, int channels);

// The decoder's settings for the speed and case hints.
struct SoftHints {
  double wpm = 0.0;
  bool upperCase = false;
};
SoftHints SoftHintsFrom(const ReceiveStartSettings& settings);
// The decoder's configuration with those hints applied.
soft::SoftDecoderConfig SoftConfigFrom(const ReceiveStartSettings& settings);

// The tone a soft reading starts on, of mono samples at 44.1 kHz (full scale 1): the
// strongest tone of the first seconds where one stands out of the noise (looked for up to a
// minute in), else of the first seconds.
double SoftToneHz(const float* mono, size_t count);
// The same while the samples are still being read: `fill(n)` is asked for the first n
// samples before each round is looked at and returns the samples it has (fewer at the end).
double TuneRounds(const std::function<std::span<const float>(size_t)>& fill);

// The decoder's front end: with a tone given, the station at that tone through a narrow
// channel that follows its carrier; with the tone found by SoftToneHz, the wider channel.
class SoftFront {
 public:
  SoftFront(double toneHz, bool given, const soft::SoftDecoderConfig& config);
  ~SoftFront();
  void Process(const float* audio, size_t count);
  void Flush();
  size_t TakeText(std::string& out);
  soft::SoftDecoder& Decoder();

 private:
  std::unique_ptr<soft::AudioSoftDecoder> wide_;
  std::unique_ptr<soft::StationChannel> narrow_;
};

// The soft decoder's whole text (Windows-1252) of interleaved 16-bit frames at 44.1 kHz
// (`channels` 1 or 2; the channel as PickChannel picks it) with the tone at `toneHz`, or
// found by SoftToneHz when `toneHz` is 0.
// `snrDb`, when given, gets the decoder's median SNR (dB in 500 Hz) over the seconds in
// which it heard the signal, -99 when it never did.
std::string SoftReadFrames(const std::vector<int16_t>& frames, int channels, double toneHz,
                           const ReceiveStartSettings& settings, double* snrDb = nullptr);

}  // namespace kestrix
