/*
 * Tests the pure rules behind window commands: operation names, sizes, labels, titles, the page
 * addresses a window may open and the script given to extra windows. Most tests walk a table of
 * inputs and expected results, so a new rule usually means a new row. Command functions are called
 * just with input they refuse, which lets the tests run without an application or a real window.
 * The address tests go from the check itself, with its typed refusals, to the command that turns
 * them into text.
 */
#include <string>

#include <gtest/gtest.h>

#include "main/panel_url.h"
#include "main/window_commands.h"

namespace velto {
namespace {

constexpr const char* PANEL = "https://app.velto.ir/app/ko-sketch?standalone=1&sv=1.1.0.10";

// Matching is exact: a different case, a space at either end or another spelling gives no value
// instead of a nearest match.
TEST(WindowOps, OnlyTheSevenExactNames) {
  EXPECT_EQ(parse_window_op("size"), WindowOp::Size);
  EXPECT_EQ(parse_window_op("framed"), WindowOp::Framed);
  EXPECT_EQ(parse_window_op("frameless"), WindowOp::Frameless);
  EXPECT_EQ(parse_window_op("fullscreen"), WindowOp::Fullscreen);
  EXPECT_EQ(parse_window_op("close"), WindowOp::Close);
  EXPECT_EQ(parse_window_op("front"), WindowOp::Front);
  EXPECT_EQ(parse_window_op("maximize"), WindowOp::Maximize);
  for (const char* op :
       {"Size", "SIZE", "", "minimize", "close ", " front", "maximise", "full screen", "unmaximize"}) {
    EXPECT_FALSE(parse_window_op(op).has_value()) << op;
  }
}

TEST(WindowOps, UnknownOpTouchesNoWindow) {
  // A handle of no window: an unknown op must answer before any window operation.
  const webshell::Window none;
  for (const char* op : {"Close", "", "minimize"}) {
    const CommandResult r = velto_window_ctl(none, op, 100.0, std::nullopt);
    // ASSERT leaves the test here, so error() is read only from a failed result.
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error(), "velto_window_ctl: unknown op");
  }
}

// One requested size with the results of two functions that share defaults and upper limits but
// not minimums: 320 x 240 for a resize, 480 x 360 for a new window. A request of 400 x 300
// therefore stays as it is in the first and grows to 480 x 360 in the second.
struct SizeCase {
  // An absent dimension takes its default, while zero or a negative number is clamped to the
  // minimum. Each dimension is settled alone: a width of 1e308 with no height gives 7680 x 800.
  std::optional<double> w, h;
  double ctl_w, ctl_h;  // velto_window_ctl "size"
  double new_w, new_h;  // a new extra window
};

TEST(WindowSizes, DefaultsAndClamps) {
  const SizeCase cases[] = {
      {std::nullopt, std::nullopt, 1280, 800, 1280, 800},
      {100, 100, 320, 240, 480, 360},
      {10000, 9000, 7680, 4320, 7680, 4320},
      {1000.5, 600.25, 1000.5, 600.25, 1000.5, 600.25},
      {-5, -1e308, 320, 240, 480, 360},
      {400, 300, 400, 300, 480, 360},
      {1e308, std::nullopt, 7680, 800, 7680, 800},
      {0, 0, 320, 240, 480, 360},
  };
  for (const auto& c : cases) {
    const auto ctl = window_ctl_size(c.w, c.h);
    // Exact comparison of doubles works because results are either a limit, a default or the input
    // unchanged; 1000.5 and 600.25 are exact in binary.
    EXPECT_EQ(ctl.width, c.ctl_w);
    EXPECT_EQ(ctl.height, c.ctl_h);
    const auto fresh = new_window_size(c.w, c.h);
    EXPECT_EQ(fresh.width, c.new_w);
    EXPECT_EQ(fresh.height, c.new_h);
  }
}

// The limit counts kept characters, not input characters: "ab", 46 exclamation marks and 50 c's
// give "ab" and 46 c's. Filtering must come before cutting, or 10000 dots followed by "ok" would
// lose the "ok". When nothing is left, the default label is used.
TEST(WindowLabels, KeepsAllowedCharactersUpToFortyEight) {
  const std::string sixty(60, 'a');
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "velto-game"},
      {std::string(""), "velto-game"},
      {std::string("!@#$ %^&*()"), "velto-game"},
      {std::string("velto battle!"), "veltobattle"},
      {std::string("private-1_x"), "private-1_x"},
      {std::string("main"), "main"},
      {sixty, std::string(48, 'a')},
      {std::string(10000, '.') + "ok", "ok"},
      {std::string(10000, 'z'), std::string(48, 'z')},
      {std::string("ولتو-game"), "-game"},
      {std::string("a/../b\n\0c", 9), "abc"},
      {std::string("ab") + std::string(46, '!') + std::string(50, 'c'), "ab" + std::string(46, 'c')},
  };
  for (const auto& [label, cleaned] : cases) {
    EXPECT_EQ(clean_window_label(label), cleaned) << label.value_or("(none)");
  }
}

// Unlike a label, an empty title counts as given; only an absent one is replaced.
TEST(WindowTitles, AbsentGivesThePersianNameEmptyStaysEmpty) {
  EXPECT_EQ(default_window_title(std::nullopt), "ولتو");
  EXPECT_EQ(default_window_title(std::string("")), "");
  EXPECT_EQ(default_window_title(std::string("Game")), "Game");
}

