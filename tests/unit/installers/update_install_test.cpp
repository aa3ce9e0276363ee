#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_env.h"
#include "torvan/update_install.h"

namespace velto {
namespace {

std::string b64(const std::string& raw) {
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(raw.data()),
                                static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

struct PercentCase {
  std::uint64_t received, total;
  std::int32_t percent;
};

TEST(UpdatePercent, Table) {
  const std::vector<PercentCase> cases = {
      {0, 0, -1}, {12345, 0, -1},   {0, 10, 0},  {1, 8, 13},           {3, 8, 38},        {1, 3, 33},
      {2, 3, 67}, {999, 1000, 100}, {5, 4, 100}, {UINT64_MAX, 1, 100}, {1, UINT64_MAX, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(update_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  }
}

TEST(UpdateProgressText, KeysInTheirFixedOrder) {
  EXPECT_EQ(update_progress_text(make_update_progress(3, 8)),
            R"({"received":3,"total":8,"percent":38})");
  EXPECT_EQ(update_progress_text(make_update_progress(7, 0)),
            R"({"received":7,"total":0,"percent":-1})");
  EXPECT_EQ(update_progress_text(make_update_progress(UINT64_MAX, UINT64_MAX)),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

class UpdateInstall : public test::InstallerEnv {
 protected:
  UpdateSlot slot;
  int started = 0;
  std::function<void()> after_start = [this] { ++started; };

  std::string download(const std::string& name, const std::string& content,
                       std::optional<std::uint64_t> total) {
    auto b = velto_update_begin(slot, name, total);
    EXPECT_TRUE(b.is_ok());
    if (!content.empty()) {
      EXPECT_TRUE(append_update_chunk(slot, b64(content), nullptr).is_ok());
    }
    return b.value().get<std::string>();
  }
  CommandResult install() { return start_update_installer(slot, after_start); }
  void expect_failure(const std::string& text) {
    auto r = install();
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error(), text);
    EXPECT_EQ(started, 0);
  }
  // An installer that records how it was run, where its output went, and what it was.
  std::string installer(const std::string& name) {
    return test::recording_script(record, name, 0,
                                  "out=$(readlink /proc/$$/fd/1); echo \"$out\" >> '" + record +
                                      "'\n"
                                      "echo \"$0\" >> '" +
                                      record + "'");
  }
};

TEST_F(UpdateInstall, NothingPending) { expect_failure("no download in progress"); }

TEST_F(UpdateInstall, EmptyDownloadIsIncomplete) {
  download("a.deb", "", std::nullopt);
  expect_failure("incomplete download");
}

TEST_F(UpdateInstall, WrongTotalIsASizeMismatchUntilTheLastByteCame) {
  stand_in("xdg-open");
  const std::string path = download("pkg.deb", std::string(999, 'x'), 1000);
  expect_failure("size mismatch");
  ASSERT_TRUE(append_update_chunk(slot, b64("y"), nullptr).is_ok());
  auto r = install();
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(r.value(), path);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(records(1), std::vector<std::string>{"xdg-open|" + path});
  // The update download stays pending and on disk.
  EXPECT_TRUE(test::exists(path));
  EXPECT_TRUE(slot.pending.has_value());
}

TEST_F(UpdateInstall, FileGoneOrGrownIsIncomplete) {
  const std::string path = download("pkg.deb", "abc", std::nullopt);
  {
    std::ofstream grow(path, std::ios::app);
    grow << "more";
  }
  expect_failure("incomplete download");
  ASSERT_EQ(::unlink(path.c_str()), 0);
  expect_failure("incomplete download");
  EXPECT_TRUE(slot.pending.has_value());
}

TEST_F(UpdateInstall, WindowsInstallerRunsItselfWithItsFlags) {
  const std::string path = download("Setup.MSI", installer("msi"), std::nullopt);
  // Downloads are not executable: the start fails, nothing else happens, and it can be retried.
  expect_failure("Failed to start installer: Permission denied (os error 13)");
  ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
  auto r = install();
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(started, 1);
  const auto lines = records(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "msi|/S|/UPDATE|/R");
  EXPECT_EQ(lines[1], "/dev/null");
  // Run from the descriptor that was checked, not looked up again by its name.
  EXPECT_EQ(lines[2].rfind("/dev/fd/", 0), 0u) << lines[2];
}

TEST_F(UpdateInstall, AppImageIsMadeExecutableAndRunsWithoutArguments) {
  const std::string path = download("App.AppImage", installer("appimage"), std::nullopt);
  auto r = install();
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(test::mode_of(path), 0755);
  const auto lines = records(3);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "appimage");
  EXPECT_EQ(lines[1], "/dev/null");
}

TEST_F(UpdateInstall, MissingOpenerIsAFailedStart) {
  ::setenv("PATH", bin.c_str(), 1);  // nothing named xdg-open there
  download("pkg.deb", "abc", std::nullopt);
  expect_failure("Failed to start installer: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velto
