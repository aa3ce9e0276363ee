#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "remote/remote_engine.h"
#include "test_env.h"

namespace velto {
namespace {

TEST(RemoteBuild, PanelAddressDecides) {
  EXPECT_FALSE(is_remote_desktop_build("https://app.velto.ir/app/ko-sketch?standalone=1&sv=1.1.0.10"));
  EXPECT_TRUE(is_remote_desktop_build("https://app.velto.ir/app/remote-desktop?standalone=1"));
  EXPECT_FALSE(remote_setup_for("https://app.velto.ir/app/ko-sketch").remote_desktop_build);
  const auto candidates = ENGINE_CANDIDATES();
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_NE(candidates[0].find("/engine/veltoremotedesktop"), std::string::npos);
  EXPECT_EQ(candidates[1], "/opt/velto-remote-desktop/veltoremotedesktop");
  EXPECT_EQ(candidates[2], "/usr/bin/veltoremotedesktop");
}

TEST(RemoteInfo, MergeTable) {
  struct Case {
    std::string output;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"starting\n  {\"service\":true,\"id\":\"123 456\",\"extra\":[1]}\nbye",
       R"({"extra":[1],"id":"123 456","installed":true,"service":true})"},
      {R"({"service":false,"id":"9"})", R"({"id":null,"installed":true,"service":false})"},
      {R"({"service":"true","id":"9"})", R"({"id":null,"installed":true,"service":"true"})"},
      {R"({"service":true})", R"({"installed":true,"service":true})"},
      {"no object here", R"({"id":null,"installed":true})"},
      {"", R"({"id":null,"installed":true})"},
      {"{not json", R"({"id":null,"installed":true})"},
      {"{\"a\":1} trailing", R"({"id":null,"installed":true})"},
      {"x\r\n{\"z\":1,\"b\":2}\r\n", R"({"b":2,"id":null,"installed":true,"z":1})"},
      {"{\"installed\":false}", R"({"id":null,"installed":true})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_engine_info(c.output).dump(), c.answer) << c.output;
  }
}

TEST(RemotePassword, Rules) {
  struct Case {
    std::string password;
    bool ok;
  };
  const std::string persian8 =
      "\xD8\xA7\xD8\xA8\xD9\xBE\xD8\xAA\xD8\xAB\xD8\xAC\xDA\x86\xD8\xAD";  // 8 letters, 16 bytes
  const std::vector<Case> cases = {
      {"1234567", false},
      {"12345678", true},
      {persian8, true},
      {std::string(persian8, 0, 14), false},  // 7 letters
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"abcdefghij'klmnopqrs", false},
      {"abcdefghij\"klmnopqrs", false},
      {"with space and -dash", true},
  };
  for (const auto& c : cases) EXPECT_EQ(remote_password_ok(c.password), c.ok) << c.password;
}

TEST(RemoteCommands, ThisBuildRefusesEveryOne) {
  const RemoteSetup setup = remote_setup_for("https://app.velto.ir/app/ko-sketch?standalone=1");
  for (const auto& r : {velto_rd_info(setup), velto_rd_start(setup), velto_rd_new_password(setup),
                        velto_rd_set_password(setup, "12345678")}) {
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error(), "not the remote-desktop app");
  }
}

class RemoteEngine : public test::InstallerEnv {
 protected:
  RemoteSetup setup;
  std::string first, second, third;

  void SetUp() override {
    test::InstallerEnv::SetUp();
    setup.remote_desktop_build = true;
    first = root + "/exe/engine/veltoremotedesktop";
    second = root + "/opt/veltoremotedesktop";
    third = root + "/usr/veltoremotedesktop";
    setup.engine_candidates = {first, second, third};
    for (const auto& d : {"/exe", "/exe/engine", "/opt", "/usr"}) {
      ::mkdir((root + d).c_str(), 0755);
    }
  }
  // An engine that records its arguments, APPDIR and what it read on standard input, then
  // prints `output`.
  void engine_at(const std::string& path, const std::string& output) {
    test::write_file(path,
                     test::recording_script(record, "engine", 3,
                                            "echo \"APPDIR=$APPDIR\" >> '" + record +
                                                "'\n"
                                                "echo \"stdin=$(cat)\" >> '" +
                                                record +
                                                "'\n"
                                                "printf '%s' '" +
                                                output +
                                                "'\n"
                                                "echo noise >&2"),
                     0755);
  }
};

TEST_F(RemoteEngine, NoEngine) {
  auto info = velto_rd_info(setup);
  ASSERT_TRUE(info.is_ok());
  EXPECT_EQ(info.value().dump(), R"({"installed":false})");
  for (const auto& r : {velto_rd_new_password(setup), velto_rd_set_password(setup, "12345678")}) {
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error(), "engine not installed");
  }
}

TEST_F(RemoteEngine, InfoRunsTheFirstEngineFound) {
  ASSERT_EQ(::mkdir(first.c_str(), 0755), 0);  // a folder by the engine's name is passed over
  engine_at(second, "hello\n  {\"service\":true,\"id\":\"42\"}\n");
  engine_at(third, "{}");
  auto info = velto_rd_info(setup);
  ASSERT_TRUE(info.is_ok()) << info.error();
  EXPECT_EQ(info.value().dump(), R"({"id":"42","installed":true,"service":true})");
  EXPECT_EQ(records(),
            (std::vector<std::string>{"engine|--velto-info", "APPDIR=" + root + "/opt", "stdin="}));
}

TEST_F(RemoteEngine, NewPasswordDropsTheOutput) {
  engine_at(third, "secret-ish");
  auto r = velto_rd_new_password(setup);
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_TRUE(r.value().is_null());
  EXPECT_EQ(records()[0], "engine|--velto-new-password");
}

TEST_F(RemoteEngine, EngineThatCannotStartIsAnIoError) {
  test::write_file(first, "not runnable", 0644);
  auto r = velto_rd_info(setup);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "Permission denied (os error 13)");
}

TEST_F(RemoteEngine, SetPasswordGoesThroughThePrivilegePrompt) {
  engine_at(first, "");
  stand_in("pkexec", 126);  // the user refused: still null
  auto bad = velto_rd_set_password(setup, "short");
  ASSERT_FALSE(bad.is_ok());
  EXPECT_EQ(bad.error(), "bad password");
  auto r = velto_rd_set_password(setup, "correct horse");
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(records(), std::vector<std::string>{"pkexec|" + first + "|--password|correct horse"});
}

TEST_F(RemoteEngine, StartAsksTheUserServiceManager) {
  stand_in("systemctl", 5);
  auto r = velto_rd_start(setup);
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(records(), std::vector<std::string>{"systemctl|--user|start|velto-remote-desktop.service"});
  ::setenv("PATH", bin.c_str(), 1);
  ::unlink((bin + "/systemctl").c_str());
  auto missing = velto_rd_start(setup);
  ASSERT_FALSE(missing.is_ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velto
