// The window's keying outputs without the window: the choice as its settings lines, the
// PTT held around keying, the dial reply, and the text output against the WinKeyer
// emulator and a real rigctld (skipped without it).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/monotonic_wait.h"
#include "rigctld_fixture.h"
#include "transmit/keying_choice.h"
#include "transmit/ptt_hold.h"
#include "transmit/text_keyer_output.h"
#include "winkeyer_emulator.h"

namespace kestrix::transmit {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(KeyingChoice, SettingsLinesRoundTripAndBadValuesLeaveTheField) {
  KeyingChoice c;
  c.output = KeyingOutput::kWinKeyer;
  c.winkeyer = "/dev/pts/7";
  c.rtsPtt = true;
  c.pttRigctld = "rig:4533";
  c.pttLeadMs = 30;
  c.pttTailMs = 400;
  KeyingChoice back;
  std::string error;
  ASSERT_TRUE(ApplyKeyingSettings(KeyingSettings(c), back, error)) << error;
  EXPECT_EQ(back, c);

  struct Case {
    const char* name;
    Entries lines;
    bool ok;
    KeyingOutput output;
    int leadMs;
  };
  const Case cases[] = {
      {"none: the line", {}, true, KeyingOutput::kLine, 50},
      {"other keys ignored", {{"decoder", "soft"}, {"colour", "x"}}, true, KeyingOutput::kLine, 50},
      {"rigctld", {{"keying", "rigctld"}}, true, KeyingOutput::kRigctld, 50},
      {"unknown output", {{"keying", "telegraph"}}, false, KeyingOutput::kLine, 50},
      {"lead out of range", {{"ptt-lead-ms", "5000"}}, false, KeyingOutput::kLine, 50},
      {"lead not a number", {{"ptt-lead-ms", "4O"}}, false, KeyingOutput::kLine, 50},
      {"bad line, good line",
       {{"keying", "x"}, {"ptt-lead-ms", "20"}},
       false,
       KeyingOutput::kLine,
       20},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    KeyingChoice got;
    error.clear();
    EXPECT_EQ(ApplyKeyingSettings(k.lines, got, error), k.ok);
    EXPECT_EQ(error.empty(), k.ok) << error;
    EXPECT_EQ(got.output, k.output);
    EXPECT_EQ(got.pttLeadMs, k.leadMs);
  }
}

TEST(KeyingChoice, WhatTheOperatorTypedIsChecked) {
  struct Case {
    const char* name;
    KeyingOutput output;
    const char* rigctld;
    const char* winkeyer;
    const char* ptt;
    bool ok;
  };
  const Case cases[] = {
      {"line needs nothing", KeyingOutput::kLine, "", "", "", true},
      {"rigctld host only", KeyingOutput::kRigctld, "localhost", "", "", true},
      {"rigctld bad port", KeyingOutput::kRigctld, "localhost:99999", "", "", false},
      {"winkeyer path", KeyingOutput::kWinKeyer, "", "/dev/ttyUSB0", "", true},
      {"winkeyer not a path", KeyingOutput::kWinKeyer, "", "COM3", "", false},
      {"ptt address bad", KeyingOutput::kLine, "", "", "rig:", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    KeyingChoice c;
    c.output = k.output;
    c.rigctld = k.rigctld;
    c.winkeyer = k.winkeyer;
    c.pttRigctld = k.ptt;
    std::string error;
    EXPECT_EQ(CheckKeyingChoice(c, error), k.ok) << error;
  }
}

TEST(DialReply, ExtendedAndPlainReplies) {
  double hz = 0;
  EXPECT_TRUE(ParseDialReply("get_freq:\nFrequency: 14025000\n", hz));
  EXPECT_EQ(hz, 14025000.0);
  EXPECT_TRUE(ParseDialReply("7030000.000000\n", hz));
  EXPECT_EQ(hz, 7030000.0);
  EXPECT_FALSE(ParseDialReply("get_freq:\n", hz));
  EXPECT_FALSE(ParseDialReply("Frequency: -5\n", hz));
}

// A PTT output that records each change with its time; `fails` refuses raising.
class RecordingPtt final : public PttLine {
 public:
  bool fails = false;
  bool SetPtt(bool on) override {
    std::lock_guard<std::mutex> lock(mu_);
    changes_.push_back({platform::MonotonicNowUs(), on});
    return !(fails && on);
  }
  std::vector<std::pair<int64_t, bool>> Changes() {
    std::lock_guard<std::mutex> lock(mu_);
    return changes_;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<int64_t, bool>> changes_;
};

bool WaitUntil(const std::function<bool()>& done, int ms = 3000) {
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(PttHold, LeadBeforeKeyingTailAfterItAndOnePttForARun) {
  auto ptt = std::make_shared<RecordingPtt>();
  {
    PttHold hold(ptt, 40, 100);
    const int64_t start = platform::MonotonicNowUs();
    ASSERT_TRUE(hold.Raise());
    EXPECT_GE(platform::MonotonicNowUs() - start, 40000) << "the lead was not waited";
    hold.Done();
    // A character inside the tail keeps the same PTT, and no second lead.
    const int64_t again = platform::MonotonicNowUs();
    ASSERT_TRUE(hold.Raise());
    EXPECT_LT(platform::MonotonicNowUs() - again, 20000);
    hold.Done();
    const int64_t last = platform::MonotonicNowUs();
    ASSERT_TRUE(WaitUntil([&] { return !hold.IsUp(); }));
    const auto changes = ptt->Changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].second);
    EXPECT_FALSE(changes[1].second);
    EXPECT_GE(changes[1].first - last, 100000) << "released before the tail";
  }
  EXPECT_FALSE(ptt->Changes().back().second) << "the end releases it";
}

TEST(PttHold, StopsFailuresAndClosingLeaveItDown) {
  struct Case {
    const char* name;
    bool fails;
    std::function<void(PttHold&)> act;
    bool raiseAfter;  // what a Raise after the act gives
  };
  const Case cases[] = {
      {"release in the tail", false, [](PttHold& h) { h.Release(); }, true},
      {"closed", false, [](PttHold& h) { h.Close(); }, false},
      {"output refuses", true, [](PttHold&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ptt = std::make_shared<RecordingPtt>();
    ptt->fails = c.fails;
    PttHold hold(ptt, 0, 60000);
    EXPECT_EQ(hold.Raise(), !c.fails);
    hold.Done();
    c.act(hold);
    // Down now, not after the minute's tail; a refused raise was taken back.
    EXPECT_FALSE(hold.IsUp());
    EXPECT_FALSE(ptt->Changes().back().second);
    EXPECT_EQ(hold.Raise(), c.raiseAfter);
    hold.Release();
    EXPECT_FALSE(hold.IsUp());
    EXPECT_FALSE(ptt->Changes().back().second) << "the last word to the output is down";
  }
}

// --- The text output ----------------------------------------------------------------------------

std::string Text(const std::vector<test::WinKeyerEmulator::Byte>& bytes) {
  std::string s;
  for (const auto& b : bytes)
    if (b.value >= 0x20 && b.value < 0x80) s += static_cast<char>(b.value);
  return s;
}

TEST(TextOutput, WinKeyerTypedSpacesRideWithTheNextCharacterAndEchoesComeBack) {
  test::WinKeyerEmulator emulator;
  std::mutex mu;
  std::string sent;
  TextOutputOptions o;
  o.kind = KeyingOutput::kWinKeyer;
  o.address = emulator.Path();
  o.startWpm = 40;
  o.onSent = [&](char c) {
    std::lock_guard<std::mutex> lock(mu);
    sent += c;
  };
  TextOutput out(o);
  std::string error;
  ASSERT_TRUE(out.Open(error)) << error;
  for (char c : std::string("hi  ")) ASSERT_TRUE(out.SendChar(c, 40));
  // (The setup's parameter bytes come first; some are printable.)
  const std::string before = Text(emulator.Received());
  EXPECT_TRUE(before.ends_with("HI") && before.find(' ') == std::string::npos)
      << before << ": spaces wait for the next character";
  ASSERT_TRUE(out.SendChar('e', 40));
  ASSERT_TRUE(out.SendText("TU", 40, nullptr));
  EXPECT_EQ(emulator.Keyed(), "HI  ETU");
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(sent, "HI  ETU");
}

TEST(TextOutput, WinKeyerStopClearsItsBufferWithinAFifthOfASecond) {
  test::WinKeyerEmulator emulator;
  TextOutputOptions o;
  o.kind = KeyingOutput::kWinKeyer;
  o.address = emulator.Path();
  TextOutput out(o);
  std::string error;
  ASSERT_TRUE(out.Open(error)) << error;
  std::thread sender([&] { out.SendText("PARIS PARIS PARIS PARIS", 20, nullptr); });
  ASSERT_TRUE(WaitUntil([&] { return emulator.Keyed().size() >= 2; }));
  const int64_t asked = platform::MonotonicNowUs();
  out.Stop();
  sender.join();  // the send returns once stopped
  int64_t clearedAt = 0;
  for (const auto& b : emulator.Received())
    if (b.value == 0x0A && b.atUs >= asked) clearedAt = b.atUs;
  ASSERT_NE(clearedAt, 0) << "no clear buffer";
  EXPECT_LT(clearedAt - asked, 200000);
  EXPECT_LT(emulator.Keyed().size(), 10u);
}

TEST(TextOutput, RigctldKeysInChunksAtTheSpeedAndStopsTheRig) {
  const std::string exe = test::FindRigctld();
  if (exe.empty()) GTEST_SKIP() << "rigctld not installed (Debian: libhamlib-utils)";
  test::RigctldProcess rigctld(exe);
  ASSERT_TRUE(rigctld.Running());
  test::RecordingProxy proxy(rigctld.Port());
  TextOutputOptions o;
  o.address = proxy.Address();
  TextOutput out(o);
  std::string error;
  ASSERT_TRUE(out.Open(error)) << error;
  ASSERT_TRUE(out.SendText("cq test", 60, nullptr));
  std::string keyed;
  for (const auto& l : proxy.LinesStarting("+b ")) keyed += l.text.substr(3);
  EXPECT_EQ(keyed, "CQ TEST");
  ASSERT_EQ(proxy.LinesStarting("+L KEYSPD").size(), 1u);
  EXPECT_EQ(proxy.LinesStarting("+L KEYSPD")[0].text, "+L KEYSPD 60");
  out.Stop();  // nothing in hand: the rig is not asked
  // A stop while the rig holds text.
  const size_t before = proxy.LinesStarting("+b ").size();
  std::thread sender([&] { out.SendText("paris paris paris", 20, nullptr); });
  ASSERT_TRUE(WaitUntil([&] { return proxy.LinesStarting("+b ").size() >= before + 2; }));
  out.Stop();
  sender.join();
  ASSERT_TRUE(WaitUntil([&] { return out.StopsDone() == 1; }));
  EXPECT_FALSE(proxy.LinesStarting("+\\stop_morse").empty());
  EXPECT_LT(proxy.LinesStarting("+b ").size(), before + 5);
  // The dial, through the same connection.
  double hz = 0;
  std::mutex mu;
  {
    DialPoller dial(*out.Rig(), [&](double v) {
      std::lock_guard<std::mutex> lock(mu);
      hz = v;
    });
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> lock(mu);
      return hz > 0;
    }));
  }
  EXPECT_EQ(hz, 145000000.0);  // the dummy rig's dial
}

}  // namespace
}  // namespace kestrix::transmit
