#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_env.h"
#include "torvan/app_store.h"
#include "torvan/downloads.h"
#include "torvan/update_install.h"

namespace velto {
namespace {

using test::exists;
using test::read_file;

class Downloads : public test::InstallerEnv {
 protected:
  UpdateSlot update;
  TorvanSlot torvan;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  ChunkProgress record_progress = [this](std::uint64_t r, std::uint64_t t) {
    progress.emplace_back(r, t);
  };

  std::string begin_update(const std::string& name, std::optional<std::uint64_t> total = {}) {
    auto r = velto_update_begin(update, name, total);
    EXPECT_TRUE(r.is_ok()) << (r.is_ok() ? "" : r.error());
    return r.is_ok() ? r.value().get<std::string>() : "";
  }
};

TEST_F(Downloads, BeginCreatesAnEmptyFileInItsOwnFolder) {
  const std::string path = begin_update("../../x/Setup (1).EXE", 1000);
  EXPECT_EQ(path, tmp + "/velto-update/Setup1.EXE");
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(test::mode_of(tmp + "/velto-update") & 077, 0);
  std::lock_guard lock(update.mutex);
  ASSERT_TRUE(update.pending);
  EXPECT_EQ(update.pending->total, 1000u);
  EXPECT_EQ(update.pending->received, 0u);
}

TEST_F(Downloads, BeginRefusesBadNamesAndLeavesTheSlotAlone) {
  begin_update("first.exe");
  for (const auto& [name, error] : std::vector<std::pair<std::string, std::string>>{
           {"....", "bad installer name"}, {"report.pdf", "unsupported installer kind"}}) {
    auto r = velto_update_begin(update, name, 5);
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error(), error);
  }
  std::lock_guard lock(update.mutex);
  EXPECT_EQ(update.pending->path, tmp + "/velto-update/first.exe");
  EXPECT_EQ(update.pending->total, 0u);
}

TEST_F(Downloads, ChunksAppendInOrderAndReportProgress) {
  const std::string path = begin_update("app.AppImage", 6);
  auto a = append_update_chunk(update, "QUJD", record_progress);
  ASSERT_TRUE(a.is_ok());
  EXPECT_EQ(a.value(), 3);
  auto b = append_update_chunk(update, "  RE\nVG", record_progress);
  ASSERT_TRUE(b.is_ok());
  EXPECT_EQ(b.value(), 6);
  auto empty = append_update_chunk(update, "", record_progress);
  ASSERT_TRUE(empty.is_ok());
  EXPECT_EQ(empty.value(), 6);
  EXPECT_EQ(read_file(path), "ABCDEF");
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{3, 6}, {6, 6}, {6, 6}};
  EXPECT_EQ(progress, want);
}

TEST_F(Downloads, ChunkErrorsChangeNothing) {
  auto none = append_update_chunk(update, "QUJD", record_progress);
  ASSERT_FALSE(none.is_ok());
  EXPECT_EQ(none.error(), "no download in progress");
  auto bad_first = velto_torvan_chunk(torvan, "QUJD!");
  ASSERT_FALSE(bad_first.is_ok());
  EXPECT_EQ(bad_first.error(), "bad base64");

  const std::string path = begin_update("a.exe");
  ASSERT_TRUE(append_update_chunk(update, "QUJD", record_progress).is_ok());
  auto bad = append_update_chunk(update, "QU_D", record_progress);
  ASSERT_FALSE(bad.is_ok());
  EXPECT_EQ(bad.error(), "bad base64");
  EXPECT_EQ(read_file(path), "ABC");
  EXPECT_EQ(progress.size(), 1u);
}

TEST_F(Downloads, FileDeletedBetweenChunksIsNotRecreated) {
  const std::string path = begin_update("a.deb");
  ASSERT_TRUE(append_update_chunk(update, "QUJD", nullptr).is_ok());
  ASSERT_EQ(::unlink(path.c_str()), 0);
  auto r = append_update_chunk(update, "QUJD", nullptr);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(exists(path));
  std::lock_guard lock(update.mutex);
  EXPECT_EQ(update.pending->received, 3u);
}

