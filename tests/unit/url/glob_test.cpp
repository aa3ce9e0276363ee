// Window-label globs.
#include <gtest/gtest.h>

#include "webshell/url/glob.h"

namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, Matches) {
  const auto g = webshell::url::Glob::compile(GetParam().pattern);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->source(), GetParam().pattern);
  EXPECT_EQ(g->matches(GetParam().text), GetParam().matches)
      << GetParam().pattern << " / " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Labels, GlobMatch,
                         testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
                                         GlobCase{"main", "main2", false}, GlobCase{"main", "", false},
                                         GlobCase{"velto-battle-*", "velto-battle-", true},
                                         GlobCase{"velto-battle-*", "velto-battle-42", true},
                                         GlobCase{"velto-battle-*", "velto-battle", false},
                                         GlobCase{"velto-battle-*", "xvelto-battle-1", false},
                                         GlobCase{"private-*", "private-a-b", true},
                                         GlobCase{"private-*", "PRIVATE-a", false},
                                         GlobCase{"*", "", true}, GlobCase{"*", "anything", true},
                                         GlobCase{"", "", true}, GlobCase{"", "a", false},
                                         GlobCase{"a*b*c", "abc", true},
                                         GlobCase{"a*b*c", "aXbYbZc", true},
                                         GlobCase{"a*b*c", "aXbYcZ", false},
                                         GlobCase{"*-end", "x-end-end", true}, GlobCase{"**", "x", true},
                                         GlobCase{"a?c", "abc", false}, GlobCase{"a?c", "a?c", true},
                                         GlobCase{"[ab]", "a", false}, GlobCase{"[ab]", "[ab]", true}));

}  // namespace
