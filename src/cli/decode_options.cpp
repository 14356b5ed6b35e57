#include "cli/decode_options.h"

#include "cmdline/command_line.h"

namespace kestrix {
namespace {

using cmdline::AddChoice;
using cmdline::AddNumber;
using cmdline::AddWholeNumber;
using cmdline::NotEmpty;

const std::vector<std::pair<std::string, bool>> kOnOff = {{"on", true}, {"off", false}};

// The command line bound to `out`; also what --help describes.
std::unique_ptr<CLI::App> DecodeApp(DecodeOptions& out) {
  cmdline::ToolHelp help;
  help.usage =
      "Usage: kestrix-decode [options] FILE|-\n"
      "       kestrix-decode [options] --device N|NAME [--seconds S]\n"
      "       kestrix-decode [options] --input-file FILE [--unpaced] [--seconds S]\n"
      "       kestrix-decode --list-devices\n";
  help.description =
      "Decodes the Morse code in a recording (WAV, FLAC, Ogg, ... any rate; - reads standard\n"
      "input) with the receive chain of the Kestrix window and prints the text as it decodes.\n"
      "With --device it listens to a sound card through the window's receive loop and prints\n"
      "the text as it is decoded until Ctrl-C; --input-file runs the same loop on a recording\n"
      "played in real time.\n";
  help.footer =
      "Exit status: 0 decoded, 1 the recording or the sound card could not be read (or a\n"
      "sound device failed), 2 bad command line.\n";
  help.helpGroup = "Options (defaults are the program's own)";
  auto app = cmdline::MakeApp("kestrix-decode", help);
  app->option_defaults()->group(help.helpGroup);
  CLI::App& a = *app;

  a.add_option("FILE", out.input, "the recording; - reads standard input")
      ->option_text("FILE|-")
      ->check(NotEmpty("a file name"));
  AddChoice(a, "--engine", out.engine,
            std::vector<std::pair<std::string, DecodeEngine>>{{"classic", DecodeEngine::kClassic},
                                                              {"soft", DecodeEngine::kSoft}},
            "classic (default): the window's own chain, byte for byte its text;\n"
            "soft: the soft-decision decoder, for weak signals (with it only\n"
            "--tone, --speed (hints), --case and --channel apply, on files,\n"
            "standard input, --device and --input-file; with --partner the\n"
            "partners get the soft decoder's characters)")
      ->option_text("classic|soft");
  a.add_option_function<std::string>(
       "--tone",
       [&out](const std::string& value) {
         double hz = 0.0;
         if (value == "auto") {
           out.toneHz.reset();
         } else if (cmdline::ParseDouble(value, hz)) {
           out.toneHz = hz;
         }
       },
       "click on the spectrum at HZ before the first block; auto (default)\n"
       "clicks where the peak finder sees the strongest tone in the\n"
       "first seconds")
      ->option_text("HZ|auto")
      ->check(CLI::IsMember({"auto"}) | cmdline::Number(0.0, 2600.0));
  AddWholeNumber(a, "--bar", out.bar, 1, 423, "tuning bar position 1..423 (one step = 5.383 Hz)")
      ->option_text("N");
  AddChoice(a, "--afc", out.afc,
            std::vector<std::pair<std::string, AfcMode>>{{"off", AfcMode::kOff},
                                                         {"narrow", AfcMode::kNarrow},
                                                         {"medium", AfcMode::kMedium},
                                                         {"wide", AfcMode::kWide}},
            "")
      ->option_text("off|narrow|medium|wide");
  AddChoice(a, "--speed", out.speed,
            std::vector<std::pair<std::string, ReceiveSpeed>>{{"auto", ReceiveSpeed::kAuto},
                                                              {"10", ReceiveSpeed::k10},
                                                              {"20", ReceiveSpeed::k20},
                                                              {"30", ReceiveSpeed::k30},
                                                              {"50", ReceiveSpeed::k50Plus}},
            "")
      ->option_text("auto|10|20|30|50");
  AddChoice(a, "--threshold", out.threshold,
            std::vector<std::pair<std::string, ThresholdMode>>{{"normal", ThresholdMode::kNormal},
                                                               {"noisy", ThresholdMode::kNoisy},
                                                               {"quiet", ThresholdMode::kQuiet},
                                                               {"auto", ThresholdMode::kAuto},
                                                               {"manual", ThresholdMode::kManual}},
            "")
      ->option_text("normal|noisy|quiet|auto|manual");
  AddWholeNumber(a, "--manual-level", out.manualLevel, 0, 250,
                 "manual threshold bar position 0..250")
      ->option_text("N");
  AddChoice(a, "--noise-filter", out.noiseFilter, kOnOff, "")->option_text("on|off");
  AddChoice(
      a, "--space-time", out.spaceTime,
      std::vector<std::pair<std::string, SpaceTime>>{
          {"short", SpaceTime::kShort}, {"medium", SpaceTime::kMedium}, {"long", SpaceTime::kLong}},
      "")
      ->option_text("short|medium|long");
  AddChoice(a, "--spaces", out.spaces, kOnOff, "")->option_text("on|off");
  AddChoice(a, "--prosigns", out.prosigns, kOnOff, "")->option_text("on|off");
  AddChoice(a, "--non-english", out.nonEnglish, kOnOff, "")->option_text("on|off");
  AddChoice(a, "--case", out.letterCase,
            std::vector<std::pair<std::string, LetterCase>>{{"lower", LetterCase::kLower},
                                                            {"upper", LetterCase::kUpper}},
            "")
      ->option_text("lower|upper");
  AddWholeNumber(a, "--gain", out.gain, 0, 20, "receive gain bar 0..20")->option_text("N");
  AddWholeNumber(a, "--disp-gain", out.dispGain, 1, 20, "display gain bar 1..20")->option_text("N");
  AddChoice(
      a, "--channel", out.channel,
      std::vector<std::pair<std::string, ChannelMode>>{
          {"mic", ChannelMode::kMic}, {"left", ChannelMode::kLeft}, {"right", ChannelMode::kRight}},
      "")
      ->option_text("mic|left|right");
  a.add_option("--trace", out.tracePath,
               "one row of decoder state per block (with --best: one row per\n"
               "segment, naming the chain whose text was taken)")
      ->option_text("FILE.csv")
      ->check(NotEmpty("a file name"));
  a.add_flag("--best", out.best,
             "read the recording with several chains (threshold noisy,\n"
             "normal, auto; AFC off, narrow), each after a look-ahead pass\n"
             "that learns the tone and speed from the opening, and print the\n"
             "most plausible text of each stretch; the soft engine reads the\n"
             "whole recording too, and its text is printed instead where it\n"
             "reads clearly more plausibly as a whole");
  AddNumber(a, "--flush-seconds", out.flushSeconds, 0.0, 60.0,
            "silence appended after the recording so the last character\n"
            "is finished (default 2, 0 for none); live, after the stop")
      ->option_text("S");
  a.add_option("--device", out.device, "sound card by index or by (part of) its name")
      ->option_text("N|NAME")
      ->check(NotEmpty("an index or a name"));
  a.add_option("--input-file", out.inputFile, "a recording standing in for the sound card")
      ->option_text("FILE")
      ->check(NotEmpty("a file name"));
  a.add_flag("--unpaced", out.unpaced, "with --input-file: as fast as the loop takes buffers");
  AddNumber(a, "--seconds", out.seconds, 0.0, 1e7, "live: stop after S seconds of sound", true)
      ->option_text("S");
  a.add_flag("--list-devices", out.listDevices, "the sound cards' indexes and names");
  a.add_flag("--partner", out.partner,
             "live: serve partner programs (kestrix-partner) on the partner\n"
             "socket, messaging on: each decoded character is posted to them\n"
             "(exit status 1 when the socket cannot be served, e.g. another\n"
             "Kestrix serves it already)");
  a.add_option_function<std::string>(
       "--partner-socket",
       [&out](const std::string& path) {
         out.partner = true;
         out.partnerSocket = path;
       },
       "live: the same on PATH instead of the default socket")
      ->option_text("PATH")
      ->check(NotEmpty("a socket path"));
  return app;
}

}  // namespace

std::string DecodeUsage() {
  DecodeOptions unused;
  return cmdline::Help(*DecodeApp(unused));
}

bool ParseDecodeOptions(const std::vector<std::string>& args, DecodeOptions& out,
                        std::string& error) {
  out = DecodeOptions{};
  const auto app = DecodeApp(out);
  switch (cmdline::Parse(*app, args, error)) {
    case cmdline::Parsed::kHelp:
      out.help = true;
      return true;
    case cmdline::Parsed::kError:
      return false;
    case cmdline::Parsed::kOk:
      break;
  }
  if (out.listDevices) return true;
  if (out.engine == DecodeEngine::kSoft) {
    // The soft engine has no threshold, AFC, gain or spectrum: those controls would do
    // nothing, so they are refused rather than ignored.
    const char* classicOnly = out.afc                  ? "--afc"
                              : out.threshold          ? "--threshold"
                              : out.manualLevel        ? "--manual-level"
                              : out.noiseFilter        ? "--noise-filter"
                              : out.spaceTime          ? "--space-time"
                              : out.gain               ? "--gain"
                              : out.dispGain           ? "--disp-gain"
                              : out.bar                ? "--bar"
                              : out.spaces             ? "--spaces"
                              : out.prosigns           ? "--prosigns"
                              : out.nonEnglish         ? "--non-english"
                              : !out.tracePath.empty() ? "--trace"
                                                       : nullptr;
    if (classicOnly != nullptr) {
      error = std::string(classicOnly) + " works with --engine classic only";
      return false;
    }
  }
  if (!out.device.empty() && !out.inputFile.empty()) {
    error = "--device and --input-file exclude each other";
    return false;
  }
  if (out.Live()) {
    if (!out.input.empty()) {
      error = "'" + out.input + "' given as well as " +
              (out.device.empty() ? "--input-file" : "--device");
      return false;
    }
    if (!out.tracePath.empty()) {
      error = "--trace works with recordings given as FILE only";
      return false;
    }
    if (out.best) {
      error = "--best works with recordings given as FILE only";
      return false;
    }
  } else if (out.seconds || out.unpaced) {
    error =
        std::string(out.seconds ? "--seconds" : "--unpaced") + " needs --device or --input-file";
    return false;
  }
  if (out.partner && !out.Live()) {
    // A recording given as FILE is decoded before any partner could connect.
    error = "--partner needs --device or --input-file";
    return false;
  }
  if (out.unpaced && out.inputFile.empty()) {
    error = "--unpaced needs --input-file";
    return false;
  }
  if (out.input.empty() && !out.Live()) {
    error = "no input file given (see --help)";
    return false;
  }
  return true;
}

}  // namespace kestrix
