// The watch's memory of the last marker and its check, without a window: a window that no
// longer answers ends the watch, and a marker is acted on once.
#include <future>
#include <thread>
#include <vector>

#include "signin/signin_log.h"
#include "signin_app_fixture.h"

namespace signin_app_test {
namespace {

namespace si = velto::signin;

const std::string kLine =
    "[velto-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

class Watch : public SigninAppTest {};

// Noting a marker never moves the memory back.
TEST_F(Watch, NoteNeverBack) {
  si::note_signed_out_at(500);
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), 500);
  si::note_signed_out_at(0);  // an unreadable marker
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), 500);
  si::note_signed_out_at(-7);
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), 500);
  si::note_signed_out_at(501);
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), 501);
}

// Only one of many looks at the same new marker acts.
TEST_F(Watch, OneLookActs) {
  si::LAST_SIGNED_OUT_AT = 10;
  std::atomic<int> acted{0};
  std::vector<std::thread> looks;
  for (int i = 0; i < 16; ++i)
    looks.emplace_back([&] { acted += si::advance_signed_out_at(11) ? 1 : 0; });
  for (auto& t : looks) t.join();
  EXPECT_EQ(acted.load(), 1);
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), 11);
  EXPECT_FALSE(si::advance_signed_out_at(11));
  EXPECT_FALSE(si::advance_signed_out_at(3));
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), 11);
}

// A newer marker is acted on once; a gone window ends the watch.
TEST_F(Watch, ActsOnce) {
  const webshell::Window gone{};
  const std::string start = "https://app.velto.localhost/app/ko-sketch";
  {
    StderrCapture err;
    EXPECT_FALSE(si::check_signed_out_elsewhere(gone, start)) << "no marker, and no window that answers";
    err.restore();
    EXPECT_EQ(err.signin_lines(), "");
  }
  write_marker(2000);
  {
    StderrCapture err;
    EXPECT_FALSE(si::check_signed_out_elsewhere(gone, start));
    EXPECT_FALSE(si::check_signed_out_elsewhere(gone, start));
    err.restore();
    EXPECT_EQ(err.signin_lines(), kLine) << "the second look at the same marker does nothing";
  }
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), 2000);
  write_marker(1999);
  {
    StderrCapture err;
    EXPECT_FALSE(si::check_signed_out_elsewhere(gone, "not an address"));
    err.restore();
    EXPECT_EQ(err.signin_lines(), "") << "a lower marker is not a new sign-out";
  }
  EXPECT_EQ(si::LAST_SIGNED_OUT_AT.load(), 2000);
}

// The watcher ends by itself once the window is gone, after one pause of the watch interval.
TEST_F(Watch, WatcherEnds) {
  // With a handle that never answers, the first look ends the thread.
  auto ended = std::make_shared<std::promise<
      std::vector<std::chrono::milliseconds>>>();  // shared: a watcher left running outlives the test
  auto ends = ended->get_future();
  std::thread watcher([ended] {
    std::vector<std::chrono::milliseconds> pauses;
    si::signout_watcher(si::SignoutWatch{webshell::Window{}, "https://x.localhost/"}, si::kWatchInterval,
                        [&pauses](std::chrono::milliseconds d) { pauses.push_back(d); });
    ended->set_value(std::move(pauses));
  });
  // A watcher that goes on looking fails the test instead of hanging it.
  if (ends.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    watcher.detach();
    FAIL() << "the watcher did not end";
  }
  watcher.join();
  EXPECT_EQ(ends.get(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1500)})
      << "one pause of 1.5 s before its first look";
}

TEST(SigninLog, Line) { EXPECT_EQ(si::signin_log_line("start: off"), "[velto-signin] start: off\n"); }

}  // namespace
}  // namespace signin_app_test
