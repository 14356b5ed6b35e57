// The window's soft reading off the receive loop's thread: blocks handed over as the loop
// hands them are read on the worker, the tuning follows the operator, CLEAR drops what was
// not shown yet; and the window's own settings file that keeps the choice of decoder.
#include "softrx/soft_receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "receive/capture_format.h"
#include "signalgen/morse_gen.h"
#include "softrx/decoder_setting.h"

namespace kestrix::softrx {
namespace {

// A generated recording as the receive loop's mono 16-bit capture blocks.
std::vector<std::vector<uint8_t>> Blocks(const std::string& text, double toneHz, double snrDb,
                                         double wpm = 20) {
  signalgen::MorseSignalParams p;
  p.wpm = wpm;
  p.toneHz = toneHz;
  p.snrDb = snrDb;
  p.amplitude = 0.05;
  const std::vector<int16_t> s = signalgen::GenerateMorse(text, p);
  std::vector<std::vector<uint8_t>> blocks;
  const auto frames = static_cast<size_t>(kBlockFrames);
  for (size_t at = 0; at < s.size(); at += frames) {
    std::vector<uint8_t> b(2 * frames, 0);  // the last one padded with silence
    for (size_t i = 0; i < frames && at + i < s.size(); ++i) {
      const auto v = static_cast<uint16_t>(s[at + i]);
      b[2 * i] = static_cast<uint8_t>(v & 0xFF);
      b[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    blocks.push_back(std::move(b));
  }
  for (int i = 0; i < 10; ++i) blocks.emplace_back(2 * frames, 0);  // the lag flushed
  return blocks;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(SoftReceiver, ReadsTheTunedStationOnItsWorkerAndFollowsANewTune) {
  const CaptureSettings capture;
  SoftReceiver rx({});
  rx.SetToneHz(1000);  // a neighbour's frequency first, as after a click on another trace
  rx.Start();
  const auto blocks = Blocks("CQ CQ DE K1ABC K1ABC PSE K", 700, 10);
  SoftReading r;
  std::string text;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i == 2) rx.SetToneHz(700);
    rx.OnCaptureBlock(blocks[i].data(), static_cast<uint32_t>(blocks[i].size()), capture);
    // One block in flight at a time, so none is dropped.
    for (int wait = 0; wait < 5000; ++wait) {
      rx.Take(r);
      text += r.text;
      if (r.blocks == i + 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  rx.Stop();
  rx.Take(r);
  text += r.text;
  EXPECT_EQ(r.dropped, 0u);
  EXPECT_DOUBLE_EQ(r.toneHz, 700);
  EXPECT_NEAR(r.carrierHz, 700, 2);
  EXPECT_NE(Lower(text).find("cq de k1abc k1abc pse k"), std::string::npos) << text;
  EXPECT_NEAR(r.state.wpm, 20, 2);
}

TEST(SoftReceiver, ClearDropsTheTextNotYetTakenAndStartsTheDecoderAfresh) {
  const CaptureSettings capture;
  SoftReceiver rx({});
  rx.SetToneHz(700);
  const auto blocks = Blocks("PARIS PARIS PARIS PARIS PARIS", 700, 20);
  const size_t half = blocks.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    rx.OnCaptureBlock(blocks[i].data(), static_cast<uint32_t>(blocks[i].size()), capture);
    rx.DrainForTest();
  }
  rx.Clear();
  SoftReading r;
  rx.Take(r);
  EXPECT_EQ(r.text, "");
  for (size_t i = half; i < blocks.size(); ++i) {
    rx.OnCaptureBlock(blocks[i].data(), static_cast<uint32_t>(blocks[i].size()), capture);
    rx.DrainForTest();
  }
  rx.Take(r);
  // Only what was keyed after CLEAR: fewer than the five words, and nothing from before.
  EXPECT_NE(r.text.find("paris"), std::string::npos) << r.text;
  EXPECT_LT(r.text.size(), std::string("paris paris paris paris paris").size());
}

TEST(SoftReceiver, AStopWithBlocksQueuedJoinsAndDropsThem) {
  const CaptureSettings capture;
  SoftReceiver rx({});
  rx.Start();
  const std::vector<uint8_t> silence(2 * kBlockFrames, 0);
  for (int i = 0; i < 50; ++i)
    rx.OnCaptureBlock(silence.data(), static_cast<uint32_t>(silence.size()), capture);
  rx.Stop();
  rx.Stop();  // twice is fine
  EXPECT_FALSE(rx.Running());
}

// Feeds every block, waiting for each, and gathers what the window would take.
void ReadAll(SoftReceiver& rx, const std::vector<std::vector<uint8_t>>& blocks, SoftReading& all) {
  const CaptureSettings capture;
  SoftReading r;
  for (const auto& b : blocks) {
    rx.OnCaptureBlock(b.data(), static_cast<uint32_t>(b.size()), capture);
    rx.DrainForTest();
    rx.Take(r);
    all.text += r.text;
    all.timeline.insert(all.timeline.end(), r.timeline.begin(), r.timeline.end());
    all.state = r.state;
  }
}

TEST(SoftReceiver, DrawsTheDecidedKeyingForTheTimeline) {
  SoftReceiverConfig config;
  config.decoder.traceCapacity = 2048;
  SoftReceiver rx(config);
  rx.SetToneHz(700);
  rx.DrawTimeline(true);
  SoftReading all;
  ReadAll(rx, Blocks("PARIS PARIS PARIS PARIS PARIS", 700, 20), all);
  ASSERT_FALSE(all.timeline.empty());
  // Every element keyed is one key-down run (PARIS has 14); while the key is down the tone
  // stands over the threshold and the threshold over the noise.
  int runs = 0;
  int down = 0;
  int ordered = 0;
  double last = 0;
  for (const TimelineSteps& g : all.timeline) {
    for (size_t k = 0; k < g.key.size(); ++k) {
      if (g.key[k] > last) ++runs;
      last = g.key[k];
      if (g.key[k] == 0) continue;
      ++down;
      if (g.level[k] > g.threshold[k] && g.threshold[k] > g.floor[k]) ++ordered;
    }
  }
  EXPECT_EQ(runs, 5 * 14) << all.text;
  EXPECT_GT(ordered, down * 9 / 10);
  // The steps are the classic detector's (a capture block is 64 of them): 22 of PARIS's
  // 50 units are key down, 60 ms each at 20 WPM.
  const double stepS = kBlockFrames / (64.0 * CaptureSettings().Format.SamplesPerSecond);
  EXPECT_NEAR(down * stepS, 5 * 22 * 0.060, 0.5);
}

TEST(SoftReceiver, LockWpmKeepsTheSpeedAndLetsGoAgain) {
  struct Case {
    double lock;
    double expected;
  };
  for (const Case c : {Case{0, 28}, Case{18, 18}}) {
    SoftReceiver rx({});
    rx.SetToneHz(700);
    rx.LockSpeed(c.lock);
    SoftReading all;
    ReadAll(rx, Blocks("CQ TEST DE K1ABC K1ABC TEST", 700, 20, 28), all);
    EXPECT_NEAR(all.state.wpm, c.expected, 1.5) << c.lock;
  }
}

// When each character of a clean recording reaches the window, counted in capture blocks
// (the window takes the text at most a poll after the block that decided it), against the
// moment its last element ended: a character followed by a long one (a digit) does not
// wait for all of it, nor one after a word space for the sender's spacing.
TEST(SoftReceiver, ACharacterIsReadyWithinTheLagOfItsLastKeyUp) {
  const std::string sent = "CQ CQ DE K1ABC K1ABC PSE K TNX FER CALL UR RST 599 599 BK";
  const double wpm = 20;
  const double dot = 1.2 / wpm;
  std::vector<double> keyUp;  // per character sent, spaces left out
  double t = signalgen::MorseSignalParams().leadInS;
  for (char c : sent) {
    if (c == ' ') {
      t += 4 * dot;  // 7 with the letter gap before
      continue;
    }
    for (char e : signalgen::MorsePattern(c)) t += (e == '-' ? 3 : 1) * dot + dot;
    keyUp.push_back(t - dot);
    t += 2 * dot;
  }
  SoftReceiverConfig config;
  config.decoder.maxLagS = 1.2;  // the window's
  config.decoder.maxCharWaitS = 1.1;
  SoftReceiver rx(config);
  rx.SetToneHz(700);
  const CaptureSettings capture;
  const double blockS = kBlockFrames / static_cast<double>(capture.Format.SamplesPerSecond);
  const double pollS = 0.1;
  const auto blocks = Blocks(sent, 700, 20, wpm);
  std::vector<double> arrived;
  std::string text;
  for (size_t i = 0; i < blocks.size(); ++i) {
    rx.OnCaptureBlock(blocks[i].data(), static_cast<uint32_t>(blocks[i].size()), capture);
    rx.DrainForTest();
    SoftReading r;
    rx.Take(r);
    text += r.text;
    for (char c : r.text)
      if (c != ' ') arrived.push_back(static_cast<double>(i + 1) * blockS + pollS);
  }
  ASSERT_EQ(Lower(text), Lower(sent) + " ");
  ASSERT_EQ(arrived.size(), keyUp.size());
  // The first character waits for the over's acquisition (its first three seconds).
  for (size_t k = 1; k < keyUp.size(); ++k)
    EXPECT_LE(arrived[k] - keyUp[k], 1.5) << "character " << k << " of " << sent;
}

TEST(SoftTimeline, HoldsTheLastDecisionPerStepAndStartsAgainAfterAJumpBack) {
  constexpr double kStep = 1.0 / 64;
  SoftTimeline timeline;
  timeline.SetStep(kStep);
  struct Phase {
    double start;    // time of the first point
    int points;      // one per step
    bool alternate;  // key down every other step, else for the first half
    size_t groups;   // groups of 64 steps that come out
  };
  // The first, a decoder started afresh (time back at 0), and a gap of a held over (not
  // drawn as time passing, else thousands of steps).
  for (const Phase ph :
       {Phase{60, 65, false, 1}, Phase{0, 65, true, 1}, Phase{100, 10, false, 0}}) {
    std::vector<soft::SoftTracePoint> points;
    for (int i = 0; i < ph.points; ++i) {
      const bool down = ph.alternate ? i % 2 == 1 : i < 32;
      points.push_back({ph.start + i * kStep, 1e-6F, 5e-7F, 1e-8F, down});
    }
    std::vector<TimelineSteps> out;
    timeline.Add(points, out);
    ASSERT_EQ(out.size(), ph.groups) << ph.start;
    if (out.empty()) continue;
    for (size_t k = 0; k < 64; ++k) {
      const bool down = ph.alternate ? k % 2 == 1 : k < 32;
      EXPECT_EQ(out[0].key[k], down ? 1.0 : 0.0) << ph.start << " step " << k;
    }
    EXPECT_FLOAT_EQ(static_cast<float>(out[0].level[0]), 1e-6F * kTimelineLevelScale);
  }
}

struct SettingCase {
  const char* name;
  const char* file;  // null: no file
  DecoderKind expected;
  bool ok;
};

TEST(DecoderSetting, ReadsTheChoiceAndSavesItKeepingTheOtherLines) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kestrix-decoder-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / kWindowSettingsFileName).string();
  const SettingCase cases[] = {
      {"no file: classic", nullptr, DecoderKind::kClassic, true},
      {"soft", "# Kestrix window\ndecoder=soft\n", DecoderKind::kSoft, true},
      {"any case, spaces, CRLF", "  decoder=SOFT \r\n", DecoderKind::kSoft, true},
      {"other keys only", "colour=blue\n", DecoderKind::kClassic, true},
      {"bad value", "decoder=neural\n", DecoderKind::kClassic, false},
      {"short file", "deco", DecoderKind::kClassic, true},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.file) std::ofstream(path, std::ios::binary) << c.file;
    DecoderKind kind = DecoderKind::kSoft;
    std::string error;
    EXPECT_EQ(LoadDecoderKind(path, kind, error), c.ok) << error;
    EXPECT_EQ(kind, c.expected);
    EXPECT_EQ(error.empty(), c.ok) << error;
  }

  // Saving keeps what this program does not know, and a second save replaces the line.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "# mine\ncolour=blue\ndecoder=classic\n";
  std::string error;
  ASSERT_TRUE(SaveDecoderKind(path, DecoderKind::kSoft, error)) << error;
  ASSERT_TRUE(SaveDecoderKind(path, DecoderKind::kSoft, error)) << error;
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str(), "# mine\ncolour=blue\ndecoder=soft\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));

  // A folder that cannot be written: a message, and the old file is still there.
  EXPECT_FALSE(SaveDecoderKind((dir / "missing" / "x.cfg").string(), DecoderKind::kSoft, error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrix::softrx