TEST_F(Downloads, SecondBeginTruncatesSameNameAndKeepsOtherFiles) {
  const std::string first = begin_update("a.exe");
  ASSERT_TRUE(append_update_chunk(update, "QUJD", nullptr).is_ok());
  const std::string other = begin_update("b.exe");
  EXPECT_EQ(read_file(first), "ABC");
  ASSERT_TRUE(append_update_chunk(update, "QUJD", nullptr).is_ok());
  begin_update("a.exe");
  EXPECT_EQ(read_file(first), "");
  EXPECT_EQ(read_file(other), "ABC");
  std::lock_guard lock(update.mutex);
  EXPECT_EQ(update.pending->received, 0u);
}

TEST_F(Downloads, UpdateAndStoreDownloadsSideBySide) {
  const std::string u = begin_update("u.exe");
  auto t = velto_torvan_begin(torvan, "t.AppImage", std::nullopt);
  ASSERT_TRUE(t.is_ok());
  const std::string tp = t.value().get<std::string>();
  EXPECT_EQ(tp, tmp + "/velto-torvan/t.AppImage");
  ASSERT_TRUE(append_update_chunk(update, "QUJD", nullptr).is_ok());
  auto tc = velto_torvan_chunk(torvan, "REVG");
  ASSERT_TRUE(tc.is_ok());
  EXPECT_EQ(tc.value(), 3);
  ASSERT_TRUE(append_update_chunk(update, "R0hJ", nullptr).is_ok());
  EXPECT_EQ(read_file(u), "ABCGHI");
  EXPECT_EQ(read_file(tp), "DEF");
}

TEST_F(Downloads, CancelDeletesTheStoreFile) {
  auto b = velto_torvan_begin(torvan, "t.deb", 3);
  const std::string path = b.value().get<std::string>();
  ASSERT_TRUE(velto_torvan_chunk(torvan, "QUJD").is_ok());
  auto c = velto_torvan_cancel(torvan);
  ASSERT_TRUE(c.is_ok());
  EXPECT_TRUE(c.value().is_null());
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(torvan.pending.has_value());
  auto again = velto_torvan_cancel(torvan);
  ASSERT_TRUE(again.is_ok());
  EXPECT_TRUE(again.value().is_null());
  auto chunk = velto_torvan_chunk(torvan, "QUJD");
  ASSERT_FALSE(chunk.is_ok());
  EXPECT_EQ(chunk.error(), "no download in progress");
}

// Another local user must not be able to steer a download elsewhere.
TEST_F(Downloads, FolderThatIsALinkIsRefused) {
  const std::string target = root + "/elsewhere";
  ASSERT_EQ(::mkdir(target.c_str(), 0777), 0);
  ASSERT_EQ(::symlink(target.c_str(), (tmp + "/velto-update").c_str()), 0);
  auto r = velto_update_begin(update, "a.exe", std::nullopt);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_FALSE(exists(target + "/a.exe"));
  EXPECT_FALSE(update.pending.has_value());
}

TEST_F(Downloads, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
  const std::string folder = tmp + "/velto-torvan";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  auto r = velto_torvan_begin(torvan, "a.exe", std::nullopt);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "Operation not permitted (os error 1)");
  EXPECT_FALSE(exists(folder + "/a.exe"));
}

TEST_F(Downloads, FolderWritableByOthersIsClosedFirst) {
  const std::string folder = tmp + "/velto-update";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  begin_update("a.exe");
  EXPECT_EQ(test::mode_of(folder), 0755);
}

TEST_F(Downloads, LinkOrPipeAtTheFileNameIsNotFollowed) {
  const std::string folder = tmp + "/velto-update";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string victim = root + "/victim";
  test::write_file(victim, "keep");
  ASSERT_EQ(::symlink(victim.c_str(), (folder + "/a.exe").c_str()), 0);
  auto r = velto_update_begin(update, "a.exe", std::nullopt);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(victim), "keep");

  ASSERT_EQ(::mkfifo((folder + "/b.exe").c_str(), 0600), 0);
  auto fifo = velto_update_begin(update, "b.exe", std::nullopt);
  ASSERT_FALSE(fifo.is_ok());
  EXPECT_EQ(fifo.error(), "No such device or address (os error 6)");
}

