// Tries the network keyer by hand without a radio: serves the protocol on a keying line
// that prints every edge with the time since start, e.g.
//   kestrix-cwdaemon-try [--udp-port N] [--listen ADDR:PORT] [--wpm N]
//   printf 'cq test^' | nc -u -w1 127.0.0.1 6789
// Ctrl-C ends it, and so does ESC 5.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "cli/send_cwdaemon.h"
#include "cmdline/command_line.h"

namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) {
  gStop.store(true);
}

class PrintingLine final : public kestrix::transmit::KeyLine {
 public:
  void SetKeyLine(uint8_t state) override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start_)
                        .count();
    std::printf("%8lld ms  key %s\n", static_cast<long long>(ms),
                state == kestrix::transmit::kKeyDown ? "DOWN" : "up");
    std::fflush(stdout);
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
  kestrix::cli::CwdaemonOptions options;
  kestrix::cmdline::ToolHelp help;
  help.usage = "usage: kestrix-cwdaemon-try [--udp-port N] [--listen ADDR:PORT] [--wpm N]\n";
  help.column = 20;
  const auto app = kestrix::cmdline::MakeApp("kestrix-cwdaemon-try", help);
  auto parsed = [](std::function<bool(const std::string&, std::string&)> parse) {
    return [parse](const std::string& value) {
      std::string error;
      if (!parse(value, error)) throw CLI::ValidationError(error);
    };
  };
  app->add_option_function<std::string>(
         "--udp-port", parsed([&options](const std::string& v, std::string& e) {
           return kestrix::transmit::ParseUdpPort(v, options.udpPort, e);
         }),
         "the UDP port (6789)")
      ->option_text("N");
  app->add_option_function<std::string>("--listen",
                                        parsed([&options](const std::string& v, std::string& e) {
                                          return kestrix::transmit::ParseListenAddress(
                                              v, options.listenAddress, options.udpPort, e);
                                        }),
                                        "the address (127.0.0.1)")
      ->option_text("ADDR:PORT");
  kestrix::cmdline::AddWholeNumber(*app, "--wpm", options.wpm, kestrix::transmit::kMinTransmitWpm,
                                   kestrix::transmit::kMaxTransmitWpm, "start speed")
      ->option_text("N");
  std::string error;
  switch (kestrix::cmdline::Parse(*app, std::vector<std::string>(argv + 1, argv + argc), error)) {
    case kestrix::cmdline::Parsed::kHelp:
      std::cout << kestrix::cmdline::Help(*app);
      return 0;
    case kestrix::cmdline::Parsed::kError:
      kestrix::cmdline::PrintUsageError(std::cerr, "kestrix-cwdaemon-try", error);
      return kestrix::cmdline::kExitUsage;
    case kestrix::cmdline::Parsed::kOk:
      break;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  PrintingLine line;
  return kestrix::cli::RunCwdaemon(options, line, gStop, std::cerr);
}
