// kestrix-decode --best: the chain vote on a recording given as FILE, its text printed at
// the end, --trace writing one row per segment naming the chain that won it.
#pragma once

#include <ostream>
#include <string>

#include "cli/decode_options.h"

namespace kestrix {

// The same output and exit codes as RunDecode.
int RunBestDecode(const DecodeOptions& options, std::ostream& out, std::string& error);

}  // namespace kestrix
