/*
 * Checks that the reader, the writer and the constructor of the shared sign-in record agree on
 * what a valid record is. Texts are glued together from a few shared JSON fragments and decoded,
 * and the tables pair each text, id or token with the expected verdict. The bounds suites give the
 * same value to new_shared_record and, inside a JSON text, to decode_shared_record, so a rule
 * changed on one side alone fails here. The writer tests pin the exact bytes, and the last test
 * feeds very large and deeply nested input.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

#include <optional>
#include <string>

#include "velto/signin/record.h"

using velto::signin::decode_shared_record;
using velto::signin::encode_shared_record;
using velto::signin::new_shared_record;
using velto::signin::SharedRecord;

namespace {

// The 23 bytes lie above the 16-byte minimum that TokenBounds pins, and none of them needs a JSON
// escape, so the token can be pasted into a text as it stands.
const std::string kToken = "abcDEF0123456789+-./=_~";  // every kind of allowed byte

struct ReadCase {
  const char* name;
  std::string text;
  std::optional<std::int64_t> updated_at;  // none: no record
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in its messages
// instead of a dump of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Adds the braces only; the caller places the commas between members, which lets a case leave out,
// repeat or reorder them.
std::string obj(const std::string& members) { return "{" + members + "}"; }

class RecordReader : public ::testing::TestWithParam<ReadCase> {};

// An accepted text must carry v 1, the id u-1_X and kToken, because only updated_at varies per
// case. A new accepting case with another id or token would fail here even if the reader is right.
TEST_P(RecordReader, ReadsOnlyValidTexts) {
  const ReadCase& c = GetParam();
  const auto rec = decode_shared_record(c.text);
  if (!c.updated_at) {
    EXPECT_FALSE(rec.has_value()) << c.text;
    return;
  }
  ASSERT_TRUE(rec.has_value()) << c.text;
  EXPECT_EQ(rec->v, 1);
  EXPECT_EQ(rec->user_id, "u-1_X");
  EXPECT_EQ(rec->refresh_token, kToken);
  EXPECT_EQ(rec->updated_at, *c.updated_at);
}

const std::string kId = R"("user_id":"u-1_X")";
// Built from kToken during static initialisation, so it must stay below it: within one file, such
// objects are initialised in order of definition.
const std::string kTok = R"("refresh_token":")" + kToken + "\"";

// A missing updated_at reads as 0, but one that is present must be an integer that fits 64 signed
// bits: 9223372036854775807 passes and one more is refused. Likewise 1.0 is no valid v although it
// equals 1. Unknown keys are skipped, yet a repeated one voids the record. The array form takes
// three or four elements in fixed order. Strings with a NUL get an explicit length, since a plain
// literal would end there. Case names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, RecordReader,
    ::testing::Values(
        ReadCase{"all_four", obj(R"("v":1,)" + kId + "," + kTok + R"(,"updated_at":17)"), 17},
        ReadCase{"other_order", obj(R"("updated_at":5,)" + kTok + "," + kId + R"(,"v":1)"), 5},
        ReadCase{"no_updated_at", obj(R"("v":1,)" + kId + "," + kTok), 0},
        ReadCase{"negative_updated_at", obj(R"("v":1,)" + kId + "," + kTok + R"(,"updated_at":-3)"), -3},
        ReadCase{"max_updated_at",
                 obj(R"("v":1,)" + kId + "," + kTok + R"(,"updated_at":9223372036854775807)"),
                 INT64_MAX},
        ReadCase{"updated_at_over_range",
                 obj(R"("v":1,)" + kId + "," + kTok + R"(,"updated_at":9223372036854775808)"),
                 std::nullopt},
        ReadCase{"updated_at_fraction", obj(R"("v":1,)" + kId + "," + kTok + R"(,"updated_at":1.5)"),
                 std::nullopt},
        ReadCase{"updated_at_null", obj(R"("v":1,)" + kId + "," + kTok + R"(,"updated_at":null)"),
                 std::nullopt},
        ReadCase{"extra_key_skipped",
                 obj(R"("name":{"deep":[1,{"x":null}]},"v":1,)" + kId + "," + kTok + R"(,"z":"q")"), 0},
        ReadCase{"white_space_around", " \t\r\n" + obj(R"("v":1,)" + kId + "," + kTok) + "\n ", 0},
        ReadCase{"escaped_key", obj(R"("\u0076":1,)" + kId + "," + kTok), 0},
        ReadCase{"v_is_2", obj(R"("v":2,)" + kId + "," + kTok), std::nullopt},
        ReadCase{"v_is_0", obj(R"("v":0,)" + kId + "," + kTok), std::nullopt},
        ReadCase{"v_is_256", obj(R"("v":256,)" + kId + "," + kTok), std::nullopt},
        ReadCase{"v_negative", obj(R"("v":-1,)" + kId + "," + kTok), std::nullopt},
        ReadCase{"v_string", obj(R"("v":"1",)" + kId + "," + kTok), std::nullopt},
        ReadCase{"v_float", obj(R"("v":1.0,)" + kId + "," + kTok), std::nullopt},
        ReadCase{"v_twice", obj(R"("v":1,"v":1,)" + kId + "," + kTok), std::nullopt},
        ReadCase{"other_key_twice", obj(R"("n":1,"n":2,"v":1,)" + kId + "," + kTok), std::nullopt},
        ReadCase{"missing_v", obj(kId + "," + kTok), std::nullopt},
        ReadCase{"missing_user_id", obj(R"("v":1,)" + kTok), std::nullopt},
        ReadCase{"missing_token", obj(R"("v":1,)" + kId), std::nullopt},
        ReadCase{"user_id_number", obj(R"("v":1,"user_id":7,)" + kTok), std::nullopt},
        ReadCase{"user_id_object", obj(R"("v":1,"user_id":{},)" + kTok), std::nullopt},
        ReadCase{"text_after", obj(R"("v":1,)" + kId + "," + kTok) + " x", std::nullopt},
        ReadCase{"second_value", obj(R"("v":1,)" + kId + "," + kTok) + "{}", std::nullopt},
        ReadCase{"nul_then_text", obj(R"("v":1,)" + kId + "," + kTok) + std::string("\0x", 2),
                 std::nullopt},
        ReadCase{"nul_after", R"([1,"u-1_X",")" + kToken + R"("])" + std::string(1, '\0'), std::nullopt},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF" + obj(R"("v":1,)" + kId + "," + kTok), std::nullopt},
        ReadCase{"array_four", R"([1,"u-1_X",")" + kToken + R"(",99])", 99},
        ReadCase{"array_three", R"([1,"u-1_X",")" + kToken + R"("])", 0},
        ReadCase{"array_five", R"([1,"u-1_X",")" + kToken + R"(",99,1])", std::nullopt},
        ReadCase{"array_two", R"([1,"u-1_X"])", std::nullopt},
        ReadCase{"array_wrong_order", R"(["u-1_X",1,")" + kToken + R"("])", std::nullopt},
        ReadCase{"array_nested", R"([1,["u-1_X"],")" + kToken + R"("])", std::nullopt},
        ReadCase{"empty", "", std::nullopt}, ReadCase{"only_space", "   ", std::nullopt},
        ReadCase{"null", "null", std::nullopt}, ReadCase{"number", "42", std::nullopt},
        ReadCase{"string", R"("x")", std::nullopt},
        ReadCase{"unclosed", obj(R"("v":1,)" + kId + "," + kTok).substr(1), std::nullopt},
        ReadCase{"comment", "/*c*/" + obj(R"("v":1,)" + kId + "," + kTok), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Serves both bounds suites: id holds a user id in the first and a refresh token in the second.
