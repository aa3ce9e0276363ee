/*
 * Checks the files that sign-in keeps on disk: where their folder lies, the signed-out marker and
 * the device lock. The folder follows from environment variables and a hash of HOME. The marker is
 * a decimal time in milliseconds that reads as 0 when unusable and grows with each write. The lock
 * is a file created in the folder: it is taken when free or stale, and otherwise retried with
 * pauses until a time-out gives Busy, while a folder or file that must not be used gives Io. Cases
 * work in temporary folders, and most waits run on a fake clock that moves only when the lock
 * pauses.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"
#include "velto/signin/device_lock.h"
#include "velto/signin/folder.h"
#include "velto/signin/marker.h"
#include "velto/signin/record.h"

using namespace std::chrono_literals;
using signin_test::path_exists;
using signin_test::read_file;
using signin_test::ScopedEnv;
using signin_test::set_mtime_offset;
using signin_test::TempDir;
using signin_test::write_file;
using velto::signin::acquire_device_lock;
using velto::signin::LockError;

namespace {

using Env = std::optional<std::string>;

// An Env without a value means the variable is unset, an empty string means set but empty; the
// table has both.
struct DirCase {
  const char* name;
  Env signin_dir, runtime_dir, tmpdir, home;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of raw
// bytes.
void PrintTo(const DirCase& c, std::ostream* os) { *os << c.name; }

class SigninDir : public ::testing::TestWithParam<DirCase> {};

TEST_P(SigninDir, FollowsTheEnvironment) {
  const DirCase& c = GetParam();
  // All four variables are given a state in every case, so the environment of the machine running
  // the test has no say.
  ScopedEnv env;
  env.set("VELTO_SIGNIN_DIR", c.signin_dir);
  env.set("XDG_RUNTIME_DIR", c.runtime_dir);
  env.set("TMPDIR", c.tmpdir);
  env.set("HOME", c.home);
  EXPECT_EQ(velto::signin::signin_dir(), c.expected);
}

// VELTO_SIGNIN_DIR wins and is used untouched, spaces included. Otherwise the base is
// XDG_RUNTIME_DIR, then TMPDIR, then /tmp, with an empty value skipped like an unset one and a
// trailing slash not doubled. The suffix is the hash of HOME: /root gives d5b83f0a under any base.
// An unset, empty or non-UTF-8 HOME gives 84222325, the hash of no bytes at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SigninDir,
    ::testing::Values(
        DirCase{"own_dir", "/srv/x/signin", "/run/user/1", "/var/tmp", "/home/user", "/srv/x/signin"},
        DirCase{"own_dir_raw", " /a b/ ", std::nullopt, std::nullopt, std::nullopt, " /a b/ "},
        DirCase{"own_dir_empty_ignored", "", "/run/user/1", std::nullopt, "/home/user",
                "/run/user/1/velto-signin-09ba673d"},
        DirCase{"home_unset_tmp", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                "/tmp/velto-signin-84222325"},
        DirCase{"home_user", std::nullopt, "/run/user/1000", "/var/tmp", "/home/user",
                "/run/user/1000/velto-signin-09ba673d"},
        DirCase{"root_in_tmpdir", std::nullopt, std::nullopt, "/var/tmp", "/root",
                "/var/tmp/velto-signin-d5b83f0a"},
        DirCase{"runtime_empty", std::nullopt, "", "/var/tmp/", "/root",
                "/var/tmp/velto-signin-d5b83f0a"},
        DirCase{"tmpdir_empty", std::nullopt, std::nullopt, "", "/root", "/tmp/velto-signin-d5b83f0a"},
        DirCase{"home_not_utf8", std::nullopt, std::nullopt, std::nullopt, "/home/\xff",
                "/tmp/velto-signin-84222325"},
        DirCase{"home_empty", std::nullopt, std::nullopt, std::nullopt, "",
                "/tmp/velto-signin-84222325"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fnv1a, MatchesThe32BitForm) {
  // Start 0x84222325; per byte: xor, then multiply by 0x1b3 modulo 2^32.
  for (const char* s : {"", "a", "/home/user", "/root", "\xff\x00z"}) {
    std::uint32_t h = 0x84222325u;
    // The cast matters for bytes such as 0xff: a signed char would widen to 0xffffffff and flip
    // the upper bits as well. The modulo comes from unsigned 32-bit overflow.
    for (const char* p = s; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x1b3u;
    EXPECT_EQ(velto::signin::fnv1a_low32(s), h) << s;
  }
}

// ---- the signed-out marker ----

struct MarkerCase {
  std::string content;
  // 0 is also the answer for content that is no valid number, so a reader cannot tell the two
  // apart.
  std::int64_t value;
};

// Contents hold control and non-UTF-8 bytes, so they are made printable for the test output.
void PrintTo(const MarkerCase& c, std::ostream* os) { *os << signin_test::printable(c.content); }

class MarkerReader : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerReader, ReadsASignedDecimalOrZero) {
  TempDir dir;
  write_file(dir / "signed-out-at", GetParam().content);
  EXPECT_EQ(velto::signin::read_signed_out_at(dir.path()), GetParam().value);
}

// White space around the number is dropped, Unicode spaces included: C2 A0 and E3 80 80 are a
// no-break and an ideographic space. That literal is split because \xA0 would otherwise swallow
// the 7. One above INT64_MAX gives 0 and is not clamped. The NUL case needs its explicit length of
// 2. The 5000 spaces give 0 although trimming alone would leave a 3.
INSTANTIATE_TEST_SUITE_P(
    Contents, MarkerReader,
    ::testing::Values(MarkerCase{"  42  \n", 42}, MarkerCase{"+5", 5}, MarkerCase{"-5", -5},
                      MarkerCase{"12a", 0}, MarkerCase{"", 0}, MarkerCase{"+", 0}, MarkerCase{"-", 0},
                      MarkerCase{"1 2", 0},
                      MarkerCase{"\xC2\xA0"
                                 "7\xE3\x80\x80",
                                 7},
                      MarkerCase{"9223372036854775807", INT64_MAX}, MarkerCase{"9223372036854775808", 0},
                      MarkerCase{"-9223372036854775808", INT64_MIN}, MarkerCase{"4\xff", 0},
                      MarkerCase{std::string("4\0", 2), 0}, MarkerCase{"0x10", 0},
                      MarkerCase{std::string(5000, ' ') + "3", 0}, MarkerCase{"\x01\x02garbage\n", 0}));

TEST(MarkerReader, MissingFolderFileOrLinksReadAsZero) {
  TempDir dir;
  EXPECT_EQ(velto::signin::read_signed_out_at(dir / "absent"), 0);
  // The folder is there but holds no marker yet.
  EXPECT_EQ(velto::signin::read_signed_out_at(dir.path()), 0);
  // A folder in the marker's place can be opened for reading but has no content to read.
  ASSERT_EQ(::mkdir((dir / "signed-out-at").c_str(), 0700), 0);
  EXPECT_EQ(velto::signin::read_signed_out_at(dir.path()), 0);

  // A link in place of the marker, or of the folder, is not followed.
  TempDir other;
  write_file(other / "signed-out-at", "99\n");
  TempDir linked;
  ASSERT_EQ(::symlink((other / "signed-out-at").c_str(), (linked / "signed-out-at").c_str()), 0);
  EXPECT_EQ(velto::signin::read_signed_out_at(linked.path()), 0);
  ASSERT_EQ(::symlink(other.path().c_str(), (linked / "folder").c_str()), 0);
  EXPECT_EQ(velto::signin::read_signed_out_at(linked / "folder"), 0);
  // The same marker read directly gives 99, so the zeros above come from the links and not from
  // the content.
  EXPECT_EQ(velto::signin::read_signed_out_at(other.path()), 99);
}

TEST(MarkerReader, AFifoDoesNotStallTheReader) {
  TempDir dir;
  // A plain blocking open of a FIFO for reading waits until somebody opens it for writing, and
  // nobody does here; such a reader would hang this test.
  ASSERT_EQ(::mkfifo((dir / "signed-out-at").c_str(), 0600), 0);
  EXPECT_EQ(velto::signin::read_signed_out_at(dir.path()), 0);
}

TEST(MarkerWriter, WritesTheClockThenGrowsStrictly) {
  TempDir dir;
  const std::string folder = dir / "a/b/signin";  // made with its parents
  const auto before = velto::signin::now_millis();
  velto::signin::write_signed_out_at(folder);
  const std::string text = read_file(folder + "/signed-out-at");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::int64_t first = velto::signin::read_signed_out_at(folder);
  EXPECT_GE(first, before);
  EXPECT_LE(first, velto::signin::now_millis());
  std::int64_t last = first;
  for (int i = 0; i < 20; ++i) {  // faster than the clock's millisecond
    velto::signin::write_signed_out_at(folder);
    const std::int64_t now = velto::signin::read_signed_out_at(folder);
    // Several of these writes can fall into one millisecond, where the clock alone would repeat a
    // value; the writer then has to go past the stored one.
    EXPECT_GT(now, last);
    last = now;
  }
}

TEST(MarkerWriter, AValueAheadOfTheClockGrowsByOne) {
  TempDir dir;
  // Nearly three hours ahead, so the clock cannot catch up during the test and the result must be
  // exactly the stored value plus one.
  const std::int64_t ahead = velto::signin::now_millis() + 10'000'000;
  write_file(dir / "signed-out-at", std::to_string(ahead) + "\n");
  velto::signin::write_signed_out_at(dir.path());
  EXPECT_EQ(read_file(dir / "signed-out-at"), std::to_string(ahead + 1) + "\n");
}

TEST(MarkerWriter, GarbageIsReplaced) {
  TempDir dir;
  write_file(dir / "signed-out-at", std::string(3000, 'x'));
  velto::signin::write_signed_out_at(dir.path());
  // A floor far below any current time in milliseconds since 1970; leftover garbage would read as
  // 0.
  EXPECT_GT(velto::signin::read_signed_out_at(dir.path()), 1'600'000'000'000);
}

TEST(MarkerWriter, DoesNotWriteThroughLinks) {
  TempDir dir, target;
  // The first half puts a link in place of the marker file, the second in place of its folder.
  // Neither may change anything at the far end.
  write_file(target / "victim", "keep");
  ASSERT_EQ(::symlink((target / "victim").c_str(), (dir / "signed-out-at").c_str()), 0);
  velto::signin::write_signed_out_at(dir.path());
  EXPECT_EQ(read_file(target / "victim"), "keep");
  ASSERT_EQ(::symlink(target.path().c_str(), (dir / "linked").c_str()), 0);
  velto::signin::write_signed_out_at(dir / "linked");
  EXPECT_FALSE(path_exists(target / "signed-out-at"));
}

// ---- the device lock ----

constexpr auto kShort = 300ms;

// Rounds down to whole milliseconds, so a result of at least 300 means that the full 300 ms have
// passed.
std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
}

TEST(DeviceLock, TakesWritesPidAndReleasesOnce) {
  TempDir dir;
  const std::string folder = dir / "new/signin";
  auto lock = acquire_device_lock(folder, kShort);
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_TRUE(lock.value().held());
  EXPECT_EQ(lock.value().path(), folder + "/device.lock");
  EXPECT_EQ(read_file(folder + "/device.lock"), std::to_string(::getpid()) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits. The folder did not exist before, so this is the mode the
  // lock gave it: open to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Held: a second taker waits and reports busy.
  auto second = acquire_device_lock(folder, kShort);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, LockError::Kind::Busy);

  velto::signin::release_device_lock(lock.value());
  EXPECT_FALSE(lock.value().held());
  EXPECT_FALSE(path_exists(folder + "/device.lock"));
  // Someone else takes it now; a second release of the first lock must not remove theirs.
  auto third = acquire_device_lock(folder, kShort);
  ASSERT_TRUE(third);
  // The first lock's path now names the third lock's file. A release that went by path, without
  // regard to held(), would delete it.
  velto::signin::release_device_lock(lock.value());
  EXPECT_TRUE(path_exists(folder + "/device.lock"));
}

TEST(DeviceLock, DroppingTheLockReleasesIt) {
  TempDir dir;
  {
    // The lock lives only in this block, so its destructor has run by the check below.
    auto lock = acquire_device_lock(dir.path(), kShort);
    ASSERT_TRUE(lock);
  }
  EXPECT_FALSE(path_exists(dir / "device.lock"));
}

// Clocks of the test's own for the wait: time moves only when the wait pauses, so a case checks
// what the lock decides and after how many pauses, whatever the machine's speed.
class TestLockClock {
 public:
  // The three functions give the steady time, the wall time and the pause. They capture this, so
  // the object must outlive the LockClock it hands out.
  velto::signin::LockClock clock() {
    return {[this] {
              // A wait that never pauses would look at a clock that never moves: end it at once.
              if (++looks_ > 100000) return steady_ + 1h;
              return steady_;
            },
            [this] { return wall_; },
            [this](std::chrono::milliseconds d) {
              pauses.push_back(d);
              // Both clocks move together: the steady one uses up the time-out while the wall one
              // ages the lock file.
              steady_ += d;
              wall_ += d;
            }};
  }
  // The wall clock when the wait starts.
  std::chrono::system_clock::time_point wall_start() const { return kWallStart; }
  // The steady clock starts at its epoch, so its distance from there is the sum of the pauses.
  std::chrono::milliseconds waited() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady_.time_since_epoch());
  }

  std::vector<std::chrono::milliseconds> pauses;

 private:
  // Fixed, so the file ages do not depend on when the test runs.
  static constexpr std::chrono::system_clock::time_point kWallStart{
      std::chrono::seconds(1'900'000'000) + std::chrono::nanoseconds(123'456'789)};
  std::chrono::steady_clock::time_point steady_{};
  std::chrono::system_clock::time_point wall_ = kWallStart;
  int looks_ = 0;
};

struct WaitCase {
  const char* name;
  std::chrono::nanoseconds age;  // the lock file's age when the wait starts; negative: from the future
  std::chrono::milliseconds timeout;
  bool taken;
  std::size_t pauses;  // each one kLockRetryPause
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class DeviceLockWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(DeviceLockWait, TakesOrGivesBusy) {
  const WaitCase& c = GetParam();
  // The pause counts in the table are worked out from these two values; changing either means
  // working them out again.
  static_assert(velto::signin::kLockRetryPause == 40ms && velto::signin::kLockStaleAfter == 20s);
  TempDir dir;
  TestLockClock clock;
  // Not a pid, so age alone must decide. It also shows afterwards whether the file was replaced or
  // left alone.
  write_file(dir / "device.lock", "garbage");
  // A positive age puts the file's time before the start of the wait, a negative one after it. The
  // case of 20 s and 1 ns needs the time set to the nanosecond.
  signin_test::set_mtime(dir / "device.lock",
                         clock.wall_start() -
                             std::chrono::duration_cast<std::chrono::system_clock::duration>(c.age));
  auto lock = acquire_device_lock(dir.path(), c.timeout, clock.clock());
  // Compares each pause and not just the sum, so a last pause cut down to the time left would
  // fail.
  EXPECT_EQ(clock.pauses, std::vector(c.pauses, velto::signin::kLockRetryPause));
  EXPECT_EQ(clock.waited(), c.pauses * velto::signin::kLockRetryPause);
  if (c.taken) {
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(::getpid()) + "\n");
  } else {
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
    EXPECT_EQ(read_file(dir / "device.lock"), "garbage") << "another holder's file stays";
  }
}

// An attempt comes before each pause. At 19 s, 25 pauses of 40 ms reach exactly 20 s, which is not
// stale yet, and the 26th reaches 20.04 s. A 3 s time-out takes 75 pauses, and a file 15 s old is
// then only 18 s old. A 300 ms time-out lies between 7 pauses (280 ms) and 8 (320 ms), so it ends
// after the 8th.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceLockWait,
    ::testing::Values(
        // A stale file is taken at once, without a pause.
        WaitCase{"stale_file_taken_at_once", 21s, velto::signin::kLockTimeout, true, 0},
        WaitCase{"just_over_twenty_seconds_is_stale", 20s + 1ns, velto::signin::kLockTimeout, true, 0},
        // Staleness is judged at every attempt: exactly 20 s is not stale yet, 20.04 s is.
        WaitCase{"exactly_twenty_seconds_is_stale_one_pause_later", 20s, velto::signin::kLockTimeout,
                 true, 1},
        WaitCase{"turns_stale_while_waiting", 19s, velto::signin::kLockTimeout, true, 26},
        // A fresh file gives busy once the time-out is over (3 s, still fresh then).
        WaitCase{"fresh_file_gives_busy_after_the_time_out", 15s, velto::signin::kLockTimeout, false,
                 75},
        WaitCase{"short_time_out_ends_at_the_next_pause", 15s, kShort, false, 8},
        // A time in the future (clock skew) is never stale.
        WaitCase{"file_from_the_future_is_never_stale", -3600s, velto::signin::kLockTimeout, false, 75}),
    [](const ::testing::TestParamInfo<WaitCase>& i) { return std::string(i.param.name); });

TEST(DeviceLock, ALockFileThatIsAFolderIsNeverTaken) {
  TempDir dir;
  // Removing a file does not work on a folder, so the stale entry stays in the way and every
  // attempt fails.
  ASSERT_EQ(::mkdir((dir / "device.lock").c_str(), 0700), 0);
  set_mtime_offset(dir / "device.lock", -60s);  // stale, but it cannot be removed
  {
    // On the system's clocks: the wait really sleeps out the time-out, it does not spin out at once.
    const auto start = std::chrono::steady_clock::now();
    auto lock = acquire_device_lock(dir.path(), kShort);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
    EXPECT_GE(since(start), kShort);
  }
  {
    // On the test's clocks: a pause between every two attempts.
    TestLockClock clock;
    auto lock = acquire_device_lock(dir.path(), kShort, clock.clock());
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
    EXPECT_EQ(clock.pauses, std::vector(8, velto::signin::kLockRetryPause));
  }
  EXPECT_TRUE(path_exists(dir / "device.lock"));
}

TEST(DeviceLock, LinksAndUnmakeableFoldersAreIoFailures) {
  TempDir dir, elsewhere;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (dir / "linked").c_str()), 0);
  auto via_link = acquire_device_lock(dir / "linked", kShort);
  ASSERT_FALSE(via_link);
  EXPECT_EQ(via_link.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(path_exists(elsewhere / "device.lock"));

  // The link's target x does not exist. Creating the lock through the link would make it, which
  // the check for x below would show.
  ASSERT_EQ(::symlink((elsewhere / "x").c_str(), (elsewhere / "device.lock").c_str()), 0);
  auto link_file = acquire_device_lock(elsewhere.path(), kShort);
  ASSERT_FALSE(link_file);
  EXPECT_EQ(link_file.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(path_exists(elsewhere / "x"));

  write_file(dir / "plain", "");
  // The parent is a plain file, so the folder cannot be made.
  auto under_file = acquire_device_lock(dir / "plain/signin", kShort);
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(under_file.error().message.empty());
}

TEST(DeviceLock, AFolderOfAnotherUserIsRefused) {
  // Only root may change a file's owner to another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TempDir dir;
  const std::string folder = dir / "theirs";
  // Open to everybody, and root may write there anyway, so permissions cannot be what stops the
  // lock: the owner has to be checked.
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto lock = acquire_device_lock(folder, kShort);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(path_exists(folder + "/device.lock"));

  // And a lock file of another user in our own folder.
  write_file(dir / "device.lock", "");
  ASSERT_EQ(::chown((dir / "device.lock").c_str(), 65534, 65534), 0);
  // Old enough to be taken over if age alone counted. The other owner makes it Io instead, and the
  // file stays.
  set_mtime_offset(dir / "device.lock", -60s);
  auto foreign_file = acquire_device_lock(dir.path(), kShort);
  ASSERT_FALSE(foreign_file);
  EXPECT_EQ(foreign_file.error().kind, LockError::Kind::Io);
  EXPECT_TRUE(path_exists(dir / "device.lock"));
}

}  // namespace
