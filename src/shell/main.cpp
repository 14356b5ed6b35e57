// kestrix: the desktop program. Parses its own options, picks the capture device (a sound
// card through PortAudio, or a recording with --input-file) and runs the main window.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cmdline/command_line.h"
#include "platform/audio_file.h"
#include "platform/file_capture.h"
#include "platform/portaudio_capture.h"
#include "receive/tone_finder.h"
#include "shell/app_identity.h"
#include "shell/band_map_link.h"
#include "shell/cwdaemon_link.h"
#include "shell/decoder_choice.h"
#include "shell/main_window.h"
#include "shell/settings_command.h"
#include "shell/settings_session_end.h"
#include "transmit/cwdaemon_address.h"

namespace {

constexpr int kExitUsage = 2;

struct Options {
  std::string inputFile;
  bool loop = false;  // play the recording again and again (long runs)
  std::string tone = "auto";
  std::string screenshot;  // picture of the window after `afterSeconds`, then quit
  double afterSeconds = 10.0;
  bool cwdaemon = false;  // serve network keying
  std::string cwdaemonAddress = kestrix::transmit::kCwdaemonLoopback;
  uint16_t cwdaemonPort = kestrix::transmit::kCwdaemonPort;
  kestrix::bandmap::BandMapStartOptions bandMap;
  std::string decoder;  // --decoder classic|soft
};

// Our options; what is left (Qt's own, such as -platform) stays for QApplication.
std::unique_ptr<CLI::App> WindowApp(Options& o) {
  kestrix::cmdline::ToolHelp help;
  help.usage = "Usage: kestrix [options]\n";
  help.footer =
      "Settings and the help file live in $KESTRIX_HOME, else $XDG_CONFIG_HOME/kestrix,\n"
      "else ~/.config/kestrix.\n";
  auto app = kestrix::cmdline::MakeApp("kestrix", help);
  app->allow_extras();
  // A parser for a value whose message names kestrix-send's option, renamed to ours.
  auto parsed = [](const std::string& name,
                   std::function<bool(const std::string&, std::string&)> parse) {
    return [name, parse](const std::string& value) {
      std::string error;
      if (parse(value, error)) return;
      const size_t colon = error.find(':');
      throw CLI::ValidationError(name,
                                 colon == std::string::npos ? error : error.substr(colon + 2));
    };
  };
  CLI::App& a = *app;
  a.add_option("--input-file", o.inputFile,
               "listen to a recording (WAV, FLAC, ...; any rate) instead of the\n"
               "sound card, in real time; reception starts by itself")
      ->option_text("FILE");
  a.add_flag("--loop", o.loop, "with --input-file: start the recording again at its end");
  a.add_option("--tone", o.tone,
               "with --input-file: tune to the recording's strongest tone\n"
               "(auto, the default), leave the tuning alone (off), or tune to\n"
               "HZ, as a click on the spectrum would")
      ->option_text("auto|off|HZ")
      ->check(CLI::IsMember({"auto", "off"}) | kestrix::cmdline::Number(0.0, 1e6, true));
  a.add_option_function<std::string>("--cwdaemon-port",
                                     parsed("--cwdaemon-port",
                                            [&o](const std::string& v, std::string& e) {
                                              o.cwdaemon = true;
                                              return kestrix::transmit::ParseUdpPort(
                                                  v, o.cwdaemonPort, e);
                                            }),
                                     "key what loggers send over UDP (the cwdaemon protocol) on\n"
                                     "127.0.0.1 port N, typed into the transmit pane")
      ->option_text("N");
  a.add_option_function<std::string>(
       "--cwdaemon-listen",
       parsed("--cwdaemon-listen",
              [&o](const std::string& v, std::string& e) {
                o.cwdaemon = true;
                return kestrix::transmit::ParseListenAddress(v, o.cwdaemonAddress, o.cwdaemonPort,
                                                             e);
              }),
       "the same on another address (anyone who can reach it can key\n"
       "the transmitter)")
      ->option_text("ADDR:PORT");
  a.add_option("--decoder", o.decoder,
               "read with the classic chain or the soft engine (Receive >\n"
               "Decoder; this start only, the menu's choice is kept)")
      ->option_text("classic|soft")
      ->transform(CLI::IsMember({"classic", "soft"}, CLI::ignore_case));
  a.add_flag("--band-map", o.bandMap.open, "open the Band Map window at start");
  a.add_option_function<std::string>(
       "--band-map-rigctld",
       [&o](const std::string& v) {
         std::string error;
         if (!kestrix::bandmap::CheckRigctldAddress(v, error)) throw CLI::ValidationError(error);
         o.bandMap.rigctld = v;
       },
       "the band map follows the dial through Hamlib's rigctld")
      ->option_text("HOST:PORT");
  kestrix::cmdline::AddNumber(a, "--band-map-dial-khz", o.bandMap.dialKhz, 0.0, 1e8,
                              "the receiver's dial for the band map (no rig control)", true)
      ->option_text("KHZ");
  kestrix::cmdline::AddWholeNumber(a, "--band-map-telnet", o.bandMap.telnetPort, 1, 65535,
                                   "serve the band map's spots to loggers over telnet on\n"
                                   "127.0.0.1 port PORT (the DX-cluster protocol)")
      ->option_text("PORT");
  // Handled before anything else by RunSettingsCommand, as the first option and alone; listed
  // here for --help, and refused anywhere else.
  a.add_option_function<std::string>(
       kestrix::kWriteDefaultSettingsOption,
       [](const std::string&) {
         throw CLI::ValidationError(std::string(kestrix::kWriteDefaultSettingsOption),
                                    "give it first and alone");
       },
       "write a settings file with the default values and exit")
      ->option_text("[PATH]")
      ->expected(0, 1);
  // For the screenshots: a picture of the window after some seconds, then quit.
  a.add_option("--screenshot", o.screenshot)->group("");
  kestrix::cmdline::AddNumber(a, "--after-seconds", o.afterSeconds, 0.0, 1e6, "")->group("");
  return app;
}

// Takes our options out of argv and leaves the rest (Qt's own) in place.
kestrix::cmdline::Parsed ParseOptions(int& argc, char** argv, Options& o, std::string& error) {
  const auto app = WindowApp(o);
  const kestrix::cmdline::Parsed parsed =
      kestrix::cmdline::Parse(*app, std::vector<std::string>(argv + 1, argv + argc), error);
  if (parsed != kestrix::cmdline::Parsed::kOk) return parsed;
  // Qt's arguments, in their order; they are among argv's own strings.
  std::vector<char*> rest{argv[0]};
  size_t next = 1;
  for (const std::string& extra : app->remaining()) {
    while (next < static_cast<size_t>(argc) && extra != argv[next]) ++next;
    if (next < static_cast<size_t>(argc)) rest.push_back(argv[next++]);
  }
  argc = static_cast<int>(rest.size());
  for (int i = 0; i < argc; ++i) argv[i] = rest[static_cast<size_t>(i)];
  return parsed;
}

std::string Usage() {
  Options unused;
  return kestrix::cmdline::Help(*WindowApp(unused));
}

// The click position for the recording's strongest tone over its first seconds, the way
// kestrix-decode finds it; 0 when nothing stands out.
int FindTone(const std::string& path, std::string& error) {
  kestrix::RecordingReader reader;
  if (!reader.Open(path, 44100, error)) return 0;
  std::vector<int16_t> frames(static_cast<size_t>(kestrix::kAutoTuneBlocks) *
                              kestrix::kBlockFrames * reader.Channels());
  const int got = reader.Read(frames.data(), kestrix::kAutoTuneBlocks * kestrix::kBlockFrames);
  return kestrix::FindTone(frames.data(), static_cast<size_t>(std::max(got, 0)), reader.Channels());
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = kestrix::RunSettingsCommand(argc, argv, std::cout, std::cerr)) {
    return *status;
  }

