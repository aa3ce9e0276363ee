// Speech through recording stand-ins of "spd-say" and "which" placed alone on the search path.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/speech.h"

namespace velto {
namespace {

namespace fs = std::filesystem;

struct Call {
  std::string program;
  std::string out;  // what its standard output was
  std::vector<std::string> args;
};

// Each run appends: program, "out=<stdout target>", the arguments, "end", all NUL-terminated.
// Runs overlap (the speaking run is not waited for), so each writes its record under a lock.
constexpr const char* RECORDER = R"SH(#!/bin/sh
out=$(/usr/bin/readlink /proc/$$/fd/1)
{ /usr/bin/flock 9
  printf '%s\0out=%s\0' "$(/usr/bin/basename "$0")" "$out"
  for a in "$@"; do printf '%s\0' "$a"; done
  printf 'end\0'; } 9>> "$SPEECH_TEST_LOG" >&9
)SH";

class SpeechProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/speech-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    bin_ = dir_ / "bin";
    fs::create_directory(bin_);
    log_ = dir_ / "calls.log";
    // "which" records its run, then does the real look-up on this search path.
    write_script("which", std::string(RECORDER) + "exec /usr/bin/which \"$@\"\n");
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin_.c_str(), 1);
    setenv("SPEECH_TEST_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void write_script(const std::string& name, const std::string& body) {
    const fs::path p = bin_ / name;
    std::ofstream(p) << body;
    fs::permissions(p, fs::perms::owner_all);
  }
  void install_spd_say() { write_script("spd-say", RECORDER); }

  std::vector<Call> calls() const {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\0') {
        fields.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    }
    std::vector<Call> out;
    for (std::size_t i = 0; i + 1 < fields.size();) {
      Call c{fields[i], fields[i + 1].substr(4), {}};
      i += 2;
      while (i < fields.size() && fields[i] != "end") c.args.push_back(fields[i++]);
      ++i;
      out.push_back(c);
    }
    return out;
  }

  // The speaking run is not waited for: wait until the log holds n runs.
  std::vector<Call> wait_for_calls(std::size_t n) const {
    for (int i = 0; i < 500; ++i) {
      auto c = calls();
      if (c.size() >= n) return c;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return calls();
  }

  fs::path dir_, bin_, log_;
  std::string old_path_;
};

const Call WHICH{"which", "/dev/null", {"spd-say"}};

std::vector<std::string> programs(const std::vector<Call>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.program);
  return out;
}

TEST_F(SpeechProcess, SpeakLooksUpSilencesThenSpeaksWithOutputDiscarded) {
  install_spd_say();
  const CommandResult r = tts_speak("سلام دنیا", std::string("fa-IR"), 1.5F);
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_TRUE(r.value().is_null());
  const auto c = wait_for_calls(3);
  ASSERT_EQ(c.size(), 3U);
  EXPECT_EQ(c[0].program, "which");
  EXPECT_EQ(c[0].args, WHICH.args);
  EXPECT_EQ(c[0].out, "/dev/null");
  EXPECT_EQ(c[1].program, "spd-say");
  EXPECT_EQ(c[1].args, std::vector<std::string>{"-C"});
  EXPECT_NE(c[1].out, "/dev/null");  // the silencing run shares the shell's streams
  EXPECT_EQ(c[2].program, "spd-say");
  EXPECT_EQ(c[2].args, (std::vector<std::string>{"-r", "50", "-l", "fa", "--", "سلام دنیا"}));
  EXPECT_EQ(c[2].out, "/dev/null");
}

TEST_F(SpeechProcess, SpokenArgumentsTable) {
  install_spd_say();
  struct {
    std::string text;
    std::optional<std::string> lang;
    float rate;
    std::vector<std::string> args;
  } cases[] = {
      {"-h", std::nullopt, 1.0F, {"-r", "0", "--", "-h"}},
      {"--wait now", std::string("en_US"), 0.9F, {"-r", "-10", "-l", "en", "--", "--wait now"}},
      {"  hi\n", std::string(""), 0.0F, {"-r", "-90", "-l", "", "--", "  hi\n"}},
      {"a;rm -rf ~ $(x) `y`",
       std::string("-r"),
       2.0F,
       {"-r", "100", "-l", "", "--", "a;rm -rf ~ $(x) `y`"}},
      {std::string(401, 'a'), std::nullopt, 1.0F, {"-r", "0", "--", std::string(400, 'a')}},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(tts_speak(c.text, c.lang, c.rate).is_ok());
    expected += 3;
    const auto all = wait_for_calls(expected);
    ASSERT_EQ(all.size(), expected);
    EXPECT_EQ(all.back().args, c.args);
  }
}

