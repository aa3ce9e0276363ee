#include "envelope.h"

#include <gtest/gtest.h>

namespace webshell::detail {
namespace {

InvokeKey test_key() {
  std::array<unsigned char, InvokeKey::kBytes> bytes{};
  bytes.fill(0xab);
  return InvokeKey::from_bytes(bytes);
}

TEST(Envelope, ParsesKeyThenPageCommandAndArgs) {
  InvokeKey key = test_key();
  std::string msg = std::string(key.text()) + R"(["https://a.example/p?q","shell:app.version",{"x":[1,2]}])";
  CallEnvelope call;
  ASSERT_EQ(parse_envelope(msg, key, call), EnvelopeStatus::ok);
  EXPECT_EQ(call.page, "https://a.example/p?q");
  EXPECT_EQ(call.command, "shell:app.version");
  EXPECT_EQ(call.args, nlohmann::json::parse(R"({"x":[1,2]})"));
}

TEST(Envelope, RefusesOtherKeysAndShapes) {
  InvokeKey key = test_key();
  const std::string k(key.text());
  std::string other = k;
  other[10] = '0';
  struct Case {
    std::string message;
    EnvelopeStatus expected;
  };
  const Case cases[] = {
      {"", EnvelopeStatus::bad_key},
      {"hello", EnvelopeStatus::bad_key},
      {other + R"(["p","c",{}])", EnvelopeStatus::bad_key},
      {R"(["p","c",{}])" + k, EnvelopeStatus::bad_key},
      {k, EnvelopeStatus::malformed},
      {k + "not json", EnvelopeStatus::malformed},
      {k + R"({"page":"p"})", EnvelopeStatus::malformed},
      {k + R"(["p","c"])", EnvelopeStatus::malformed},
      {k + R"(["p",7,{}])", EnvelopeStatus::malformed},
      {k + R"([1,"c",{}])", EnvelopeStatus::malformed},
      {k + R"(["p","c",{},4])", EnvelopeStatus::malformed},
      {k + R"(["p","c",null])", EnvelopeStatus::ok},
      {k + R"(["p","c",[1]])", EnvelopeStatus::ok},
  };
  for (const Case& c : cases) {
    CallEnvelope call;
    EXPECT_EQ(parse_envelope(c.message, key, call), c.expected) << c.message;
  }
}

TEST(Envelope, LoneSurrogatesArriveAsReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {R"("\ud800")", R"("\ufffd")"},
      {R"("\udc00x")", R"("\ufffdx")"},
      {R"("a\ud83d\ude00b")", R"("a\ud83d\ude00b")"},  // a proper pair stays
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},
      {R"("\\ud800")", R"("\\ud800")"},                  // an escaped backslash, not an escape
      {R"("\n\u0041")", R"("\n\u0041")"},
      {R"("\ud800)", R"("\ufffd)"},
  };
  for (const Case& c : cases) EXPECT_EQ(repair_lone_surrogates(c.in), c.out) << c.in;

  InvokeKey key = test_key();
  CallEnvelope call;
  std::string msg = std::string(key.text()) + R"(["p","c",{"t":"x\ud800y"}])";
  ASSERT_EQ(parse_envelope(msg, key, call), EnvelopeStatus::ok);
  EXPECT_EQ(call.args["t"], "x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace webshell::detail
