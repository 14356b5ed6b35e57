// Filter and window design: windowed-sinc low-passes and spectrum windows, for the
// skimmer's channel bank and per-signal filters, the sideband canceller and the soft
// engine's front ends. The filters that run the taps are dsp::FirDecimator.
//
// Pure functions: they return taps and keep no state. Frequencies are in Hz at the given
// sample rate, or a fraction of the rate where the name says so; attenuations in dB
// (positive numbers). Two windows, for two kinds of user: Kaiser where a stop-band
// attenuation is asked for (single precision taps, the skimmer's), Blackman where a fixed
// 74 dB will do (double precision taps, the soft engine's).
#pragma once

#include <vector>

namespace kestrix::dsp {

// Kaiser window shape parameter for a stop-band attenuation of `stopDb` dB (> 0).
double KaiserBeta(double stopDb);

// Taps a Kaiser-windowed low-pass needs for a transition band `transitionHz` wide at
// `rate` Hz and `stopDb` of stop-band attenuation (at least 3, always odd).
int KaiserLength(double transitionHz, double rate, double stopDb);

// A linear-phase low-pass of `taps` taps with its -6 dB point at `cutoffHz` (0 < cutoffHz
// < rate / 2), Kaiser window for `stopDb`, scaled to unity gain at 0 Hz.
std::vector<float> KaiserLowPass(int taps, double cutoffHz, double rate, double stopDb);

// The 4-term Blackman-Harris window of length `n` (periodic form, for spectra): side lobes
// below -92 dB, main lobe +-4 bins.
std::vector<float> BlackmanHarris(int n);

// A linear-phase low-pass of `taps` taps (>= 2) with its -6 dB point at `cutoff` (a fraction
// of the sample rate, 0 < cutoff < 0.5), Blackman window (side lobes 74 dB down), scaled
// to unity gain at 0 Hz.
std::vector<double> BlackmanLowPass(int taps, double cutoff);

}  // namespace kestrix::dsp
