// Speech through the real "spd-say" and a private speech service whose only voice writes what
// it is asked to say into a file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "main/speech.h"

extern char** environ;

namespace velto {
namespace {

namespace fs = std::filesystem;

class RealSpeechService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/spd-say") || !fs::exists("/usr/bin/speech-dispatcher") ||
        !fs::exists("/usr/lib/speech-dispatcher-modules/sd_generic")) {
      GTEST_SKIP() << "speech-dispatcher is not installed";
    }
    char tmpl[] = "/tmp/real-speech-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "conf" / "modules");
    fs::create_directories(dir_ / "log");
    said_ = dir_ / "said.txt";
    std::ofstream(dir_ / "conf" / "speechd.conf")
        << "AddModule \"recorder\" \"sd_generic\" \"recorder.conf\"\n"
           "DefaultModule recorder\n"
           "LanguageDefaultModule \"fa\" \"recorder\"\n"
           "AudioOutputMethod \"alsa\"\n"
           "AudioALSADevice \"null\"\n";
    std::ofstream(dir_ / "conf" / "modules" / "recorder.conf")
        << "GenericExecuteSynth \"echo \\'$DATA\\' \\'$LANGUAGE\\' >> " << said_.string()
        << "\"\n"
           "AddVoice \"fa\" \"male1\" \"fa\"\n"
           "GenericLanguage \"fa\" \"fa\" \"utf-8\"\n";
    const std::string sock = (dir_ / "sock").string();
    const std::string conf = (dir_ / "conf").string();
    const std::string log = (dir_ / "log").string();
    const std::string pid = (dir_ / "speechd.pid").string();
    const char* argv[] = {"speech-dispatcher",
                          "-s",
                          "-t",
                          "30",
                          "-C",
                          conf.c_str(),
                          "-c",
                          "unix_socket",
                          "-S",
                          sock.c_str(),
                          "-L",
                          log.c_str(),
                          "-P",
                          pid.c_str(),
                          "-m",
                          "/usr/lib/speech-dispatcher-modules",
                          nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&server_, "/usr/bin/speech-dispatcher", &fa, nullptr,
                               const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(rc, 0);
    for (int i = 0; i < 500 && !fs::exists(sock); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(sock)) << "the speech service did not start";
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SPEECHD_ADDRESS");
    if (server_ > 0) {
      kill(server_, SIGTERM);
      int status = 0;
      waitpid(server_, &status, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  std::string said() const {
    std::ifstream in(said_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_, said_;
  pid_t server_ = -1;
};

TEST_F(RealSpeechService, SpeaksATextThatLooksLikeAnOption) {
  ASSERT_TRUE(tts_available().value().get<bool>());
  const CommandResult r = tts_speak("-h سلام", std::string("fa-IR"), 1.5F);
  ASSERT_TRUE(r.is_ok()) << r.error();
  std::string heard;
  for (int i = 0; i < 1000 && heard.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    heard = said();
  }
  EXPECT_EQ(heard, "-h سلام fa\n");
  EXPECT_TRUE(tts_stop().is_ok());
}

}  // namespace
}  // namespace velto
