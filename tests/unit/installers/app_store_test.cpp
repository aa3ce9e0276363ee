#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_env.h"
#include "torvan/app_store.h"

namespace velto {
namespace {

using test::exists;
using test::read_file;

// The job runs at once on the calling thread; the pool runner is tested separately.
CommandResult run_here(std::string_view, std::function<CommandResult()> job) { return job(); }

struct ListingCase {
  std::string entry;
  bool listed;
  std::string name, version;
};

TEST(InstalledAppRules, NameAndVersionTable) {
  const std::vector<ListingCase> cases = {
      {"Velto-Chat-1.4.2-x86_64.AppImage", true, "Velto-Chat-1.4.2-x86_64", "1.4.2"},
      {"Velto-Chat.AppImage", true, "Velto-Chat", ""},
      {"Game2.AppImage", true, "Game2", "2"},
      {"tool-build-10.0.1.AppImage", true, "tool-build-10.0.1", "10.0.1"},
      {"x-.5.AppImage", true, "x-.5", ""},
      {"Foo.APPIMAGE", true, "Foo.APPIMAGE", ""},
      {"A.AppImage.AppImage", true, "A", ""},
      {"v2..3-beta.AppImage", true, "v2..3-beta", "2..3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installed_app_name(c.entry), c.name) << c.entry;
    EXPECT_EQ(installed_app_version(c.entry), c.version) << c.entry;
  }
}

class AppStore : public test::InstallerEnv {
 protected:
  TorvanSlot slot;
  std::string apps() const { return home + "/Applications"; }

  std::string download(const std::string& name, const std::string& content,
                       std::optional<std::uint64_t> total = std::nullopt) {
    auto b = velto_torvan_begin(slot, name, total);
    EXPECT_TRUE(b.is_ok());
    const std::string path = b.value().get<std::string>();
    test::write_file(path, content);
    std::lock_guard lock(slot.mutex);
    slot.pending->received = content.size();
    return path;
  }
  CommandResult install(std::optional<std::string> kind = std::nullopt) {
    return velto_torvan_install(slot, std::move(kind), run_here);
  }
  void expect_failure(const CommandResult& r, const std::string& text) {
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error(), text);
    EXPECT_FALSE(slot.pending.has_value());
  }
};

TEST_F(AppStore, NothingPending) {
  expect_failure(install(), "no download in progress");
  download("a.AppImage", "x");
  ASSERT_TRUE(velto_torvan_cancel(slot).is_ok());
  expect_failure(install(), "no download in progress");
}

TEST_F(AppStore, FailedSizeCheckDeletesTheDownload) {
  struct Case {
    std::string content;
    std::uint64_t received;
    std::optional<std::uint64_t> total;
  };
  for (const auto& c :
       std::vector<Case>{{"", 0, std::nullopt}, {"abc", 2, std::nullopt}, {"abc", 3, 4}}) {
    const std::string path = download("a.AppImage", c.content, c.total);
    slot.pending->received = c.received;
    expect_failure(install(), "incomplete download");
    EXPECT_FALSE(exists(path));
  }
}

TEST_F(AppStore, AppImageIsCopiedIntoApplicationsCreatedOnFirstUse) {
  ASSERT_FALSE(exists(apps()));
  const std::string path = download("Velto-Chat-1.4.2.AppImage", "ELF-ish");
  auto r = install();
  ASSERT_TRUE(r.is_ok()) << r.error();
  const std::string dest = apps() + "/Velto-Chat-1.4.2.AppImage";
  EXPECT_EQ(r.value().dump(), nlohmann::json({{"exit", 0}, {"path", dest}}).dump());
  EXPECT_EQ(read_file(dest), "ELF-ish");
  EXPECT_EQ(test::mode_of(dest), 0755);
  EXPECT_FALSE(exists(path));
  // Nothing else is left in the folder (no temporary copy).
  auto listed = velto_torvan_installed(run_here);
  ASSERT_TRUE(listed.is_ok());
  EXPECT_EQ(listed.value().size(), 1u);
}

TEST_F(AppStore, KindAppImageTurnsAnyDownloadIntoAnAppImage) {
  download("Setup.exe", "MZ");
  auto r = install("AppImage");
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(r.value()["exit"], 0);
  EXPECT_EQ(r.value()["path"], apps() + "/Setup.exe");
  EXPECT_EQ(test::mode_of(apps() + "/Setup.exe"), 0755);
}

TEST_F(AppStore, ReinstallReplacesTheProgramInPlace) {
  download("Tool.AppImage", "old");
  ASSERT_TRUE(install().is_ok());
  download("Tool.AppImage", "new version");
  ASSERT_TRUE(install().is_ok());
  EXPECT_EQ(read_file(apps() + "/Tool.AppImage"), "new version");
}

TEST_F(AppStore, UnknownKindLeavesTheFileInItsFolder) {
  const std::string path = download("setup.msi", "x");
  expect_failure(install(), "unknown package kind");
  EXPECT_TRUE(exists(path));
}

TEST_F(AppStore, NoHomeLeavesTheFileAndListsNothing) {
  ::unsetenv("HOME");
  const std::string path = download("a.AppImage", "x");
  expect_failure(install(), "no home");
  EXPECT_TRUE(exists(path));
  auto listed = velto_torvan_installed(run_here);
  ASSERT_TRUE(listed.is_ok());
  EXPECT_EQ(listed.value(), nlohmann::json::array());
  ::setenv("HOME", "\xff\xfe", 1);
  EXPECT_EQ(velto_torvan_installed(run_here).value(), nlohmann::json::array());
}

TEST_F(AppStore, ApplicationsFolderThatCannotBeMadeIsAnIoError) {
  test::write_file(apps(), "a file where the folder should be");
  const std::string path = download("a.AppImage", "x");
  expect_failure(install(), "File exists (os error 17)");
  EXPECT_TRUE(exists(path));
}

TEST_F(AppStore, PackageGoesThroughThePrivilegePromptWhateverItsExitCode) {
  for (int code : {0, 100}) {
    std::remove(record.c_str());
    stand_in("pkexec", code);
    const std::string path = download("tool.deb", "!<arch>");
    auto r = install();
    ASSERT_TRUE(r.is_ok()) << r.error();
    EXPECT_EQ(r.value().dump(), nlohmann::json({{"exit", code}}).dump());
    EXPECT_EQ(records(), std::vector<std::string>{"pkexec|apt-get|install|-y|" + path});
    EXPECT_FALSE(exists(path));
  }
}

TEST_F(AppStore, PackageToolEndedBySignalIsMinusOne) {
  stand_in("pkexec", 0, "kill -9 $$");
  download("tool.deb", "x");
  auto r = install();
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value()["exit"], -1);
}

TEST_F(AppStore, PackageToolMissingLeavesTheFile) {
  ::setenv("PATH", bin.c_str(), 1);
  const std::string path = download("tool.deb", "x");
  expect_failure(install(), "No such file or directory (os error 2)");
  EXPECT_TRUE(exists(path));
}

// A page may begin a download of the same name while the install still works on the file; the
// install goes on with the bytes it checked, and the name is free again once it is done.
TEST_F(AppStore, SameNameBeginDuringTheInstallIsRefusedUntilItIsDone) {
  const std::string seen = root + "/seen-by-apt";
  stand_in("pkexec", 0, "cat \"$4\" > '" + seen + "'");
  const std::string program = "the whole checked program";
  for (const std::string name : {"Tool.AppImage", "tool.deb"}) {
    SCOPED_TRACE(name);
    const std::string path = download(name, program);
    std::optional<CommandResult> during;
    auto r = velto_torvan_install(slot, std::nullopt,
                                  [&](std::string_view, std::function<CommandResult()> job) {
                                    during = velto_torvan_begin(slot, name, std::nullopt);
                                    return job();
                                  });
    ASSERT_TRUE(r.is_ok()) << r.error();
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->is_ok() ? "no error" : during->error(), "Text file busy (os error 26)");
    EXPECT_EQ(read_file(name == "tool.deb" ? seen : apps() + "/" + name), program);
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(slot.pending.has_value());
    EXPECT_TRUE(velto_torvan_begin(slot, name, std::nullopt).is_ok());
  }
}

