// kestrix-morsegen: writes a Morse test signal to a WAV file.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cmdline/command_line.h"
#include "signalgen/morse_gen.h"

namespace {

using kestrix::signalgen::MorseSignalParams;

constexpr int kExitOk = 0;
constexpr int kExitIo = 1;
constexpr int kExitUsage = 2;

struct UsageError {
  std::string message;
};

struct Command {
  MorseSignalParams params;
  std::string text;
  std::string out;
  bool help = false;
  std::string helpText;
};

std::unique_ptr<CLI::App> MorsegenApp(MorseSignalParams& p, std::vector<std::string>& positional) {
  kestrix::cmdline::ToolHelp help;
  help.usage = "Usage: kestrix-morsegen [options] TEXT OUT.wav\n";
  help.description =
      "Writes TEXT as a keyed tone to a mono 16-bit WAV file. Characters between angle\n"
      "brackets are sent without letter gaps, e.g. <AR> or <SK>. A '|' starts a new over:\n"
      "the overs alternate between the station the options describe and a second one\n"
      "(--other-*), as a QSO recorded at one end sounds.\n";
  help.footer =
      "At low SNR the noise can exceed full scale; lower --amplitude to avoid clipping.\n"
      "Exit status: 0 written, 1 cannot write, 2 bad usage.\n";
  help.helpGroup = "Options (defaults in brackets)";
  help.column = 23;
  auto app = kestrix::cmdline::MakeApp("kestrix-morsegen", help);
  CLI::App& a = *app;
  a.option_defaults()->group(help.helpGroup);
  a.add_option("TEXT", positional, "the text, then the file to write")
      ->option_text("TEXT OUT.wav")
      ->expected(2);
  auto number = [&a](const std::string& name, const char* text, auto& out, double lo, double hi,
                     const std::string& description) {
    kestrix::cmdline::AddNumber(a, name, out, lo, hi, description)->option_text(text);
  };
  number("--wpm", "N", p.wpm, 1, 100, "speed in words per minute, PARIS timing [20]");
  number("--tone", "HZ", p.toneHz, 1, 100000, "tone frequency [700]");
  number("--amplitude", "A", p.amplitude, 0, 1, "peak tone amplitude, full scale 1.0 [0.5]");
  number("--rise-ms", "MS", p.riseMs, 0, 100, "raised-cosine edge time, 0 to 100 % [5]");
  number("--snr", "DB", p.snrDb, -60, 1000,
         "tone over noise power in 2500 Hz; 200 or more = no noise [200]");
  number("--jitter", "F", p.jitter, 0, 1,
         "timing spread as a fraction of each element and gap [0]");
  number("--dash-ratio", "R", p.dashRatio, 1, 10, "dash length in dots [3]");
  number("--farnsworth", "N", p.farnsworthWpm, 0, 100,
         "Farnsworth spacing: letters at --wpm, gaps stretched for an\n"
         "overall speed of N wpm [0 = none]");
  number("--fade-db", "DB", p.fadeDepthDb, 0, 80,
         "slow fading, peak-to-trough depth (of the first station's\n"
         "overs only, with overs) [0 = none]");
  number("--fade-period", "S", p.fadePeriodS, 0.01, 3600, "period of the fading [4]");
  number("--drift", "HZ", p.driftHzPerMin, -10000, 10000, "the tone slides by HZ per minute [0]");
  number("--filter-hz", "HZ", p.filterHz, 0, 20000,
         "pass everything through a CW filter HZ wide around the tone\n"
         "[0 = none, white noise]");
  number("--interferer-hz", "HZ", p.interfererHz, 0, 100000,
         "a second keyed signal at this frequency [0 = none]");
  number("--interferer-db", "DB", p.interfererDb, -120, 40,
         "its amplitude relative to the wanted signal [-6]");
  number("--interferer-wpm", "N", p.interfererWpm, 1, 100, "its speed [25]");
  a.add_option("--interferer-text", p.interfererText, "its text [TEST DE XX1XX]")->option_text("T");
  number("--other-db", "DB", p.other.levelDb, -120, 60,
         "the second station's level relative to the first [0]");
  number("--other-wpm", "N", p.other.wpm, 0, 100, "its speed [0 = the first station's]");
  number("--other-offset", "HZ", p.other.toneOffsetHz, -10000, 10000,
         "its pitch relative to --tone [0]");
  a.add_flag("--other-silent", p.other.noiseFree,
             "no noise during its overs (a sidetone, receiver muted)");
  number("--over-gap", "S", p.other.gapS, 0, 3600, "pause between overs; 0 = a word gap [1]");
  number("--lead-in", "S", p.leadInS, 0, 3600, "silence (or noise) before the first element [1]");
  number("--tail", "S", p.tailS, 0, 3600, "silence (or noise) after the last element [1]");
  kestrix::cmdline::AddWholeNumber(a, "--rate", p.sampleRate, 1000, 768000, "sample rate [44100]")
      ->option_text("HZ");
  a.add_option_function<std::string>(
       "--seed",
       [&p](const std::string& text) { p.seed = static_cast<uint32_t>(std::stoull(text)); },
       "random seed for noise and jitter [1]")
      ->option_text("N")
      ->check(kestrix::cmdline::WholeNumber(0, 4294967295LL));
  return app;
}

Command ParseArgs(int argc, char** argv) {
  Command cmd;
  MorseSignalParams& p = cmd.params;
  std::vector<std::string> positional;
  const auto app = MorsegenApp(p, positional);
  std::string error;
  switch (kestrix::cmdline::Parse(*app, std::vector<std::string>(argv + 1, argv + argc), error)) {
    case kestrix::cmdline::Parsed::kHelp:
      cmd.help = true;
      cmd.helpText = kestrix::cmdline::Help(*app);
      return cmd;
    case kestrix::cmdline::Parsed::kError:
      throw UsageError{error};
    case kestrix::cmdline::Parsed::kOk:
      break;
  }

  if (positional.size() != 2) throw UsageError{"expected TEXT and OUT.wav"};
  cmd.text = positional[0];
  cmd.out = positional[1];

  const double nyquist = p.sampleRate / 2.0;
  if (p.toneHz >= nyquist) throw UsageError{"--tone must be below half the sample rate"};
  if (p.toneHz + p.other.toneOffsetHz >= nyquist || p.toneHz + p.other.toneOffsetHz <= 0) {
    throw UsageError{"--tone plus --other-offset must be between 0 and half the sample rate"};
  }
  if (p.interfererHz >= nyquist) {
    throw UsageError{"--interferer-hz must be below half the sample rate"};
  }
  for (char c : cmd.text) {
    if (c != '<' && c != '>' && c != ' ' && c != '|' &&
        kestrix::signalgen::MorsePattern(c).empty()) {
      throw UsageError{std::string("no Morse code for character '") + c + "' in TEXT"};
    }
  }
  return cmd;
}

}  // namespace