  Options options;
  std::string error;
  switch (ParseOptions(argc, argv, options, error)) {
    case kestrix::cmdline::Parsed::kHelp:
      std::cout << Usage();
      return 0;
    case kestrix::cmdline::Parsed::kError:
      kestrix::cmdline::PrintUsageError(std::cerr, "kestrix", error);
      return kExitUsage;
    case kestrix::cmdline::Parsed::kOk:
      break;
  }

  kestrix::shell::WindowOptions windowOptions;
  windowOptions.servePartners = true;  // on the default partner socket
  windowOptions.bandMap = options.bandMap;
  windowOptions.decoder = options.decoder;
  std::unique_ptr<kestrix::CaptureDevice> device;
  if (!options.inputFile.empty()) {
    auto file = std::make_unique<kestrix::FileCapture>(
        options.inputFile, kestrix::FileCaptureOptions{true, options.loop});
    if (!file->CheckReadable(error)) {
      std::cerr << "kestrix: " << error << "\n";
      return 1;
    }
    windowOptions.autoStart = true;
    if (options.tone == "auto") {
      windowOptions.tunePosition = FindTone(options.inputFile, error);
    } else if (options.tone != "off") {
      double hz = 0.0;
      kestrix::cmdline::ParseDouble(options.tone, hz);  // checked while parsing
      windowOptions.tunePosition = kestrix::ToneClickPosition(hz);
    }
    device = std::move(file);
  } else {
    device = std::make_unique<kestrix::PortAudioCapture>();
  }

  QApplication app(argc, argv);
  // Names, icon and style; no display name, so every title stays exactly its own.
  kestrix::shell::ConfigureApplication();
  if (app.arguments().size() > 1) {
    kestrix::cmdline::PrintUsageError(
        std::cerr, "kestrix",
        "The following argument was not expected: " + app.arguments().at(1).toStdString());
    return kExitUsage;
  }

  kestrix::shell::MainWindow window(std::move(device), windowOptions);
  window.show();
  // SIGTERM, Ctrl+C and the end of the desktop session close the window as its close box
  // does, so the settings are saved.
  kestrix::SessionEndWatcher quitFromOutside([&window] {
    if (window.QuitCount() == 0) window.close();
  });

  // Network keying; destroyed before the window it types into.
  std::unique_ptr<kestrix::shell::CwdaemonLink> cwdaemon;
  if (options.cwdaemon) {
    cwdaemon = std::make_unique<kestrix::shell::CwdaemonLink>(window, std::cerr);
    kestrix::transmit::CwdaemonServerOptions serve;
    serve.listenAddress = options.cwdaemonAddress;
    serve.port = options.cwdaemonPort;
    if (!cwdaemon->Start(serve, error)) {
      std::cerr << "kestrix: network keying: " << error << "\n";
      return 1;
    }
  }

  if (options.bandMap.telnetPort != 0) {
    if (!window.BandMap().StartTelnet(options.bandMap.telnetPort, error)) {
      std::cerr << "kestrix: band map spots: " << error << "\n";
      return 1;
    }
    std::cerr << "kestrix: band map spots on telnet 127.0.0.1 port "
              << window.BandMap().TelnetPort() << "\n";
  }

  if (!options.screenshot.empty()) {
    QTimer::singleShot(static_cast<int>(options.afterSeconds * 1000), &window, [&] {
      if (!window.grab().save(QString::fromStdString(options.screenshot))) {
        std::cerr << "kestrix: cannot write '" << options.screenshot << "'\n";
      }
      window.QuitButtonClick();
    });
  }
  return app.exec();
}
