// Command line of kestrix-decode. The options mirror the window's receive controls and
// start from the program's defaults.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "receive/receiver_start.h"

namespace kestrix {

inline constexpr int kExitOk = 0;
inline constexpr int kExitInputError = 1;  // unreadable or unsupported recording, I/O failure
inline constexpr int kExitUsage = 2;       // bad option or value

enum class DecodeEngine { kClassic, kSoft };

// The receive controls (ReceiveStartSettings) and what only the command line chooses.
struct DecodeOptions : ReceiveStartSettings {
  DecodeEngine engine = DecodeEngine::kClassic;  // --engine classic|soft
  std::string input;                             // path or "-"
  std::string tracePath;
  bool help = false;
  bool best = false;  // --best: several chains and a look-ahead pass, the most plausible text
  // Live decoding through the receive loop (instead of `input`).
  std::string device;             // --device N|NAME: a sound card
  std::string inputFile;          // --input-file FILE: a recording played as a sound card
  bool unpaced = false;           // --unpaced: the recording as fast as it decodes
  bool listDevices = false;       // --list-devices
  std::optional<double> seconds;  // --seconds S: stop after S seconds
  // Serving partner programs from the live loop, with messaging on.
  bool partner = false;       // --partner
  std::string partnerSocket;  // --partner-socket PATH (implies --partner); empty: default

  bool Live() const { return !device.empty() || !inputFile.empty(); }
};

// Parses argv[1..]. On failure returns false with one line in `error`.
bool ParseDecodeOptions(const std::vector<std::string>& args, DecodeOptions& out,
                        std::string& error);

std::string DecodeUsage();

}  // namespace kestrix