TEST_F(AppStore, DownloadCutShortAfterItsCheckIsNotInstalled) {
  const std::string path = download("Tool.AppImage", "the whole program");
  auto r = velto_torvan_install(slot, std::nullopt,
                                [&](std::string_view, std::function<CommandResult()> job) {
                                  EXPECT_EQ(::truncate(path.c_str(), 3), 0);
                                  return job();
                                });
  expect_failure(r, "incomplete download");
  EXPECT_FALSE(exists(apps() + "/Tool.AppImage"));
  EXPECT_EQ(velto_torvan_installed(run_here).value(), nlohmann::json::array());
  ASSERT_EQ(::rmdir(apps().c_str()), 0) << "no temporary copy is left behind";
  EXPECT_EQ(read_file(path), "the");
}

TEST_F(AppStore, NewFileAtTheNameIsNotDeletedAfterTheInstall) {
  stand_in("pkexec", 0, "rm -f \"$4\"; printf new > \"$4\"");
  const std::string path = download("tool.deb", "!<arch>");
  auto r = install();
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(read_file(path), "new");
}

TEST_F(AppStore, ListingTable) {
  ASSERT_EQ(::mkdir(apps().c_str(), 0755), 0);
  for (const char* f : {"Velto-Chat-1.4.2-x86_64.AppImage", "Velto-Chat.AppImage", "Game2.AppImage",
                        "tool-build-10.0.1.AppImage", "x-.5.AppImage", "Foo.APPIMAGE",
                        "A.AppImage.AppImage", "notes.txt"}) {
    test::write_file(apps() + "/" + f, "");
  }
  ASSERT_EQ(::mkdir((apps() + "/Dir.AppImage").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/nowhere", (apps() + "/Link.appimage").c_str()), 0);
  test::write_file(apps() + "/bad\xff.AppImage", "");

  auto r = velto_torvan_installed(run_here);
  ASSERT_TRUE(r.is_ok());
  std::vector<std::string> keys;
  for (const auto& app : r.value()) {
    keys.push_back(app["key"].get<std::string>());
    EXPECT_EQ(app["location"], apps() + "/" + app["key"].get<std::string>());
    EXPECT_EQ(app["name"], installed_app_name(app["key"].get<std::string>()));
    // Keys are written in the order key, location, name, version.
    EXPECT_EQ(app.dump().find("{\"key\":"), 0u);
  }
  std::sort(keys.begin(), keys.end());
  const std::vector<std::string> want = {"A.AppImage.AppImage",
                                         "Dir.AppImage",
                                         "Foo.APPIMAGE",
                                         "Game2.AppImage",
                                         "Link.appimage",
                                         "Velto-Chat-1.4.2-x86_64.AppImage",
                                         "Velto-Chat.AppImage",
                                         "bad\xEF\xBF\xBD.AppImage",
                                         "tool-build-10.0.1.AppImage",
                                         "x-.5.AppImage"};
  EXPECT_EQ(keys, want);
}

TEST_F(AppStore, NoApplicationsFolderListsNothing) {
  auto r = velto_torvan_installed(run_here);
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), nlohmann::json::array());
}

