#include "dsp/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace kestrix::dsp {
namespace {

// The mixer turns the way that takes +f to 0 Hz, stays on the unit circle over many
// renormalisations, and keeps its phase through a change of frequency.
TEST(Mixer, GivesTheDownConvertingPhasorAndKeepsPhaseAcrossARetune) {
  constexpr double kRate = 8000.0;
  for (const int renormalise : {1024, 4096}) {
    SCOPED_TRACE(renormalise);
    Mixer m(renormalise);
    m.Set(700.0, kRate);
    double phase = 0.0;  // radians, of the phasor Next() gives next
    for (int n = 0; n < 200000; ++n) {
      if (n == 100000) m.Set(-300.0, kRate);
      const double hz = n < 100000 ? 700.0 : -300.0;
      const std::complex<double> got = m.Next();
      ASSERT_NEAR(std::abs(got - std::polar(1.0, phase)), 0.0, 1e-9) << "n " << n;
      phase = std::remainder(phase - 2.0 * std::numbers::pi * hz / kRate, 2.0 * std::numbers::pi);
    }
    m.Restart();
    EXPECT_EQ(m.Next(), std::complex<double>(1.0, 0.0));
  }
}

}  // namespace
}  // namespace kestrix::dsp