struct IdCase {
  std::string id;
  bool valid;
};

void PrintTo(const IdCase& c, std::ostream* os) {
  *os << signin_test::printable(c.id) << (c.valid ? " ok" : " refused");
}

class UserIdBounds : public ::testing::TestWithParam<IdCase> {};

// The id goes into the JSON text unescaped. A case with a quote or a backslash would change the
// text itself, and the reader's verdict would no longer be about the id.
TEST_P(UserIdBounds, NewRecordAndReaderAgree) {
  const IdCase& c = GetParam();
  EXPECT_EQ(new_shared_record(c.id, kToken).has_value(), c.valid) << c.id;
  const std::string text = obj(R"("v":1,"user_id":")" + c.id + "\"," + kTok);
  EXPECT_EQ(decode_shared_record(text).has_value(), c.valid) << c.id;
}

// The length runs from 1 to 64 bytes. The two-byte letter is valid UTF-8 and valid JSON, so its
// refusal comes from the id's own character set.
INSTANTIATE_TEST_SUITE_P(Ids, UserIdBounds,
                         ::testing::Values(IdCase{"a", true}, IdCase{std::string(64, 'z'), true},
                                           IdCase{std::string(65, 'z'), false}, IdCase{"", false},
                                           IdCase{"a.b", false}, IdCase{"a b", false},
                                           IdCase{"\xC3\xA9", false}, IdCase{"Az09-_", true}));

class TokenBounds : public ::testing::TestWithParam<IdCase> {};