struct AddressCase {
  const char* url;
  // No refusal means the address is accepted; on refused rows the normalised text is null and is
  // not read.
  std::optional<AddressRefusal> refusal;
  const char* normalised;  // when accepted
};

// Text that does not parse as an absolute address, such as a bare path or port 99999, is a bad
// address. One that parses but has another scheme or host is a foreign host, so plain http on the
// panel's own host lands there too. Accepted addresses come back in parsed form: outer spaces go,
// scheme and host become lower case, and the path keeps its case.
TEST(PanelAddress, HttpsOnThePanelHostOnly) {
  const AddressCase cases[] = {
      {"/app/other", AddressRefusal::BadAddress, nullptr},
      {"app/other", AddressRefusal::BadAddress, nullptr},
      {"", AddressRefusal::BadAddress, nullptr},
      {"https://", AddressRefusal::BadAddress, nullptr},
      {"https://app.velto.ir:99999/", AddressRefusal::BadAddress, nullptr},
      {"http://app.velto.ir/app/x", AddressRefusal::ForeignHost, nullptr},
      {"https://sub.app.velto.ir/app/x", AddressRefusal::ForeignHost, nullptr},
      {"https://velto.ir/", AddressRefusal::ForeignHost, nullptr},
      {"https://app.velto.ir.evil.example/", AddressRefusal::ForeignHost, nullptr},
      {"wss://app.velto.ir/", AddressRefusal::ForeignHost, nullptr},
      {"javascript:alert(1)", AddressRefusal::ForeignHost, nullptr},
      {"file:///etc/passwd", AddressRefusal::ForeignHost, nullptr},
      {"https://app.velto.ir/app/x?y=1#z", std::nullopt, "https://app.velto.ir/app/x?y=1#z"},
      {"https://app.velto.ir:8443/app/x", std::nullopt, "https://app.velto.ir:8443/app/x"},
      {"HTTPS://APP.VELTO.IR/App/X", std::nullopt, "https://app.velto.ir/App/X"},
      {"https://user:pw@app.velto.ir/", std::nullopt, "https://user:pw@app.velto.ir/"},
      {"  https://app.velto.ir/p  ", std::nullopt, "https://app.velto.ir/p"},
      {"https://app.velto.ir./", AddressRefusal::ForeignHost, nullptr},
  };
  for (const auto& c : cases) {
    // Names the failing address in every message of this round, including those from the ASSERT
    // lines.
    SCOPED_TRACE(c.url);
    const auto result = check_panel_address(PANEL, c.url);
    if (c.refusal) {
      ASSERT_TRUE(std::holds_alternative<AddressRefusal>(result));
      EXPECT_EQ(std::get<AddressRefusal>(result), *c.refusal);
    } else {
      ASSERT_TRUE(std::holds_alternative<webshell::url::Url>(result));
      EXPECT_EQ(std::get<webshell::url::Url>(result).href(), c.normalised);
    }
  }
}

TEST(PanelAddress, NoPanelAddressWhenThePanelDoesNotParse) {
  // The second address would be accepted against a valid panel, so the refusal can come only from
  // the first argument.
  const auto result = check_panel_address("not an address", "https://app.velto.ir/");
  ASSERT_TRUE(std::holds_alternative<AddressRefusal>(result));
  EXPECT_EQ(std::get<AddressRefusal>(result), AddressRefusal::NoPanelAddress);
}

TEST(PanelAddress, TheBuiltInPanelAcceptsItself) {
  const auto result = check_panel_address(PANEL_URL(), PANEL_URL());
  ASSERT_TRUE(std::holds_alternative<webshell::url::Url>(result));
  // Equality with the input also requires the built-in address to be written in normalised form
  // already; an upper-case host in it would fail here.
  EXPECT_EQ(std::get<webshell::url::Url>(result).href(), PANEL_URL());
}

TEST(OpenAppWindow, RefusesBadAndForeignAddressesWithBareTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"/app/ko-sketch", "bad address"},
      {"relative", "bad address"},
      {"http://app.velto.ir/app/ko-sketch", "foreign host refused"},
      {"https://evil.example/app/ko-sketch", "foreign host refused"},
  };
  for (const auto& [url, error] : cases) {
    const CommandResult r = velto_open_app_window(url);
    ASSERT_FALSE(r.is_ok()) << url;
    EXPECT_EQ(r.error(), error) << url;
  }
}

// The global is assigned before the bridge text, so the bridge can read it as soon as it runs.
TEST(ExtraWindowScript, PanelGlobalThenTheBridge) {
  EXPECT_EQ(extra_window_script(PANEL, "/*bridge*/\n"),
            std::string("window.__VT_PANEL_URL=\"") + PANEL + "\";\n/*bridge*/\n");
  // A quote and a backslash in the address must be escaped, or the quote would end the script's
  // string literal early. With an empty bridge just the assignment line remains.
  EXPECT_EQ(extra_window_script("https://a.b/\"\\", ""),
            "window.__VT_PANEL_URL=\"https://a.b/\\\"\\\\\";\n");
}

}  // namespace
}  // namespace velto
