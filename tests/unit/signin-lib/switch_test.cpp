/*
 * Checks which values of VELTO_SHARED_SIGNIN turn shared sign-in off, and tries the library's text
 * helpers at their edges. The table feeds one SwitchCase at a time to the parameterised test,
 * where a ScopedEnv sets the variable and restores it before the next case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_support.h"
#include "velto/signin/switch.h"
#include "velto/signin/text.h"

namespace {

struct SwitchCase {
  std::optional<std::string> value;
  bool enabled;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter;
// printable() keeps control and non-ASCII bytes out of the test output.
void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << (c.value ? signin_test::printable(*c.value) : "<unset>");
}

class SharedSigninSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SharedSigninSwitch, OffOnlyForATrimmedZero) {
  signin_test::ScopedEnv env;
  env.set("VELTO_SHARED_SIGNIN", GetParam().value);
  EXPECT_EQ(velto::signin::shared_signin_enabled(), GetParam().enabled)
      << GetParam().value.value_or("<unset>");
}

// Only a value that trims to exactly "0" turns the switch off. The no-break space after "0" is
// trimmed away, but the byte 0xff is not white space, so that value leaves it on.
INSTANTIATE_TEST_SUITE_P(Values, SharedSigninSwitch,
                         ::testing::Values(SwitchCase{std::nullopt, true}, SwitchCase{"0", false},
                                           SwitchCase{" 0 ", false}, SwitchCase{"\t0\n", false},
                                           SwitchCase{"0\xC2\xA0", false}, SwitchCase{"00", true},
                                           SwitchCase{"false", true}, SwitchCase{"", true},
                                           SwitchCase{"1", true}, SwitchCase{"0\xff", true},
                                           SwitchCase{"0 x", true}));

TEST(SharedSigninSwitch, IsReadAfreshAtEachCall) {
  signin_test::ScopedEnv env;
  env.set("VELTO_SHARED_SIGNIN", "0");
  EXPECT_FALSE(velto::signin::shared_signin_enabled());
  // An answer cached by the first call would make the next expectation fail.
  env.set("VELTO_SHARED_SIGNIN", "1");
  EXPECT_TRUE(velto::signin::shared_signin_enabled());
}

TEST(TextRules, Utf8AndTrimAndIntegers) {
  using namespace velto::signin;
  EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));  // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));  // cut short
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 x y\xE2\x80\xA8\n"), "x y");
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_i64("9223372036854775807"), INT64_MAX);
  // One past either end of the 64-bit range is refused, not wrapped or clamped.
  EXPECT_EQ(parse_i64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parse_i64("-9223372036854775809"), std::nullopt);
  EXPECT_EQ(parse_i64("007"), 7);
  EXPECT_EQ(parse_i64("+-1"), std::nullopt);
  EXPECT_EQ(parse_i64("1 2"), std::nullopt);
}

}  // namespace
