// The text model: how much decoded text reads like amateur CW.
#include "language/plausibility.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(Plausibility, CwTextOutscoresNoiseLetters) {
  const Plausibility& m = Plausibility::Model();
  struct Pair {
    const char* better;
    const char* worse;
  };
  for (const Pair p :
       {Pair{"cq cq de k1abc k", "tm eet ie ettm"}, Pair{"ur rst 599 599", "ur rst 5n9 ie9"},
        Pair{"tnx fer call", "tnxefer call"}, Pair{"name john", "nt e john"},
        Pair{"73 es gud dx", "73 es gud dx e e"}}) {
    EXPECT_GT(m.Score(p.better), m.Score(p.worse)) << p.better << " / " << p.worse;
  }
  EXPECT_GT(m.Score("the quick brown fox"), 0.0);
  EXPECT_LT(m.Score("e t e i t"), 0.0);
  EXPECT_EQ(m.Score(""), 0.0);
  // Case and runs of blanks do not matter; "before" gives the context of a split word.
  EXPECT_DOUBLE_EQ(m.Score("CQ  DE"), m.Score("cq de"));
  EXPECT_NE(m.Score("bc", "k1a"), m.Score("bc", " "));
}

}  // namespace
}  // namespace kestrix
