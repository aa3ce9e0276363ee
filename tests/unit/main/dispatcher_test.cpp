#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "main/dispatcher.h"
#include "webshell/runtime.h"

namespace {

using nlohmann::json;

// Records every answer the dispatcher gives, so a second answer shows.
class RecordingChannel : public webshell::AnswerChannel {
 public:
  bool resolve(const json& result) override { return record("ok:" + result.dump()); }
  bool reject(std::string_view error) override { return record("err:" + std::string(error)); }

  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return answers_.size() >= n; });
    return answers_;
  }

 private:
  bool record(std::string a) {
    std::lock_guard lock(mu_);
    answers_.push_back(std::move(a));
    cv_.notify_all();
    return answers_.size() == 1;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> answers_;
};

webshell::InvokeRequest request(std::string name, webshell::Payload payload,
                                std::shared_ptr<RecordingChannel> channel) {
  webshell::InvokeRequest r;
  r.command = std::move(name);
  r.payload = std::move(payload);
  r.answer = std::move(channel);
  return r;
}

TEST(Dispatcher, SelectsOnlyExactNames) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"tts_speak", true},
      {"velto_app_ready", true},
      {"velto_rd_set_password", true},
      {"velto_torvan_installed", true},
      {"TTS_SPEAK", false},
      {"tts_speak ", false},
      {" tts_speak", false},
      {"tts_spea", false},
      {"velto_app_ready\0"s, false},
      {"lumo_devtools", false},
      {"lumo_private_window", false},
      {"lumo_set_options", false},
      {"", false},
      {"shell:app.version", false},
  };
  for (const auto& [name, routed] : cases) EXPECT_EQ(velto::is_routed_command(name), routed) << name;
}

TEST(Dispatcher, UnknownNameIsLeftUnanswered) {
  auto ch = std::make_shared<RecordingChannel>();
  EXPECT_FALSE(velto::app_invoke_handler(request("lumo_devtools", json::object(), ch)));
  // Nothing kept the channel, so no answer can come later either.
  EXPECT_EQ(ch.use_count(), 1);
  EXPECT_TRUE(ch->wait_for(0).empty());
}

// Argument errors come back once, before the body runs, from the dispatcher and from tasks.
TEST(Dispatcher, ArgumentErrorsAnsweredOnce) {
  struct Case {
    std::string name;
    webshell::Payload payload;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"tts_speak", json::object(),
       "err:invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {"tts_speak", json{{"text", 5}},
       "err:invalid args `text` for command `tts_speak`: invalid type: integer `5`, expected a string"},
      {"tts_speak", json{{"text", "hi"}, {"rate", "fast"}},
       "err:invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", expected f32"},
      {"velto_open_app_window", std::vector<std::uint8_t>{1},
       "err:invalid args `url` for command `velto_open_app_window`: command velto_open_app_window "
       "expected a value for key url but the IPC call used a bytes payload"},
      {"velto_window_ctl", json::array(),
       "err:invalid args `op` for command `velto_window_ctl`: command velto_window_ctl missing "
       "required key op"},
      {"velto_rd_set_password", json::object(),
       "err:invalid args `password` for command `velto_rd_set_password`: command "
       "velto_rd_set_password missing required key password"},
      {"velto_torvan_launch", json{{"path", nullptr}},
       "err:invalid args `path` for command `velto_torvan_launch`: invalid type: null, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    auto ch = std::make_shared<RecordingChannel>();
    EXPECT_TRUE(velto::app_invoke_handler(request(c.name, c.payload, ch)));
    auto got = ch->wait_for(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a wrong second answer
    got = ch->wait_for(1);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.answer);
  }
}

// A thread that cannot be started is answered to the page as an error, never aborts: the task's
// own thread, and then a blocking job's thread behind a task that did start. Exits 0 when every
// answer is as expected.
[[noreturn]] void answer_thread_start_failures() {
  static std::atomic<int> allowed{0};
  webshell::set_runtime_thread_starter([](std::function<void()> body) {
    if (allowed.fetch_sub(1) <= 0) throw std::system_error(EAGAIN, std::generic_category());
    std::thread(std::move(body)).detach();
  });
  const std::string reason = std::system_error(EAGAIN, std::generic_category()).what();
  auto call = [](const std::string& name) {
    auto ch = std::make_shared<RecordingChannel>();
    if (!velto::app_invoke_handler(request(name, json::object(), ch))) return std::string("not routed");
    auto got = ch->wait_for(1);
    return got.size() == 1 ? got[0] : "answers: " + std::to_string(got.size());
  };
  std::vector<std::pair<std::string, std::string>> seen;
  seen.emplace_back(call("velto_torvan_installed"),
                    "err:cannot run command velto_torvan_installed: no thread could be started: " +
                        reason);
  allowed = 1;  // a worker, then no blocking thread
  seen.emplace_back(call("velto_torvan_installed"), "err:job torvan_installed_job was cancelled");
  seen.emplace_back(call("velto_signin_forget"), "err:worker");
  bool ok = true;
  for (const auto& [got, want] : seen) {
    if (got != want) std::fprintf(stderr, "got %s, want %s\n", got.c_str(), want.c_str());
    ok = ok && got == want;
  }
  std::exit(ok ? 0 : 1);
}

// In a child process: the runtime is made once per process, and its starter is changed there.
TEST(DispatcherDeathTest, ThreadStartFailureIsAnswered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(answer_thread_start_failures(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