int main(int argc, char** argv) {
  Command cmd;
  try {
    cmd = ParseArgs(argc, argv);
  } catch (const UsageError& e) {
    kestrix::cmdline::PrintUsageError(std::cerr, "kestrix-morsegen", e.message);
    return kExitUsage;
  }
  if (cmd.help) {
    std::fputs(cmd.helpText.c_str(), stdout);
    return kExitOk;
  }

  const std::vector<int16_t> samples = kestrix::signalgen::GenerateMorse(cmd.text, cmd.params);
  if (!kestrix::signalgen::WriteWav16(cmd.out, samples, cmd.params.sampleRate)) {
    std::fprintf(stderr, "kestrix-morsegen: cannot write '%s'\n", cmd.out.c_str());
    return kExitIo;
  }

  size_t clipped = 0;
  for (int16_t s : samples) clipped += (s == 32767 || s == -32768) ? 1 : 0;
  std::printf("wrote %s: %.2f s at %d Hz\n", cmd.out.c_str(),
              static_cast<double>(samples.size()) / cmd.params.sampleRate, cmd.params.sampleRate);
  if (clipped > 0) {
    std::fprintf(stderr, "kestrix-morsegen: warning: %zu samples clipped; lower --amplitude\n",
                 clipped);
  }
  return kExitOk;
}
