#include "transmit/keying_choice.h"

#include <charconv>

#include "transmit/rigctld_keying.h"

namespace kestrix::transmit {

namespace {

bool ParseMs(const std::string& text, int& ms) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > kMaxPttLeadTailMs)
    return false;
  ms = v;
  return true;
}

}  // namespace

const char* KeyingOutputName(KeyingOutput output) {
  switch (output) {
    case KeyingOutput::kRigctld:
      return "rigctld";
    case KeyingOutput::kWinKeyer:
      return "winkeyer";
    case KeyingOutput::kLine:
      break;
  }
  return "line";
}

bool ApplyKeyingSettings(const std::vector<std::pair<std::string, std::string>>& entries,
                         KeyingChoice& choice, std::string& error) {
  std::string bad;
  for (const auto& [key, value] : entries) {
    bool ok = true;
    if (key == "keying") {
      if (value == "line") {
        choice.output = KeyingOutput::kLine;
      } else if (value == "rigctld") {
        choice.output = KeyingOutput::kRigctld;
      } else if (value == "winkeyer") {
        choice.output = KeyingOutput::kWinKeyer;
      } else {
        ok = false;
      }
    } else if (key == "rigctld") {
      choice.rigctld = value;
    } else if (key == "winkeyer") {
      choice.winkeyer = value;
    } else if (key == "rts-ptt") {
      ok = value == "0" || value == "1";
      if (ok) choice.rtsPtt = value == "1";
    } else if (key == "ptt-rigctld") {
      choice.pttRigctld = value;
    } else if (key == "ptt-lead-ms") {
      ok = ParseMs(value, choice.pttLeadMs);
    } else if (key == "ptt-tail-ms") {
      ok = ParseMs(value, choice.pttTailMs);
    }
    if (!ok) bad += (bad.empty() ? "" : ", ") + key + "=" + value;
  }
  if (bad.empty()) return true;
  error = "keying settings not understood (left as they were): " + bad;
  return false;
}

std::vector<std::pair<std::string, std::string>> KeyingSettings(const KeyingChoice& choice) {
  return {{"keying", KeyingOutputName(choice.output)},
          {"rigctld", choice.rigctld},
          {"winkeyer", choice.winkeyer},
          {"rts-ptt", choice.rtsPtt ? "1" : "0"},
          {"ptt-rigctld", choice.pttRigctld},
          {"ptt-lead-ms", std::to_string(choice.pttLeadMs)},
          {"ptt-tail-ms", std::to_string(choice.pttTailMs)}};
}

bool CheckKeyingChoice(const KeyingChoice& choice, std::string& error) {
  std::string host, port;
  if (choice.output == KeyingOutput::kRigctld &&
      !ParseRigctldAddress(choice.rigctld, host, port, error, "rigctld"))
    return false;
  if (choice.output == KeyingOutput::kWinKeyer && choice.winkeyer.rfind("/", 0) != 0) {
    error = "WinKeyer: \"" + choice.winkeyer + "\" is not a device path (e.g. /dev/ttyUSB0)";
    return false;
  }
  if (!choice.pttRigctld.empty() &&
      !ParseRigctldAddress(choice.pttRigctld, host, port, error, "PTT through rigctld"))
    return false;
  if (choice.pttLeadMs < 0 || choice.pttLeadMs > kMaxPttLeadTailMs || choice.pttTailMs < 0 ||
      choice.pttTailMs > kMaxPttLeadTailMs) {
    error = "PTT lead and tail: 0.." + std::to_string(kMaxPttLeadTailMs) + " ms";
    return false;
  }
  return true;
}

}  // namespace kestrix::transmit
