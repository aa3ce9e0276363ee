/*
 * Checks how the hand-off address is put together: path_of_url cuts a start address down to path,
 * query and fragment, and build_handoff_url places that, percent-encoded, after the encoded
 * ticket.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

#include <string>

#include "velto/signin/handoff.h"

using velto::signin::build_handoff_url;
using velto::signin::path_of_url;
using velto::signin::percent_encode;

namespace {

struct Pair {
  std::string in;
  std::string out;
};

void PrintTo(const Pair& p, std::ostream* os) { *os << signin_test::printable(p.in); }

class PercentEncode : public ::testing::TestWithParam<Pair> {};
TEST_P(PercentEncode, Encodes) { EXPECT_EQ(percent_encode(GetParam().in), GetParam().out); }
// Letters, digits and - _ . ~ stay as they are; other bytes become % and two upper-case hex
// digits, UTF-8 byte by byte.
INSTANTIATE_TEST_SUITE_P(Texts, PercentEncode,
                         ::testing::Values(Pair{"a b/\xC3\xA9", "a%20b%2F%C3%A9"},
                                           Pair{"A-z_0.9~", "A-z_0.9~"}, Pair{"", ""},
                                           Pair{"%+&=?#", "%25%2B%26%3D%3F%23"},
                                           Pair{std::string("\0\xff", 2), "%00%FF"}));

class PathOfUrl : public ::testing::TestWithParam<Pair> {};
TEST_P(PathOfUrl, KeepsPathQueryAndFragment) { EXPECT_EQ(path_of_url(GetParam().in), GetParam().out); }
// The result begins with exactly one slash, because a browser would take a next of //host as
// another site. A missing path becomes /, also before ? or #. Only the first :// ends a scheme,
// and a slash inside the query does not start the path.
INSTANTIATE_TEST_SUITE_P(
    Addresses, PathOfUrl,
    ::testing::Values(Pair{"https://app.velto.ir/app/x?y=1#f", "/app/x?y=1#f"},
                      Pair{"https://app.velto.ir", "/"}, Pair{"https://app.velto.ir/", "/"},
                      Pair{"https://app.velto.ir?q", "/?q"}, Pair{"https://app.velto.ir#frag", "/#frag"},
                      Pair{"https://app.velto.ir//x", "/x"},
                      Pair{"https://app.velto.ir////evil.example/y", "/evil.example/y"},
                      Pair{"  https://app.velto.ir/app/x?y=1#f \n", "/app/x?y=1#f"},
                      Pair{"host/x", "/x"}, Pair{"host", "/"}, Pair{"", "/"},
                      Pair{"https://h:8443/p", "/p"}, Pair{"https://h/a://b/c", "/a://b/c"},
                      Pair{"https://h?x=/y", "/?x=/y"}));

TEST(HandoffUrl, EncodesTicketAndThePanelPath) {
  const std::string path = path_of_url("https://app.velto.ir/app/ko-sketch?standalone=1&sv=1.1.0.10");
  EXPECT_EQ(build_handoff_url("https://app.velto.ir", "t+k/=", path),
            "https://app.velto.ir/api/sso/session?ticket=t%2Bk%2F%3D"
            "&next=%2Fapp%2Fko-sketch%3Fstandalone%3D1%26sv%3D1.1.0.10");
}

// A raw # would end the query, and the browser would not send what follows to the service.
TEST(HandoffUrl, KeepsAFragmentInNext) {
  EXPECT_EQ(build_handoff_url("https://h:1", "abc", path_of_url("https://h:1/app/x#sec")),
            "https://h:1/api/sso/session?ticket=abc&next=%2Fapp%2Fx%23sec");
}

}  // namespace