TEST_P(TokenBounds, NewRecordAndReaderAgree) {
  const IdCase& c = GetParam();
  EXPECT_EQ(new_shared_record("user", c.id).has_value(), c.valid);
  const std::string text = obj(R"("v":1,"user_id":"user","refresh_token":")" + c.id + "\"");
  EXPECT_EQ(decode_shared_record(text).has_value(), c.valid);
}

// Lengths 16 and 4096 are the accepted ends. Fifteen letters plus a space make 16 bytes, so that
// case is refused for the space and not for its length.
INSTANTIATE_TEST_SUITE_P(Tokens, TokenBounds,
                         ::testing::Values(IdCase{std::string(15, 'a'), false},
                                           IdCase{std::string(16, 'a'), true},
                                           IdCase{std::string(4096, '~'), true},
                                           IdCase{std::string(4097, '~'), false},
                                           IdCase{std::string(15, 'a') + " ", false},
                                           IdCase{std::string(16, 'a') + "!", false},
                                           IdCase{std::string(16, 'a') + "\xC3\xA9", false}));

// The result is true when a bad byte is found, the reverse of a validity check. Length is not
// judged, so the empty text gives false. The four-byte string has its only bad byte in the middle,
// which a scan that stops at NUL would miss.
TEST(TokenChars, TrueOnlyForAByteOutsideTheSet) {
  EXPECT_FALSE(velto::signin::check_token_chars(""));
  EXPECT_FALSE(velto::signin::check_token_chars(kToken));
  EXPECT_TRUE(velto::signin::check_token_chars("abc def"));
  EXPECT_TRUE(velto::signin::check_token_chars(std::string("ab\0c", 4)));
}

// The members arrive in another order than they are written, so the output order comes from the
// writer and not from the text that was read.
TEST(RecordWriter, CompactInFieldOrderWithUpdatedAtLast) {
  const std::string reordered = obj(R"("updated_at":-12,)" + kTok + "," + kId + R"(,"v":1)");
  const auto rec = decode_shared_record(reordered);
  ASSERT_TRUE(rec);
  EXPECT_EQ(encode_shared_record(*rec),
            R"({"v":1,"user_id":"u-1_X","refresh_token":")" + kToken + R"(","updated_at":-12})");
}

TEST(RecordWriter, EscapesTextsThatAValidRecordNeverHolds) {
  const SharedRecord odd{1, "a\"b\\c", std::string("\n\x01\x7f", 3), 0};
  EXPECT_EQ(encode_shared_record(odd),
            "{\"v\":1,\"user_id\":\"a\\\"b\\\\c\",\"refresh_token\":\"\\n\\u0001\x7f\","
            "\"updated_at\":0}");
}

TEST(NewRecord, StampsTheWallClockAndRoundTrips) {
  const auto before = velto::signin::now_millis();
  const auto rec = new_shared_record("user", kToken);
  ASSERT_TRUE(rec);
  // Both bounds are inclusive, since the calls may fall within the same millisecond.
  EXPECT_GE(rec->updated_at, before);
  EXPECT_LE(rec->updated_at, velto::signin::now_millis());
  EXPECT_GT(before, 1'600'000'000'000);  // a plausible clock, in milliseconds
  const auto back = decode_shared_record(encode_shared_record(*rec));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->updated_at, rec->updated_at);
  EXPECT_EQ(back->user_id, "user");
}

// The first text is about a million unclosed brackets, the second is balanced at 200000 levels. A
// reader that recursed without a limit could exhaust the stack on either.
TEST(RecordReaderBadInput, HugeAndDeepTextsAreNoRecordWithoutCrashing) {
  const std::string deep(1 << 20, '[');
  EXPECT_FALSE(decode_shared_record(deep));
  const std::string deep_closed = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(decode_shared_record(deep_closed));
  // A huge skipped member does not stop a record from being read.
  const std::string big_skipped =
      obj(R"("pad":")" + std::string(1 << 20, 'x') + R"(",)" + R"("deep":)" + std::string(10000, '[') +
          std::string(10000, ']') + R"(,"v":1,)" + kId + "," + kTok);
  EXPECT_TRUE(decode_shared_record(big_skipped));
  // The number is beyond the range of a double, and below it 0xff can never occur in UTF-8; both
  // must end as no record.
  EXPECT_FALSE(decode_shared_record(obj(R"("v":1e400,)" + kId + "," + kTok)));
  EXPECT_FALSE(decode_shared_record(obj(R"("v":1,)" + kId + ",\"refresh_token\":\"\xff\"")));
}

}  // namespace
