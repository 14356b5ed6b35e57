#include "cli/skim_options.h"

#include <cctype>

#include "cmdline/command_line.h"

namespace kestrix::skim {

std::string SkimReceiver::Describe() const {
  if (!iq.empty()) return "--iq " + iq;
  if (!soapy.empty()) return "--soapy " + soapy;
  if (!audio.empty()) return "--audio " + audio;
  return "--device " + device;
}

namespace {

// The checks one receiver must pass; false with `error`.
bool CheckReceiver(const SkimReceiver& r, bool several, std::string& error) {
  const std::string who = several ? r.Describe() + ": " : "";
  if (r.Audio()) {
    if (r.centreKhz) {
      error = who + "--center-khz is for I/Q; a receiver's audio takes --dial-khz";
      return false;
    }
    return true;
  }
  if (r.dialKhz || !r.rigctld.empty()) {
    error = who + "--dial-khz and --rigctld are for a receiver's audio (--audio, --device)";
    return false;
  }
  if (!r.soapy.empty() && !r.centreKhz) {
    error = who + "--soapy needs --center-khz (the frequency to tune to)";
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The command line bound to `o`. Inputs and tuning are read as they come: tuning applies to
// the input given last before it, or, before any input, to every input (`defaults`).
std::unique_ptr<CLI::App> SkimApp(SkimOptions& o, SkimReceiver& defaults) {
  cmdline::ToolHelp help;
  help.usage = "Usage: kestrix-skim INPUT [options]\n";
  help.description = "Decodes every CW signal in a band segment and writes DX-cluster spots.\n";
  help.footer =
      "Spots go to standard output, one DX-cluster line each. Exit status: 0 done,\n"
      "1 unreadable or truncated input or a device failure, 2 bad options.\n";
  help.helpGroup = "Other";
  help.column = 23;
  auto app = cmdline::MakeApp("kestrix-skim", help);
  CLI::App& a = *app;
  const std::string inputs =
      "Input (one kind; give it more than once for several receivers, one spot feed)";
  const std::string tuning =
      "Tuning (applies to the input given last before it; before any input, to all)";
  const std::string spots = "Spots";
  const std::string other = "Other";
  auto tuned = [&o, &defaults]() -> SkimReceiver& {
    return o.receivers.empty() ? defaults : o.receivers.back();
  };
  // Each occurrence is handled where it stands on the command line.
  auto inOrder = [](CLI::Option* option) {
    return option->trigger_on_parse()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  };
  auto input = [&](const std::string& name, std::string SkimReceiver::*field, const char* text,
                   const std::string& description) {
    inOrder(a.add_option_function<std::string>(
                 name,
                 [&o, &defaults, field](const std::string& value) {
                   SkimReceiver r = defaults;
                   r.*field = value;
                   o.receivers.push_back(std::move(r));
                 },
                 description)
                ->option_text(text)
                ->group(inputs));
  };
  input("--iq", &SkimReceiver::iq, "FILE|-",
        "I/Q recording: 2-channel WAV (I left, Q right), SigMF\n"
        "(.sigmf-meta with its .sigmf-data), raw float32 I/Q (.cf32, .raw)\n"
        "or raw float32 I/Q on standard input (\"-\", needs --rate)");
  input("--soapy", &SkimReceiver::soapy, "ARGS",
        "a live SDR through SoapySDR, e.g. \"driver=rtlsdr\"");
  input("--audio", &SkimReceiver::audio, "FILE", "a receiver's audio recording (mono)");
  input("--device", &SkimReceiver::device, "N|NAME", "a sound card carrying a receiver's audio");
  a.add_flag("--list-sdr", o.listSdr, "list the SDRs SoapySDR finds")->group(inputs);
  a.add_flag("--list-devices", o.listDevices, "list the sound cards")->group(inputs);

  auto tune = [&](const std::string& name, const char* text, double lo, double hi,
                  std::function<void(SkimReceiver&, double)> set, const std::string& description) {
    inOrder(a.add_option_function<std::string>(
                 name,
                 [tuned, set](const std::string& value) {
                   double v = 0.0;
                   cmdline::ParseDouble(value, v);
                   set(tuned(), v);
                 },
                 description)
                ->option_text(text)
                ->check(cmdline::Number(lo, hi))
                ->group(tuning));
  };
  tune(
      "--center-khz,--centre-khz", "KHZ", 0.0, 1e8,
      [](SkimReceiver& r, double v) { r.centreKhz = v; },
      "RF frequency at the centre of the I/Q band (SigMF files give it)");
  tune(
      "--rate", "HZ", 4000.0, 1e8, [](SkimReceiver& r, double v) { r.rate = v; },
      "sample rate: raw I/Q, the SDR (default 192000), the sound card");
  tune(
      "--gain", "DB", -20.0, 100.0, [](SkimReceiver& r, double v) { r.gainDb = v; },
      "SDR gain (default: the SDR's automatic gain)");
  inOrder(a.add_option_function<std::string>(
               "--stream-args", [tuned](const std::string& v) { tuned().streamArgs = v; },
               "SDR stream settings, e.g. \"chan=stereo_iq\" (SoapySDR audio module)")
              ->option_text("ARGS")
              ->group(tuning));
  tune(
      "--dial-khz", "KHZ", 0.0, 1e8, [](SkimReceiver& r, double v) { r.dialKhz = v; },
      "the receiver's dial frequency (audio input)");
  inOrder(a.add_option_function<std::string>(
               "--sideband", [tuned](const std::string& v) { tuned().lsb = v == "lsb"; },
               "RF = dial + audio frequency (usb, default) or dial - audio (lsb)")
              ->option_text("usb|lsb")
              ->transform(CLI::IsMember({"usb", "lsb"}, CLI::ignore_case))
              ->group(tuning));
  inOrder(a.add_option_function<std::string>(
               "--rigctld",
               [tuned](const std::string& v) {
                 tuned().rigctld = v.find(':') == std::string::npos ? v + ":4532" : v;
               },
               "follow the dial through Hamlib's rigctld (audio input)")
              ->option_text("HOST:PORT")
              ->group(tuning));

  a.add_option_function<std::string>(
       "--call",
       [&o](const std::string& value) {
         o.call = value;
         for (char& c : o.call) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         o.callGiven = true;
       },
       "your call, as the spotter (default N0CALL)")
      ->option_text("CALL")
      ->check(CLI::Validator(
          [](std::string& call) -> std::string {
            if (call.empty() || call.size() > 12 ||
                call.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                       "0123456789/-") != std::string::npos) {
              return "'" + call + "' is not a call sign";
            }
            return {};
          },
          "CALL"))
      ->group(spots);
  a.add_flag("--cq-only", o.cqOnly, "spot only stations calling CQ (and beacons)")->group(spots);
  a.add_option("--scp", o.scp, "MASTER.SCP: calls known to be active (one a line)")
      ->option_text("FILE")
      ->group(spots);
  a.add_option("--cty", o.cty, "cty.dat country file")->option_text("FILE")->group(spots);
  a.add_option_function<std::string>(
       "--telnet",
       [&o](const std::string& port) {
         int n = 7300;  // --telnet alone
         cmdline::ParseInt(port, n);
         o.telnetPort = n;
       },
       "serve spots to loggers over telnet (port 7300 by default)")
      ->option_text("[PORT]")
      ->expected(0, 1)
      ->check(CLI::Validator(
          [](std::string& port) {
            return port.empty() ? std::string() : cmdline::WholeNumber(1, 65535)(port);
          },
          "PORT"))
      ->group(spots);
  a.add_option("--listen", o.listen, "address the telnet server listens on (default 127.0.0.1)")
      ->option_text("ADDR")
      ->group(spots);
  cmdline::AddNumber(a, "--telnet-wait", o.telnetWaitS, 0.0, 86400.0,
                     "with a recording: wait up to S seconds for the first login")
      ->option_text("S")
      ->group(spots);
  a.add_option("--decodes", o.decodes,
               "log everything decoded, per signal (time, kHz, WPM, dB, text)")
      ->option_text("FILE")
      ->group(spots);

  cmdline::AddNumber(a, "--seconds", o.seconds, 0.0, 1e9, "stop after S seconds of input")
      ->option_text("S")
      ->group(other);
  a.add_flag("-q,--quiet", o.quiet, "no progress line on standard error")->group(other);
  a.set_help_flag("-h,--help", "this text")->group(other);  // listed last
  return app;
}

}  // namespace

std::string SkimUsage() {
  SkimOptions unused;
  SkimReceiver defaults;
  return cmdline::Help(*SkimApp(unused, defaults));
}

bool ParseSkimOptions(const std::vector<std::string>& args, SkimOptions& o, std::string& error) {
  o = SkimOptions{};
  SkimReceiver defaults;  // tuning given before the first input
  const auto app = SkimApp(o, defaults);
  switch (cmdline::Parse(*app, args, error)) {
    case cmdline::Parsed::kHelp:
      o.help = true;
      return true;
    case cmdline::Parsed::kError:
      return false;
    case cmdline::Parsed::kOk:
      break;
  }
  if (o.help || o.listSdr || o.listDevices) return true;
  if (o.receivers.empty()) {
    error = "no input: give --iq FILE, --soapy ARGS, --audio FILE or --device N (see --help)";
    return false;
  }
  auto kind = [](const SkimReceiver& r) {
    return !r.iq.empty() ? 0 : !r.soapy.empty() ? 1 : !r.audio.empty() ? 2 : 3;
  };
  int stdinInputs = 0;
  for (const SkimReceiver& r : o.receivers) {
    if (kind(r) != kind(o.receivers.front())) {
      error = "give only one of --iq, --soapy, --audio and --device (each as often as needed)";
      return false;
    }
    stdinInputs += r.iq == "-";
    if (!CheckReceiver(r, o.receivers.size() > 1, error)) return false;
  }
  if (stdinInputs > 1) {
    error = "--iq - (standard input) can be given only once";
    return false;
  }
  if (o.telnetWaitS > 0.0 && !o.telnetPort) {
    error = "--telnet-wait needs --telnet";
    return false;
  }
  return true;
}

}  // namespace kestrix::skim
