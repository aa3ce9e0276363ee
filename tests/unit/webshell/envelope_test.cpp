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
  std::string msg =
      std::string(key.text()) + R"(["https://a.example/p?q","shell:app.version",{"x":[1,2]}])";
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
  // The pieces of a lone surrogate, a proper pair and an escaped backslash, as page scripts
  // send them.
  InvokeKey key = test_key();
  CallEnvelope call;
  std::string msg = std::string(key.text()) + R"(["p","c",{"t":"x\ud800y"}])";
  ASSERT_EQ(parse_envelope(msg, key, call), EnvelopeStatus::ok);
  EXPECT_EQ(call.args["t"], "x\xEF\xBF\xBDy");
  msg = std::string(key.text()) + R"(["p","c",{"t":"\ud83d\ude00\\ud800\udc00"}])";
  ASSERT_EQ(parse_envelope(msg, key, call), EnvelopeStatus::ok);
  EXPECT_EQ(call.args["t"], "\xF0\x9F\x98\x80\\ud800\xEF\xBF\xBD");
  // A NUL byte no longer cuts the text short: whatever follows it is part of the call.
  msg = std::string(key.text()) + std::string(R"(["p","c",{}])") + std::string(1, '\0') + "x";
  EXPECT_EQ(parse_envelope(msg, key, call), EnvelopeStatus::malformed);
}

}  // namespace
}  // namespace webshell::detail
