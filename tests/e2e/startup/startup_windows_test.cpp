// The two windows at start: the splash on top while the panel loads hidden, the hand-over
// when the page reports ready or the watchdog gives up, and the end when the last window goes.
#include "startup_fixture.h"

namespace velto::test {
namespace {

const std::regex kSplashLine(R"(^splash: closed after (\d+) ms \((page ready|timeout)\)$)");

struct SplashLine {
  long ms = 0;
  std::string reason;
};

std::optional<SplashLine> wait_splash_line(Process& p, std::chrono::milliseconds timeout) {
  auto line = p.wait_for_line(kSplashLine, timeout, Stream::err);
  if (!line) return std::nullopt;
  std::smatch m;
  std::regex_search(line->text, m, kSplashLine);
  return SplashLine{std::stol(m[1].str()), m[2].str()};
}

// Checks the splash window while it is up; gives its id.
std::optional<WindowId> check_splash(const Process& p, const std::string& title) {
  auto splash = StartupTest::wait_window(p, StartupTest::is_splash);
  EXPECT_TRUE(splash) << p.describe();
  if (!splash) return std::nullopt;
  // The window manager applies the requested state a moment after mapping.
  bool settled = wait_until(
      [&] {
        auto now = window_info(splash->id);
        if (!now) return false;
        splash = now;
        return now->has_state("ABOVE") && now->has_state("SKIP_TASKBAR") &&
               now->has_state("SKIP_PAGER") && !now->frame_extents.empty();
      },
      10s);
  EXPECT_TRUE(settled) << splash->describe();
  EXPECT_TRUE(splash->undecorated()) << splash->describe();
  EXPECT_EQ(splash->name, title);
  EXPECT_FALSE(splash->has_state("MAXIMIZED_VERT"));
  auto screen = screen_size();
  EXPECT_TRUE(screen);
  if (screen) {
    EXPECT_NEAR(splash->x, (screen->width - 640) / 2, 2) << splash->describe();
    EXPECT_NEAR(splash->y, (screen->height - 400) / 2, 2) << splash->describe();
  }
  // The splash page paints its green ground (not the black of the window behind it).
  std::optional<Rgb> px;
  EXPECT_TRUE(wait_until(
      [&] {
        px = window_pixel(splash->id, 20, 380);
        return px && px->g > px->r + 20 && px->g > px->b + 20;
      },
      15s))
      << "splash pixel "
      << (px ? std::to_string(px->r) + "," + std::to_string(px->g) + "," + std::to_string(px->b)
             : "none");
  return splash->id;
}

// Checks the main window once it is shown; gives its id.
std::optional<WindowId> check_main_shown(const Process& p, const std::string& title) {
  std::optional<WindowInfo> main;
  bool shown = wait_until(
      [&] {
        for (auto& w : viewable_windows_of_pid(p.pid()))
          if (w.has_state("MAXIMIZED_VERT") && w.has_state("MAXIMIZED_HORZ")) main = w;
        return main.has_value();
      },
      15s);
  EXPECT_TRUE(shown) << p.describe();
  if (!main) return std::nullopt;
  EXPECT_EQ(main->name, title);
  EXPECT_FALSE(main->undecorated()) << main->describe();
  EXPECT_FALSE(main->has_state("ABOVE"));
  EXPECT_FALSE(main->has_state("SKIP_TASKBAR"));
  auto screen = screen_size();
  if (screen) {
    EXPECT_GT(main->width, screen->width * 9 / 10) << main->describe();
  }
  return main->id;
}

TEST_F(StartupTest, SplashOnTopThenTheMainWindowWhenThePageIsReady) {
  // With the shared sign-in as it comes (on, and no sign-in stored).
  auto p = start({}, {{"LANG", "C.UTF-8"}, {"VELTO_SHARED_SIGNIN", std::nullopt}});
  auto globals = wait_report("globals");
  ASSERT_TRUE(globals) << p->describe();

  auto splash = check_splash(*p, kEnglishTitle);
  ASSERT_TRUE(splash);
  // The panel has loaded in the main window, which stays hidden: the splash is all there is.
  auto viewable = viewable_windows_of_pid(p->pid());
  ASSERT_EQ(viewable.size(), 1u) << p->describe();
  EXPECT_EQ(viewable[0].id, *splash);

  release_ready();
  auto ready = wait_report("ready");
  ASSERT_TRUE(ready) << p->describe();
  EXPECT_EQ(ready->data["ok"], true) << ready->data.dump();

  auto line = wait_splash_line(*p, 15s);
  ASSERT_TRUE(line) << p->describe();
  EXPECT_EQ(line->reason, "page ready");
  EXPECT_GE(line->ms, 1500);
  EXPECT_LT(line->ms, 30000);

  auto main = check_main_shown(*p, kEnglishTitle);
  ASSERT_TRUE(main);
  EXPECT_TRUE(wait_until([&] { return active_window() == main; }, 10s))
      << "the main window gets the focus";
  EXPECT_TRUE(wait_until(
      [&] {
        auto s = window_info(*splash);
        return !s || !s->viewable;
      },
      10s))
      << "the splash goes";
  EXPECT_EQ(viewable_windows_of_pid(p->pid()).size(), 1u);

  // The splash going does not end the program; the last window closing does, with 0.
  EXPECT_FALSE(p->wait_exit(500ms)) << p->describe();
  ASSERT_TRUE(request_close(*main));
  auto status = p->wait_exit(20s);
  ASSERT_TRUE(status) << p->describe();
  EXPECT_TRUE(status->success()) << status->describe();
  EXPECT_EQ(join(own_error_lines(*p)),
            "  splash: closed after " + std::to_string(line->ms) + " ms (page ready)\n");
}

TEST_F(StartupTest, TheWatchdogShowsTheMainWindowAfterThirtySeconds) {
  auto p = start({}, {{"LANG", "fa_IR.UTF-8"}});
  ASSERT_TRUE(wait_report("globals")) << p->describe();
  auto splash = check_splash(*p, kPersianTitle);
  ASSERT_TRUE(splash);
  EXPECT_EQ(viewable_windows_of_pid(p->pid()).size(), 1u) << "the main window waits hidden";

  auto line = wait_splash_line(*p, 60s);
  ASSERT_TRUE(line) << p->describe();
  EXPECT_EQ(line->reason, "timeout");
  EXPECT_GE(line->ms, 30000);

  auto main = check_main_shown(*p, kPersianTitle);
  ASSERT_TRUE(main);
  EXPECT_TRUE(wait_until(
      [&] {
        auto s = window_info(*splash);
        return !s || !s->viewable;
      },
      10s));
  EXPECT_TRUE(p->running());
}

}  // namespace
}  // namespace velto::test
