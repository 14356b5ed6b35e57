// kestrix-decode --engine soft on a recording: the soft-decision decoder on the chosen
// channel, tuned to --tone or to the strongest tone of the first seconds, printing the
// text as it is decoded.
#pragma once

#include <ostream>
#include <string>

#include "cli/decode_options.h"

namespace kestrix {

int RunSoftDecode(const DecodeOptions& options, std::ostream& out, std::string& error);

}  // namespace kestrix
