#include "window_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "window_state.h"

namespace webshell::detail {
namespace {

TEST(WindowRegistry, ATakenLabelIsRefused) {
  WindowRegistry registry;
  auto first = std::make_shared<WindowState>("main");
  auto second = std::make_shared<WindowState>("main");
  EXPECT_TRUE(registry.insert(first));
  EXPECT_FALSE(registry.insert(second));
  EXPECT_EQ(registry.find("main"), first);
  EXPECT_EQ(registry.find("mai"), nullptr);
  EXPECT_EQ(registry.find("Main"), nullptr);
}

TEST(WindowRegistry, EraseRemovesOnlyTheSameWindow) {
  WindowRegistry registry;
  auto first = std::make_shared<WindowState>("w");
  auto stranger = std::make_shared<WindowState>("w");
  ASSERT_TRUE(registry.insert(first));
  registry.erase(*stranger);  // a window whose build was refused leaves the owner alone
  EXPECT_EQ(registry.find("w"), first);
  registry.erase(*first);
  EXPECT_EQ(registry.find("w"), nullptr);
  EXPECT_TRUE(registry.insert(stranger));  // the label is free again
}

TEST(WindowRegistry, RacingThreadsGetTheLabelOnce) {
  for (int round = 0; round < 50; ++round) {
    WindowRegistry registry;
    constexpr int kThreads = 16;
    std::atomic<int> winners{0};
    std::atomic<bool> go{false};
    std::vector<std::shared_ptr<WindowState>> states;
    for (int i = 0; i < kThreads; ++i) states.push_back(std::make_shared<WindowState>("race"));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        if (registry.insert(states[i])) ++winners;
      });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(registry.list().size(), 1u);
  }
}

TEST(WindowRegistry, ListsInLabelOrder) {
  WindowRegistry registry;
  for (const char* label : {"splash", "main", "a"})
    registry.insert(std::make_shared<WindowState>(label));
  std::vector<std::string> labels;
  for (const auto& w : registry.list()) labels.push_back(w->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "main", "splash"}));
}

}  // namespace
}  // namespace webshell::detail