TEST_F(AppStore, JobsRunOnTheBlockingPool) {
  download("a.AppImage", "x");
  auto r = velto_torvan_install(slot, std::nullopt);
  ASSERT_TRUE(r.is_ok()) << r.error();
  auto listed = velto_torvan_installed();
  ASSERT_TRUE(listed.is_ok());
  EXPECT_EQ(listed.value().size(), 1u);
  auto failed =
      run_on_blocking_pool("broken_job", []() -> CommandResult { throw std::runtime_error("boom"); });
  ASSERT_FALSE(failed.is_ok());
  EXPECT_EQ(failed.error(), "job broken_job failed");
}

class Launch : public test::InstallerEnv {};

TEST_F(Launch, Table) {
  const std::string prog_dir = home + "/Applications";
  ASSERT_EQ(::mkdir(prog_dir.c_str(), 0755), 0);
  const std::string prog = prog_dir + "/Velto-Chat.AppImage";
  test::write_file(prog, test::recording_script(record, "chat"), 0755);
  const std::string persian = prog_dir + "/\xD9\x88\xD9\x84\xD8\xAA\xD9\x88.AppImage";  // ولتو
  test::write_file(persian, test::recording_script(record, "persian"), 0755);
  const std::string upper = prog_dir + "/VELTO-MAP.AppImage";
  test::write_file(upper, test::recording_script(record, "upper"), 0755);
  const std::string other = root + "/bin/terminal";
  test::write_file(other, test::recording_script(record, "terminal"), 0755);
  stand_in("velto-tool");
  struct Case {
    std::string path;
    std::string error;  // empty: starts
  };
  const std::vector<Case> cases = {
      {"\"" + prog + "\"", ""},
      {"\"\"" + persian + "\"", ""},
      {upper, ""},
      // Without "/" the check looks in the working folder, which holds no such file.
      {"velto-tool", "not installed"},
      {other, "not a Velto program"},
      {"", "not a Velto program"},
      {prog_dir + "/Velto-Missing.AppImage", "not installed"},
      {"relative/velto.AppImage", "not installed"},
      {prog_dir + "/notes-velto.txt", "not installed"},
  };
  for (const auto& c : cases) {
    auto r = velto_torvan_launch(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(r.is_ok()) << c.path << ": " << r.error();
    } else {
      ASSERT_FALSE(r.is_ok()) << c.path;
      EXPECT_EQ(r.error(), c.error) << c.path;
    }
  }
  auto lines = records(3);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"chat", "persian", "upper"}));
}

TEST_F(Launch, AnyProgramUnderAHomeNamedVeltoPassesTheNameTest) {
  const std::string dir = root + "/velto-user";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  test::write_file(dir + "/plain", "not a program", 0644);
  auto r = velto_torvan_launch(dir + "/plain");
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace velto
