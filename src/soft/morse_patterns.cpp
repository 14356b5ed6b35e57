#include "soft/morse_patterns.h"

#include "morse/alphabet.h"
#include "morse/prosigns.h"

namespace kestrix::soft {
namespace {

// The alphabet's own text for each character: one byte, pointing into this table.
constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,?/=-:;@'()+\"!";

}  // namespace

std::string_view PatternText(std::string_view pattern) {
  // Prosigns first: KN and "(" share a pattern, and on the air it is KN.
  for (const morse::Prosign& p : morse::kProsigns) {
    if (p.soft && morse::Joined(p.letters).View() == pattern) return p.text;
  }
  for (const morse::Symbol& s : morse::kAlphabet) {
    if (s.pattern != pattern) continue;
    for (const char& c : kCharacters) {
      if (c == s.character) return {&c, 1};
    }
  }
  return {};
}

}  // namespace kestrix::soft
