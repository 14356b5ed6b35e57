#include "dsp/fir_decimator.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

namespace kestrix::dsp {
namespace {

// The decimated output against a direct convolution of the whole input (zeros before it),
// over many times round the ring: y[n] = sum_i taps[i] x[n - (k - 1) + i], k taps, taken
// at every decimation-th n. A line longer than the taps reads its newest end; a filter
// may switch taps between outputs and keep its history; Reset starts it afresh.
TEST(FirDecimator, MatchesADirectConvolutionAtEveryDecimatedSample) {
  struct Case {
    std::string name;
    size_t length;
    std::vector<size_t> taps;  // tap counts, used in turn output by output
    int decimation;
  };
  const std::vector<Case> cases = {
      {"one tap, every sample", 1, {1}, 1},     {"full line, every sample", 7, {7}, 1},
      {"full line, every third", 9, {9}, 3},    {"shorter taps read the newest end", 12, {5}, 2},
      {"two tap sets in turn", 11, {11, 6}, 4},
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> sets;
    for (size_t k : c.taps) {
      sets.emplace_back(k);
      for (double& t : sets.back()) t = u(rng);
    }
    std::vector<std::complex<double>> x(10 * c.length + 13);
    for (auto& v : x) v = {u(rng), u(rng)};
    FirDecimator<double> fir(c.length, c.decimation);
    for (int pass = 0; pass < 2; ++pass) {  // the second after Reset
      size_t outputs = 0;
      for (size_t n = 0; n < x.size(); ++n) {
        if (!fir.Push(x[n])) {
          EXPECT_NE((n + 1) % static_cast<size_t>(c.decimation), 0u) << n;
          continue;
        }
        ASSERT_EQ((n + 1) % static_cast<size_t>(c.decimation), 0u) << n;
        const std::vector<double>& h = sets[outputs++ % sets.size()];
        std::complex<double> want;
        for (size_t i = 0; i < h.size(); ++i) {
          if (n + 1 + i >= h.size()) want += h[i] * x[n + 1 + i - h.size()];
        }
        const std::complex<double> got = fir.Output(h);
        EXPECT_NEAR(got.real(), want.real(), 1e-12) << "n " << n;
        EXPECT_NEAR(got.imag(), want.imag(), 1e-12) << "n " << n;
      }
      fir.Reset();
    }
  }
}

}  // namespace
}  // namespace kestrix::dsp
