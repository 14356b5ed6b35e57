#include "receive/receiver_start.h"

#include "receive/tone_finder.h"

namespace kestrix {

void ApplyStartOptions(Receiver& rx, const ReceiveStartSettings& o) {
  // Stored settings are applied in the order the settings file holds them.
  if (o.gain) rx.Gain.SetSignalGainPosition(*o.gain);
  if (o.bar) rx.SetFrequencyBar(*o.bar);
  if (o.letterCase) rx.Options.Case = *o.letterCase;
  if (o.speed) rx.SetReceiveSpeed(*o.speed, false);
  if (o.spaces) rx.Options.WordSpaces = *o.spaces ? kOn3 : 0;
  if (o.spaceTime) rx.Options.Spacing = *o.spaceTime;
  if (o.afc) rx.SetAfcMode(*o.afc);
  if (o.threshold) rx.SetThresholdMode(*o.threshold);
  if (o.noiseFilter) rx.SetNoiseFilter(*o.noiseFilter);
  if (o.dispGain) rx.Gain.SetCoarseTrackPosition(*o.dispGain);
  if (o.channel) rx.Capture.SetChannel(*o.channel);
  if (o.prosigns) rx.Options.Prosigns = *o.prosigns ? 1 : 0;
  if (o.nonEnglish) rx.Options.NonEnglish = *o.nonEnglish ? 1 : 0;
  if (o.manualLevel) rx.SetThresholdBar2(*o.manualLevel);

  // First Timer1 tick: Text-mode setup, then the learning restart it schedules.
  rx.TextModeSetup();
  rx.RestartLearning();
}

int ApplyToneClick(Receiver& rx, const ReceiveStartSettings& o) {
  if (!o.toneHz || *o.toneHz <= 0.0) return 0;
  const int position = ToneClickPosition(*o.toneHz);
  rx.SpectrumClick(position);
  return position;
}

}  // namespace kestrix
