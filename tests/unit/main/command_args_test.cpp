#include <gtest/gtest.h>

#include "webshell/command_args.h"

namespace {

using nlohmann::json;
using webshell::Payload;

Payload obj(const char* text) { return Payload{json::parse(text)}; }
Payload bytes() { return Payload{std::vector<std::uint8_t>{1, 2, 3}}; }

template <class T>
std::string err(const webshell::ArgResult<T>& r) {
  return !r.ok() ? r.error().text : std::string("(ok)");
}

TEST(CommandArgs, TextReader) {
  const std::string missing =
      "invalid args `text` for command `tts_speak`: command tts_speak missing required key text";
  EXPECT_EQ(err(webshell::read_command_arg("tts_speak", "text", obj("{}"))), missing);
  EXPECT_EQ(err(webshell::read_command_arg("tts_speak", "text", obj("[1]"))), missing);
  EXPECT_EQ(err(webshell::read_command_arg("tts_speak", "text", obj("null"))), missing);
  EXPECT_EQ(err(webshell::read_command_arg("tts_speak", "text", obj(R"({"text":null})"))),
            "invalid args `text` for command `tts_speak`: invalid type: null, expected a string");
  EXPECT_EQ(err(webshell::read_command_arg("tts_speak", "text", obj(R"({"text":5})"))),
            "invalid args `text` for command `tts_speak`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(err(webshell::read_command_arg("tts_speak", "text", bytes())),
            "invalid args `text` for command `tts_speak`: command tts_speak expected a value for "
            "key text but the IPC call used a bytes payload");
  auto ok = webshell::read_command_arg("tts_speak", "text", obj(R"({"text":"hi","x":1})"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), "hi");
  // Keys are exact.
  EXPECT_EQ(err(webshell::read_command_arg("c", "text", obj(R"({"Text":"hi"})"))),
            "invalid args `text` for command `c`: command c missing required key text");
}

TEST(CommandArgs, TakingATextGivesTheSameAnswersAsReadingIt) {
  for (const char* text : {"{}", "[1]", "null", R"({"text":null})", R"({"text":5})", R"({"Text":"hi"})",
                           R"({"text":"hi","x":1})"}) {
    Payload read = obj(text), taken = obj(text);
    auto a = webshell::read_command_arg("c", "text", read);
    auto b = webshell::take_command_arg("c", "text", taken);
    ASSERT_EQ(a.ok(), b.ok()) << text;
    if (a.ok()) {
      EXPECT_EQ(a.value(), b.value()) << text;
    } else {
      EXPECT_EQ(a.error().text, b.error().text) << text;
    }
  }
  Payload from_bytes = bytes();
  EXPECT_EQ(err(webshell::take_command_arg("c", "text", from_bytes)),
            err(webshell::read_command_arg("c", "text", bytes())));
}

TEST(CommandArgs, TakingATextMovesItOutOfThePayload) {
  const std::string long_text(1 << 20, 'A');
  Payload p{json{{"data", long_text}, {"x", 1}}};
  auto r = webshell::take_command_arg("c", "data", p);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), long_text);
  // The key stays, emptied; the rest is untouched.
  EXPECT_EQ(std::get<0>(p), json({{"data", ""}, {"x", 1}}));
}

TEST(CommandArgs, OptionalReaders) {
  struct Case {
    const char* payload;
    std::string text_err, number_err, u64_err;  // "" means accepted
  };
  const std::vector<Case> cases = {
      {"{}", "", "", ""},
      {"[]", "", "", ""},
      {R"({"k":null})", "", "", ""},
      {R"({"k":"s"})", "", "invalid type: string \"s\", expected f64",
       "invalid type: string \"s\", expected u64"},
      {R"({"k":7})", "invalid type: integer `7`, expected a string", "", ""},
      {R"({"k":-1})", "invalid type: integer `-1`, expected a string", "",
       "invalid value: integer `-1`, expected u64"},
      {R"({"k":1.5})", "invalid type: floating point `1.5`, expected a string", "",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"k":1e3})", "invalid type: floating point `1000.0`, expected a string", "",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"k":18446744073709551615})",
       "invalid type: integer `18446744073709551615`, expected a string", "", ""},
      {R"({"k":true})", "invalid type: boolean `true`, expected a string",
       "invalid type: boolean `true`, expected f64", "invalid type: boolean `true`, expected u64"},
      {R"({"k":[1]})", "invalid type: sequence, expected a string",
       "invalid type: sequence, expected f64", "invalid type: sequence, expected u64"},
      {R"({"k":{}})", "invalid type: map, expected a string", "invalid type: map, expected f64",
       "invalid type: map, expected u64"},
  };
  auto full = [](const std::string& reason) {
    return reason.empty() ? std::string("(ok)") : "invalid args `k` for command `c`: " + reason;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(webshell::read_optional_text_arg("c", "k", obj(c.payload))), full(c.text_err))
        << c.payload;
    EXPECT_EQ(err(webshell::read_optional_number_arg("c", "k", obj(c.payload))), full(c.number_err))
        << c.payload;
    EXPECT_EQ(err(webshell::read_optional_u64_arg("c", "k", obj(c.payload))), full(c.u64_err))
        << c.payload;
  }
  // A bytes payload fails optional keys too.
  EXPECT_NE(err(webshell::read_optional_u64_arg("c", "k", bytes())), "(ok)");
  auto big = webshell::read_optional_u64_arg("c", "k", obj(R"({"k":18446744073709551615})"));
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(*big.value(), 18446744073709551615ull);
  auto num = webshell::read_optional_number_arg("c", "k", obj(R"({"k":1000.5})"));
  ASSERT_TRUE(num.ok());
  EXPECT_DOUBLE_EQ(*num.value(), 1000.5);
}

}  // namespace
