// How a headless reading brings the receiver up the way the window does when it comes up:
// the chosen settings applied through the same setters a settings load uses, in the order
// the settings file holds them, then the Text-mode setup (CLEAR) and the learning restart of
// the first Timer1 tick. START's values (Receiver::StartValues) follow, then the click on
// the spectrum that tunes the tone.
//
// Used by kestrix-decode (file, live, --best) and by the chain vote; any thread, one
// Receiver per thread.
#pragma once

#include <optional>

#include "decoder/options.h"
#include "receive/capture_format.h"
#include "receive/receiver.h"
#include "receive/tone.h"

namespace kestrix {

// The receive controls a reading starts from; empty ones keep the program's defaults.
struct ReceiveStartSettings {
  std::optional<double> toneHz;  // Hz to click on before the first block; empty: auto
  std::optional<int> bar;        // FrequencyBar position 1..423
  std::optional<AfcMode> afc;
  std::optional<ReceiveSpeed> speed;
  std::optional<ThresholdMode> threshold;
  std::optional<int> manualLevel;  // ThresholdBar2 position 0..250
  std::optional<bool> noiseFilter;
  std::optional<SpaceTime> spaceTime;
  std::optional<bool> spaces;
  std::optional<bool> prosigns;
  std::optional<bool> nonEnglish;
  std::optional<LetterCase> letterCase;
  std::optional<int> gain;      // SignalGainBar 0..20
  std::optional<int> dispGain;  // CoarseGainTrackBar 1..20
  std::optional<ChannelMode> channel;
  double flushSeconds = 2.0;  // silence after a recording, so the last character finishes
};

// The settings, then the Text-mode setup and the learning restart.
void ApplyStartOptions(Receiver& rx, const ReceiveStartSettings& settings);
// The click for `settings.toneHz`; returns its position, 0 when there was none.
int ApplyToneClick(Receiver& rx, const ReceiveStartSettings& settings);

}  // namespace kestrix
