#include "skim/spot_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skim/call_sign.h"

namespace kestrix::skim {
namespace {

struct Lines final : SpotOutput {
  void OnSpot(const std::string& /*line*/, const Spot& spot) override { spots.push_back(spot); }
  std::vector<Spot> spots;
};

struct Calls final : CallListener {
  void OnCall(uint64_t signal, const CallReport& report, double wpm, double snrDb) override {
    heard.push_back({signal, report.call, wpm, snrDb});
  }
  struct Heard {
    uint64_t signal;
    std::string call;
    double wpm, snrDb;
  };
  std::vector<Heard> heard;
};

// The band map's station list hears every call the feed's extractors report, with the
// signal's speed and strength, also the reads the re-spot rule keeps off the cluster: a
// runner calling again a minute later is not spotted again but is still heard.
TEST(SpotFeed, ReportsEveryCallToItsListenerSpottedOrNot) {
  CallBook book;
  Lines out;
  SpotFeed feed(book, SpotFeedConfig{}, out, nullptr);
  Calls calls;
  feed.SetCallListener(&calls);
  const char* over = "CQ TEST K1ABC K1ABC TEST ";
  feed.OnSignalStarted(7, 0.0, 14025000.0);
  feed.OnText({7, 10.0, 14025000.0, 24.0, 15.0, over});
  ASSERT_EQ(out.spots.size(), 1u);
  ASSERT_FALSE(calls.heard.empty());
  const size_t afterFirst = calls.heard.size();
  feed.OnText({7, 70.0, 14025000.0, 25.0, 12.0, over});
  feed.OnSignalEnded(7, 80.0);
  EXPECT_EQ(out.spots.size(), 1u);
  ASSERT_GT(calls.heard.size(), afterFirst);
  for (const Calls::Heard& h : calls.heard) {
    EXPECT_EQ(h.signal, 7u);
    EXPECT_EQ(h.call, "K1ABC");
  }
  EXPECT_EQ(calls.heard.back().wpm, 25.0);
  EXPECT_EQ(calls.heard.back().snrDb, 12.0);
  EXPECT_EQ(feed.CurrentCall(7), "");  // the signal is gone
}

}  // namespace
}  // namespace kestrix::skim
