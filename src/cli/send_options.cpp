#include "cli/send_options.h"

#include "cli/send_cwdaemon.h"
#include "cli/send_tone.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "cmdline/command_line.h"
#include "transmit/cwdaemon_request.h"
#include "transmit/rigctld_keying.h"

namespace kestrix::cli {

namespace {

using cmdline::ParseInt;

// "DOT,DASH,CHAR,WORD" in percent, whole numbers 50..200 as the dialog allows.
bool ParseRatios(const std::string& text, transmit::TimingRatios& r, std::string& error) {
  float* fields[] = {&r.DotRatio, &r.DashRatio, &r.CharRatio, &r.WordRatio};
  std::string_view rest = text;
  for (size_t i = 0; i < 4; ++i) {
    const size_t comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    int value = 0;
    if (!ParseInt(part, value) || value < 50 || value > 200) {
      error = "--ratios wants four whole percentages 50..200, as DOT,DASH,CHAR,WORD";
      return false;
    }
    *fields[i] = static_cast<float>(value);
    if (i < 3) {
      if (comma == std::string_view::npos) {
        error = "--ratios wants four values, as DOT,DASH,CHAR,WORD";
        return false;
      }
      rest.remove_prefix(comma + 1);
    } else if (comma != std::string_view::npos) {
      error = "--ratios wants four values, as DOT,DASH,CHAR,WORD";
      return false;
    }
  }
  return true;
}

// An option whose value a parser of its own reads into `o`; its message names the option.
CLI::Option* AddParsed(CLI::App& app, const std::string& name, const std::string& text,
                       std::function<bool(const std::string&, std::string&)> parse,
                       const std::string& description) {
  return app
      .add_option_function<std::string>(
          name,
          [parse](const std::string& value) {
            std::string error;
            if (!parse(value, error)) throw CLI::ValidationError(error);
          },
          description)
      ->option_text(text);
}

std::unique_ptr<CLI::App> SendApp(SendOptions& o) {
  cmdline::ToolHelp help;
  help.usage =
      "usage: kestrix-send [--serial DEV | --parallel DEV] [--wpm W] [--ratios "
      "DOT,DASH,CHAR,WORD]\n"
      "                    [--invert] [--tune SECONDS] [--verbose] [--list-ports] [TEXT... | "
      "-]\n"
      "       kestrix-send --wav FILE | --device N|NAME [--tone HZ] [--square] [--silent] "
      "[--wpm W] [TEXT... | -]\n"
      "       kestrix-send --rigctld HOST:PORT | --winkeyer DEV [--wpm W] [TEXT... | -]\n"
      "       kestrix-send --cwdaemon [--udp-port N] [--listen ADDR:PORT] [--serial DEV | "
      "--parallel DEV |\n"
      "                    --device N|NAME | --wav FILE | --rigctld HOST:PORT | --winkeyer "
      "DEV]\n"
      "                    [--tone HZ] [--square] [--silent] [--wpm W]\n";
  help.footer =
      "Without TEXT, or with -, each line of standard input is sent as it arrives.\n"
      "Without --serial or --parallel the text is timed but nothing is keyed.\n"
      "Exit status: 0 sent, 1 device failure, 2 bad command line, 130 interrupted.\n";
  help.column = 18;
  auto app = cmdline::MakeApp("kestrix-send", help);
  CLI::App& a = *app;
  a.add_option("TEXT", o.text,
               "the words to send, joined by single spaces; - or none: standard\n"
               "input")
      ->option_text("TEXT... | -");
  CLI::Option* serial =
      a.add_option_function<std::string>(
           "--serial",
           [&o](const std::string& dev) {
             o.line = SendLine::kSerial;
             o.device = dev;
           },
           "key DTR and RTS of DEV (/dev/ttyUSB0, or COM n as numbered by --list-ports)")
          ->option_text("DEV");
  a.add_option_function<std::string>(
       "--parallel",
       [&o](const std::string& dev) {
         o.line = SendLine::kParallel;
         o.device = dev;
       },
       "key data bits 0 and 1 of a ppdev port (/dev/parport0)")
      ->option_text("DEV")
      ->excludes(serial);
  cmdline::AddWholeNumber(a, "--wpm", o.wpm, transmit::kMinTransmitWpm, transmit::kMaxTransmitWpm,
                          "speed, 5..100 words per minute (default 25)")
      ->option_text("W");
  AddParsed(
      a, "--ratios", "D,A,C,W",
      [&o](const std::string& v, std::string& e) { return ParseRatios(v, o.ratios, e); },
      "dot, dash, character and word space in percent, 50..200 (default 100 each)");
  a.add_flag("--invert", o.invert, "key down clears the lines");
  a.add_flag("--rts-ptt", o.rtsPtt,
             "with --serial: DTR keys, RTS is the PTT (raised around the keying)");
  cmdline::AddWholeNumber(a, "--ptt-delay", o.pttDelayMs, 0, transmit::kMaxPttDelayMs,
                          "PTT up this long before the first element, 0..50 (default 0)")
      ->option_text("MS");
  cmdline::AddWholeNumber(a, "--ptt-tail", o.pttTailMs, 0, 1000,
                          "sound card: PTT up this long after the last sample, 0..1000")
      ->option_text("MS");
  AddParsed(
      a, "--rigctld", "HOST:PORT",
      [&o](const std::string& v, std::string& e) {
        return transmit::ParseRigctldAddress(v, o.rigctldHost, o.rigctldPort, e, "--rigctld");
      },
      "key through the rig's own keyer with Hamlib's rigctld\n"
      "(send_morse, speed with L KEYSPD); also with --cwdaemon");
  a.add_option("--winkeyer", o.winkeyer,
               "key through a K1EL WinKeyer (WK2/WK3) on DEV, with its PTT lead\n"
               "and tail (--ptt-delay, --ptt-tail) and side tone (--tone, --silent);\n"
               "also with --cwdaemon")
      ->option_text("DEV")
      ->check(cmdline::NotEmpty("the keyer's serial device"));
  AddParsed(
      a, "--ptt-rigctld", "HOST:PORT",
      [&o](const std::string& v, std::string& e) {
        return transmit::ParseRigctldAddress(v, o.pttRigctldHost, o.pttRigctldPort, e,
                                             "--ptt-rigctld");
      },
      "PTT through rigctld (T 1 / T 0) around the keying of a\n"
      "line or the sound card (--device)");
  CLI::Option* tune = cmdline::AddNumber(a, "--tune", o.tuneSeconds, 0.0, 3600.0,
                                         "hold the key down, then release it", true)
                          ->option_text("SECONDS");
  a.add_flag("--verbose", o.verbose,
             "timing, device and scheduling on standard error, and at the end\n"
             "the median and worst time a line change took");
  CLI::Option* listPorts =
      a.add_flag("--list-ports")->description("print the COM numbering and exit");
  a.add_option("--wav", o.wavPath, "render the text as tone into a WAV file (16-bit mono 44100 Hz)")
      ->option_text("FILE")
      ->check(cmdline::NotEmpty("a file name"));
  a.add_option("--device", o.soundDevice,
               "play the text as tone on a sound card (see --list-devices)")
      ->option_text("N|NAME")
      ->check(cmdline::NotEmpty("a sound card number or name (see --list-devices)"));
  CLI::Option* listDevices =
      a.add_flag("--list-devices")->description("print the sound cards that can play and exit");
  AddParsed(
      a, "--tone", "HZ",
      [&o](const std::string& v, std::string& e) { return ParseToneHz(v, o.toneHz, e); },
      "tone frequency, 600, 750 (default) or 1000 as the menu offers, or any");
  a.add_flag("--square", o.square, "square wave instead of sine");
  a.add_flag("--silent", o.silent, "side tone off: silence of the same length");
  a.add_flag("--cwdaemon", o.cwdaemon,
             "serve network keying (UDP, default 127.0.0.1:6789) until Ctrl-C, on\n"
             "the line, the sound card (--device) or into a WAV file written at exit");
  AddParsed(
      a, "--udp-port", "N",
      [&o](const std::string& v, std::string& e) {
        return transmit::ParseUdpPort(v, o.udpPort, e);
      },
      "the UDP port for --cwdaemon");
  AddParsed(
      a, "--listen", "ADDR:PORT",
      [&o](const std::string& v, std::string& e) {
        return transmit::ParseListenAddress(v, o.listenAddress, o.udpPort, e);
      },
      "the address for --cwdaemon (other than loopback: a warning)");
  // A list wins over --tune, whatever their order: asking for a list asks for nothing else.
  a.final_callback([&o, tune, listPorts, listDevices] {
    if (tune->count() > 0) o.mode = SendMode::kTune;
    if (listDevices->count() > 0) o.mode = SendMode::kListDevices;
    if (listPorts->count() > 0) o.mode = SendMode::kListPorts;
  });
  return app;
}

}  // namespace

std::string SendUsage() {
  SendOptions unused;
  return cmdline::Help(*SendApp(unused));
}

bool ParseSendOptions(const std::vector<std::string>& args, SendOptions& o, std::string& error) {
  const auto app = SendApp(o);
  switch (cmdline::Parse(*app, args, error)) {
    case cmdline::Parsed::kHelp:
      o.mode = SendMode::kHelp;
      return true;
    case cmdline::Parsed::kError:
      return false;
    case cmdline::Parsed::kOk:
      break;
  }
  // "-" alone stands for standard input.
  if (o.text == std::vector<std::string>{"-"}) {
    o.text.clear();
    o.readStdin = true;
  } else if (std::find(o.text.begin(), o.text.end(), "-") != o.text.end()) {
    error = "give the text or -, not both";
    return false;
  }
  const bool tone = !o.wavPath.empty() || !o.soundDevice.empty();
  if (!o.wavPath.empty() && !o.soundDevice.empty()) {
    error = "give only one of --wav and --device";
    return false;
  }
  if (!o.winkeyer.empty()) {
    if (o.line != SendLine::kNone || !o.wavPath.empty() || !o.soundDevice.empty() ||
        !o.rigctldHost.empty() || !o.pttRigctldHost.empty() || o.rtsPtt) {
      error =
          "--winkeyer keys through the WinKeyer and its own PTT: give it without --serial, "
          "--parallel, --device, --wav, --rigctld, --ptt-rigctld or --rts-ptt";
      return false;
    }
    if (o.mode == SendMode::kTune) {
      error = "--tune holds a key line; give it without --winkeyer";
      return false;
    }
  }
  const bool rigKeys = !o.rigctldHost.empty();
  const bool rigPtt = !o.pttRigctldHost.empty();
  if (rigKeys && (o.line != SendLine::kNone || !o.wavPath.empty() || !o.soundDevice.empty())) {
    error =
        "--rigctld keys through the rig's keyer: give it without --serial, --parallel, "
        "--device or --wav";
    return false;
  }
  if (rigKeys && o.mode == SendMode::kTune) {
    error = "--tune holds a key line; the rig's keyer has no tune through rigctld";
    return false;
  }
  if (rigPtt && (rigKeys || o.rtsPtt)) {
    error =
        "--ptt-rigctld is the PTT for a line or the sound card: give it without --rigctld "
        "or --rts-ptt";
    return false;
  }
  if (rigPtt && !o.wavPath.empty()) {
    error = "--ptt-rigctld keys a transmitter; a WAV file needs none";
    return false;
  }
  if (o.rtsPtt && o.line != SendLine::kSerial) {
    error = "--rts-ptt uses RTS of the --serial device: give it with --serial";
    return false;
  }
  if (tone && o.line != SendLine::kNone) {
    error = "--wav and --device key a tone; give them without --serial or --parallel";
    return false;
  }
  if (o.cwdaemon) {
    if (o.mode == SendMode::kTune || !o.text.empty() || o.readStdin) {
      error = "--cwdaemon takes its text from the network: give no TEXT, - or --tune";
      return false;
    }
    if (o.mode == SendMode::kKeyText) o.mode = SendMode::kCwdaemon;
    return true;
  }
  if (tone && o.mode == SendMode::kTune) {
    error = "--tune keys the line only; give it without --wav or --device";
    return false;
  }
  // Tune only holds the key; text given with it would be dropped without a word.
  if (o.mode == SendMode::kTune && (!o.text.empty() || o.readStdin)) {
    error = "--tune holds the key down and sends no text; give it without TEXT or -";
    return false;
  }
  if (tone && o.mode == SendMode::kKeyText) o.mode = SendMode::kTone;
  if ((o.mode == SendMode::kKeyText || o.mode == SendMode::kTone) && o.text.empty()) {
    o.readStdin = true;
  }
  return true;
}

}  // namespace kestrix::cli
