// The window's keying outputs beyond the serial, parallel and sound-card ones: the rig's own
// keyer through Hamlib's rigctld, a WinKeyer, the serial port's RTS as PTT, and rigctld as
// the PTT of the sound-card tone. They are kept in the window's own settings file beside
// the main one (whose layout is fixed), one "key=value" a line:
//
//   keying=rigctld            line (the menus' serial/parallel/sound-card choice), rigctld,
//                             winkeyer
//   rigctld=localhost:4532    the rigctld that keys (HOST:PORT)
//   winkeyer=/dev/ttyUSB0     the WinKeyer's serial device
//   rts-ptt=1                 the serial port: DTR keys, RTS is PTT
//   ptt-rigctld=localhost:4532  rigctld as PTT around the sound card's tone (empty: none)
//   ptt-lead-ms=50            PTT up this long before the first tone
//   ptt-tail-ms=200           and held this long after the last
//
// GUI-free.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestrix::transmit {

enum class KeyingOutput { kLine, kRigctld, kWinKeyer };

inline constexpr const char* kDefaultRigctldAddress = "localhost:4532";
inline constexpr int kMaxPttLeadTailMs = 2000;

struct KeyingChoice {
  KeyingOutput output = KeyingOutput::kLine;
  std::string rigctld = kDefaultRigctldAddress;
  std::string winkeyer;
  bool rtsPtt = false;
  std::string pttRigctld;
  int pttLeadMs = 50;
  int pttTailMs = 200;

  bool operator==(const KeyingChoice&) const = default;
};

const char* KeyingOutputName(KeyingOutput output);  // "line", "rigctld", "winkeyer"

// Applies the keying lines of `entries` (other keys are not looked at) over `choice`.
// A value that does not parse leaves its field as it was; false with one message naming
// every such line.
bool ApplyKeyingSettings(const std::vector<std::pair<std::string, std::string>>& entries,
                         KeyingChoice& choice, std::string& error);
// The lines that keep `choice`.
std::vector<std::pair<std::string, std::string>> KeyingSettings(const KeyingChoice& choice);

// Checks what the operator typed: an address for rigctld ("HOST:PORT", "HOST"), a device
// path for the WinKeyer, the PTT times. False with a message for the first fault.
bool CheckKeyingChoice(const KeyingChoice& choice, std::string& error);

}  // namespace kestrix::transmit
