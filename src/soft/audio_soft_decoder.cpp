// Real audio to the decoder's complex baseband: mixed down by the tone, low-passed by a
// windowed-sinc filter and decimated by a whole factor.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/click_blanker.h"
#include "dsp/filter_design.h"
#include "dsp/fir_decimator.h"
#include "dsp/mixer.h"
#include "soft/soft_decoder.h"

namespace kestrix::soft {
namespace {

SoftDecoderConfig AtRate(SoftDecoderConfig config, int factor, double audioRate) {
  config.sampleRate = audioRate / factor;
  return config;
}

int Factor(double audioRate, double target) {
  return std::max(1, static_cast<int>(std::lround(audioRate / std::max(target, 50.0))));
}

}  // namespace

struct AudioSoftDecoder::Impl {
  Impl(double audioRate, double toneHz, const SoftDecoderConfig& config)
      : factor(Factor(audioRate, config.sampleRate)),
        decoder(AtRate(config, factor, audioRate)),
        blanker(audioRate),
        // Four output periods of taps, cut off at 0.4 of the output rate.
        taps(dsp::BlackmanLowPass(4 * factor + 1, 0.4 / factor)),
        fir(taps.size(), factor) {
    mixer.Set(toneHz, audioRate);
  }

  void Reset() {
    decoder.Reset();
    fir.Reset();
    blanker.Reset();
    mixer.RestartPhase();
  }

  int factor;
  SoftDecoder decoder;
  dsp::BurstBlanker blanker;
  dsp::Mixer mixer;  // the tone to 0 Hz
  std::vector<double> taps;
  dsp::FirDecimator<double> fir;  // the mixed samples, read every factor-th
};

AudioSoftDecoder::AudioSoftDecoder(double audioRate, double toneHz, const SoftDecoderConfig& config)
    : impl_(std::make_unique<Impl>(audioRate, toneHz, config)) {}
AudioSoftDecoder::~AudioSoftDecoder() = default;

void AudioSoftDecoder::Process(const float* audio, size_t count) {
  Impl& d = *impl_;
  for (size_t i = 0; i < count; ++i) {
    if (d.fir.Push(d.blanker.Next(static_cast<double>(audio[i])) * d.mixer.Next())) {
      const std::complex<double> y = d.fir.Output(d.taps);
      const std::complex<float> out(static_cast<float>(y.real()), static_cast<float>(y.imag()));
      d.decoder.Process(&out, 1);
    }
  }
}

void AudioSoftDecoder::Flush() {
  impl_->decoder.Flush();
}
void AudioSoftDecoder::Reset() {
  impl_->Reset();
}
size_t AudioSoftDecoder::TakeText(std::string& out) {
  return impl_->decoder.TakeText(out);
}
SoftDecoder& AudioSoftDecoder::Decoder() {
  return impl_->decoder;
}

bool ToneStandsOut(const float* audio, size_t count, double audioRate, double toneHz) {
  constexpr int kReferences = 40;
  constexpr double kOverMedian = 10.0;  // 10 dB
  const size_t piece = static_cast<size_t>(0.05 * audioRate);
  const size_t needed = static_cast<size_t>(std::ceil(0.3 / 0.05));
  if (piece == 0 || toneHz <= 0.0) return false;
  std::array<double, kReferences + 1> hz{};
  hz[0] = toneHz;
  for (int k = 0, n = 1; n <= kReferences; ++k) {
    const double f = 300.0 + k * 2500.0 / (kReferences + 4);
    if (std::fabs(f - toneHz) > 100.0) hz[static_cast<size_t>(n++)] = f;
  }
  std::array<double, kReferences + 1> coeff{};
  for (size_t i = 0; i < hz.size(); ++i)
    coeff[i] = 2.0 * std::cos(2.0 * std::numbers::pi * hz[i] / audioRate);
  size_t standing = 0;
  std::array<double, kReferences + 1> power{};
  for (size_t at = 0; at + piece <= count && standing < needed; at += piece) {
    // Goertzel at every frequency over the piece.
    for (size_t i = 0; i < hz.size(); ++i) {
      double s1 = 0.0;
      double s2 = 0.0;
      for (size_t n = 0; n < piece; ++n) {
        const double s0 = audio[at + n] + coeff[i] * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      power[i] = s1 * s1 + s2 * s2 - coeff[i] * s1 * s2;
    }
    std::nth_element(power.begin() + 1, power.begin() + 1 + kReferences / 2, power.end());
    if (power[0] > kOverMedian * power[1 + kReferences / 2]) ++standing;
  }
  return standing >= needed;
}

}  // namespace kestrix::soft
