#include "answer_channel.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ui_thread.h"

namespace webshell::detail {
namespace {

// Records what it delivers and on which thread.
class RecordingChannel final : public OnceAnswerChannel {
 public:
  struct Delivery {
    std::string text;
    std::thread::id thread;
  };
  std::vector<Delivery> wait_deliveries(std::size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return deliveries_.size() >= n; });
    return deliveries_;
  }

 protected:
  void deliver_on_ui(std::string text) override {
    std::lock_guard lock(mu_);
    deliveries_.push_back({std::move(text), std::this_thread::get_id()});
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Delivery> deliveries_;
};

TEST(AnswerChannel, PageTextOfResultsAndErrors) {
  EXPECT_EQ(encode_result(nullptr), "1null");
  EXPECT_EQ(encode_result(nlohmann::json::parse(R"({"b":[1,2.5,"x"],"a":true})")),
            R"(1{"a":true,"b":[1,2.5,"x"]})");
  EXPECT_EQ(encode_error("Command x not found"), R"(0"Command x not found")");
  EXPECT_EQ(encode_error(std::string_view("a\0b\"", 4)), "0\"a\\u0000b\\\"\"");
  // Text that is not UTF-8 still reaches the page, with replacement characters.
  EXPECT_EQ(encode_error("\xff"), "0\"\xEF\xBF\xBD\"");
}

TEST(AnswerChannel, ManyThreadsRaceAndOneAnswerIsDeliveredOnTheUiThread) {
  const std::thread::id ui_id = ui().id();
  constexpr int kThreads = 12;
  for (int round = 0; round < 200; ++round) {
    auto channel = std::make_shared<RecordingChannel>();
    std::atomic<bool> go{false};
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        const bool took = (i % 2) ? channel->resolve(i) : channel->reject("error " + std::to_string(i));
        if (took) ++accepted;
      });
    go = true;
    for (auto& t : threads) t.join();
    ASSERT_EQ(accepted.load(), 1);
    EXPECT_TRUE(channel->answered());
    auto deliveries = channel->wait_deliveries(1);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].thread, ui_id);
    // Later answers change nothing, from any thread.
    EXPECT_FALSE(channel->resolve(nullptr));
    EXPECT_FALSE(channel->reject("late"));
  }
}

TEST(AnswerChannel, AnswerOnTheUiThreadIsDeliveredAtOnce) {
  ui();
  auto channel = std::make_shared<RecordingChannel>();
  std::promise<std::size_t> seen;
  ASSERT_TRUE(post_to_ui([&] {
    channel->resolve("now");
    seen.set_value(channel->wait_deliveries(0).size());
  }));
  EXPECT_EQ(seen.get_future().get(), 1u);
  auto deliveries = channel->wait_deliveries(1);
  EXPECT_EQ(deliveries[0].text, "1\"now\"");
}

TEST(UiLoop, PostsRunInTheirOrderOnTheUiThread) {
  const std::thread::id ui_id = ui().id();
  std::mutex mu;
  std::vector<int> order;
  std::atomic<bool> off_thread{false};
  std::promise<void> done;
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(post_to_ui([&, i] {
      if (std::this_thread::get_id() != ui_id) off_thread = true;
      std::lock_guard lock(mu);
      order.push_back(i);
      if (i == 999) done.set_value();
    }));
  done.get_future().wait();
  EXPECT_FALSE(off_thread.load());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[i], i);
}

}  // namespace
}  // namespace webshell::detail
