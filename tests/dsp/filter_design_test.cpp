#include "dsp/filter_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace kestrix::dsp {
namespace {

// Gain in dB of taps `h` at `cycles` per sample.
template <typename T>
double GainDb(const std::vector<T>& h, double cycles) {
  std::complex<double> at;
  for (size_t i = 0; i < h.size(); ++i)
    at += static_cast<double>(h[i]) * std::polar(1.0, -2.0 * std::numbers::pi * cycles * i);
  return 20.0 * std::log10(std::abs(at));
}

// Both windowed-sinc designs: unity gain at 0 Hz, -6 dB at the cutoff, and their stop
// band as deep as the window promises well past the transition.
TEST(FilterDesignTest, LowPassesHaveUnityDcGainTheirCutoffAtMinusSixDbAndTheirStopBand) {
  struct Case {
    std::string name;
    std::vector<double> h;
    double cutoff;  // cycles per sample
    double stop;    // from here on ...
    double stopDb;  // ... at least this far down
  };
  const std::vector<float> kaiser = KaiserLowPass(101, 1000.0, 8000.0, 60.0);
  const std::vector<Case> cases = {
      {"Kaiser 60 dB", std::vector<double>(kaiser.begin(), kaiser.end()), 1000.0 / 8000.0,
       1300.0 / 8000.0, 57.0},
      {"Blackman", BlackmanLowPass(81, 0.1), 0.1, 0.16, 70.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double dc = 0.0;
    for (double t : c.h) dc += t;
    EXPECT_NEAR(dc, 1.0, 1e-6);
    EXPECT_NEAR(GainDb(c.h, c.cutoff), -6.02, 0.2);
    for (double f = c.stop; f < 0.5; f += 0.005) EXPECT_LT(GainDb(c.h, f), -c.stopDb) << f;
  }
}

}  // namespace
}  // namespace kestrix::dsp