TEST_F(SpeechProcess, BlankTextStartsNothingButTheLookUp) {
  install_spd_say();
  for (const char* blank : {"", " ", " \t\n\r", "\u3000\u00a0"}) {
    std::error_code ec;
    fs::remove(log_, ec);
    const CommandResult r = tts_speak(blank, std::nullopt, 1.0F);
    ASSERT_TRUE(r.is_ok());
    EXPECT_TRUE(r.value().is_null());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(programs(calls()), std::vector<std::string>{"which"});
  }
}

TEST_F(SpeechProcess, WithoutTheToolNothingIsSpoken) {
  const CommandResult r = tts_speak("hello", std::nullopt, 1.0F);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "no tts backend");
  const CommandResult empty = tts_speak("", std::nullopt, 1.0F);
  ASSERT_FALSE(empty.is_ok());
  EXPECT_EQ(empty.error(), "no tts backend");
  EXPECT_EQ(programs(calls()), (std::vector<std::string>{"which", "which"}));
  EXPECT_FALSE(find_spd_say());
}

TEST_F(SpeechProcess, StopSilencesOnlyWhenTheToolIsThere) {
  ASSERT_TRUE(tts_stop().is_ok());
  EXPECT_EQ(programs(calls()), std::vector<std::string>{"which"});
  install_spd_say();
  const CommandResult r = tts_stop();
  ASSERT_TRUE(r.is_ok());
  EXPECT_TRUE(r.value().is_null());
  const auto c = calls();
  ASSERT_EQ(programs(c), (std::vector<std::string>{"which", "which", "spd-say"}));
  EXPECT_EQ(c[2].args, std::vector<std::string>{"-C"});
}

TEST_F(SpeechProcess, AvailabilityIsProbedOnceAndKept) {
  TtsAvailable state;
  EXPECT_FALSE(probe_tts_available(state));
  install_spd_say();
  EXPECT_FALSE(probe_tts_available(state));
  EXPECT_EQ(programs(calls()), std::vector<std::string>{"which"});
  // Speaking looks the tool up afresh and finds it.
  ASSERT_TRUE(tts_speak("hi", std::nullopt, 1.0F).is_ok());
  EXPECT_EQ(wait_for_calls(4).size(), 4U);

  TtsAvailable fresh;
  EXPECT_TRUE(probe_tts_available(fresh));
  fs::remove(bin_ / "spd-say");
  EXPECT_TRUE(probe_tts_available(fresh));
}

TEST_F(SpeechProcess, ProcessWideAvailabilityIsKept) {
  // A fresh process, so that no earlier test has filled the answer.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool first = tts_available().value().get<bool>();
        install_spd_say();
        const bool second = tts_available().value().get<bool>();
        std::_Exit(!first && !second && find_spd_say() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SpeechProcess, AToolThatCannotStartAnswersTheStartError) {
  // "which" finds it, but its interpreter is missing.
  write_script("spd-say", "#!/nonexistent/interpreter\n");
  const CommandResult r = tts_speak("hello", std::nullopt, 1.0F);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST_F(SpeechProcess, ANulByteIsRefusedNotCutShort) {
  install_spd_say();
  const CommandResult r = tts_speak(std::string("say\0this", 8), std::nullopt, 1.0F);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "Invalid argument (os error 22)");
  EXPECT_EQ(programs(calls()), (std::vector<std::string>{"which", "spd-say"}));  // the "-C" run
}

// Children of this process, running or ended but never reaped.
int child_processes() {
  int count = 0;
  DIR* d = opendir("/proc");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid()) ++count;
  }
  closedir(d);
  return count;
}

TEST_F(SpeechProcess, TheSpeakingProcessLeavesNoZombie) {
  install_spd_say();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tts_speak("hi", std::nullopt, 1.0F).is_ok());
  ASSERT_EQ(wait_for_calls(15).size(), 15U);
  // An unreaped child would stay listed as a zombie for good.
  int children = -1;
  for (int i = 0; i < 500 && children != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    children = child_processes();
  }
  EXPECT_EQ(children, 0);
}

}  // namespace
}  // namespace velto
