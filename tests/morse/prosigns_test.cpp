#include "morse/prosigns.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "decoder/characters.h"
#include "soft/morse_patterns.h"

namespace kestrix::morse {
namespace {

// Both decoders read the one list: the classic table prints each prosign's text at its
// letters' code (those of up to seven elements: its table stops there), the soft decoder
// at its pattern unless the entry says it does not read it; no two prosigns share a
// pattern.
TEST(Prosigns, BothDecodersReadTheOneList) {
  std::set<std::string> patterns;
  for (const Prosign& p : kProsigns) {
    SCOPED_TRACE(std::string(p.letters));
    const JoinedPattern joined = Joined(p.letters);
    const std::string_view pattern = joined.View();
    EXPECT_TRUE(patterns.insert(std::string(pattern)).second);
    if (pattern.size() <= 7) {
      EXPECT_EQ(ProsignText(ElementCode(pattern), false), p.text);
      EXPECT_EQ(ProsignLetters(ElementCode(pattern)), p.letters);
    }
    EXPECT_EQ(soft::PatternText(pattern), p.soft ? p.text : "");
  }
}

}  // namespace
}  // namespace kestrix::morse
