// The prosigns both decoders read: signs sent as letters run together with no letter gap,
// named by those letters (their pattern is Joined(letters), see alphabet.h), and the text
// a receive pane prints for each. The classic decoder (decoder/characters.cpp) and the
// soft decoder (soft/morse_patterns.cpp) look them up here; neither keeps a list of its
// own.
//
// Where the two decoders' readings differ, the entry says so rather than either decoder
// keeping a copy:
//  - `soft` false: the soft decoder does not read it. Its search takes a pattern for a
//    character only when it has a text, so every prosign added there changes what it reads
//    of noise and broken characters; HI (six dots) has never been one of them.
//  - The classic decoder's table stops at seven elements: it never sees HH (eight dots)
//    or CQ run together (eight elements, which it moves to a code of its own first).
//  - BT prints as "=", the character it shares its pattern with, so it reads the same in
//    the soft decoder with or without this entry.
//
// constexpr data: usable from any thread and at compile time.
#pragma once

#include <string_view>

#include "morse/alphabet.h"

namespace kestrix::morse {

struct Prosign {
  std::string_view letters;  // the characters run together, e.g. "AR"
  std::string_view text;     // what a receive pane prints
  bool soft = true;          // the soft decoder reads it too
};

inline constexpr Prosign kProsigns[] = {
    {"AR", "AR"}, {"SK", "SK"}, {"KN", "KN"}, {"KA", "KA"}, {"SN", "SN"},
    {"AS", "AS"}, {"CQ", "CQ"}, {"HH", "HH"}, {"BT", "="},  {"HI", "HI", false},
};

}  // namespace kestrix::morse