TEST_F(Downloads, MissingTemporaryFolderIsCreated) {
  ::setenv("TMPDIR", (root + "/deeper/tmp").c_str(), 1);
  auto r = velto_torvan_begin(torvan, "a.deb", std::nullopt);
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_TRUE(exists(root + "/deeper/tmp/velto-torvan/a.deb"));
}

// What stands at a download's name may lead out of the folder; no command writes, copies or
// runs through it.
TEST_F(Downloads, LinkedOrForeignFilesAreRefusedByEveryCommand) {
  enum class Plant { SymbolicLink, HardLink, ForeignOwner };
  enum class Step { Begin, Chunk, StoreInstall, UpdateInstall };
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  const std::string perm = "Operation not permitted (os error 1)";
  struct Case {
    Plant plant;
    Step step;
    std::string error;
  };
  std::vector<Case> cases;
  for (auto [plant, text] : std::vector<std::pair<Plant, std::string>>{
           {Plant::SymbolicLink, loop}, {Plant::HardLink, loop}, {Plant::ForeignOwner, perm}}) {
    if (plant == Plant::ForeignOwner && ::geteuid() != 0) continue;  // needs chown
    cases.push_back({plant, Step::Begin, text});
    cases.push_back({plant, Step::Chunk, text});
    cases.push_back({plant, Step::StoreInstall, "incomplete download"});
    cases.push_back({plant, Step::UpdateInstall, "incomplete download"});
  }
  const std::string victim = root + "/victim";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "plant " << int(c.plant) << ", step " << int(c.step));
    const bool update_slot = c.step == Step::UpdateInstall;
    const std::string folder = tmp + (update_slot ? "/velto-update" : "/velto-torvan");
    const std::string name = "app" + std::to_string(n++) + ".AppImage";
    const std::string path = folder + "/" + name;
    test::write_file(victim, "keep");
    // Plants the entry at the download's name, in place of any file begin made there.
    auto plant = [&] {
      std::remove(path.c_str());
      ::mkdir(folder.c_str(), 0700);
      switch (c.plant) {
        case Plant::SymbolicLink: ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); break;
        case Plant::HardLink: ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0); break;
        case Plant::ForeignOwner:
          test::write_file(path, "keep");
          ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
          break;
      }
    };
    auto pending = [](DownloadSlot& slot, std::uint64_t received) {
      std::lock_guard lock(slot.mutex);
      slot.pending->received = received;
    };
    CommandResult r = CommandResult::ok(nullptr);
    switch (c.step) {
      case Step::Begin:
        plant();
        r = velto_torvan_begin(torvan, name, std::nullopt);
        break;
      case Step::Chunk:
        ASSERT_TRUE(velto_torvan_begin(torvan, name, std::nullopt).is_ok());
        plant();
        r = velto_torvan_chunk(torvan, "QUJD");
        break;
      case Step::StoreInstall:
        ASSERT_TRUE(velto_torvan_begin(torvan, name, std::nullopt).is_ok());
        plant();
        pending(torvan, 4);
        r = velto_torvan_install(
            torvan, std::nullopt,
            [](std::string_view, std::function<CommandResult()> job) { return job(); });
        EXPECT_FALSE(exists(home + "/Applications/" + name));
        break;
      case Step::UpdateInstall: {
        ASSERT_TRUE(velto_update_begin(update, name, std::nullopt).is_ok());
        plant();
        pending(update, 4);
        bool started = false;
        r = start_update_installer(update, [&] { started = true; });
        EXPECT_FALSE(started);
        break;
      }
    }
    EXPECT_EQ(r.is_ok() ? "no error" : r.error(), c.error);
    if (c.plant != Plant::ForeignOwner) {
      EXPECT_EQ(read_file(victim), "keep");
    } else if (c.step == Step::StoreInstall) {
      EXPECT_FALSE(exists(path));  // a failed size check deletes what stands at the name
    } else {
      EXPECT_EQ(read_file(path), "keep");
    }
    EXPECT_EQ(test::mode_of(victim), 0644);
  }
}

}  // namespace
}  // namespace velto
