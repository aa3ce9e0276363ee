#include "rate_limit.h"

#include <gtest/gtest.h>

#include <vector>

namespace webshell::detail {
namespace {

using namespace std::chrono_literals;

const Clock::time_point t0{};

TEST(RecentLimit, ThreeWithinAMinuteThenWaitsForTheOldestToAge) {
  struct Case {
    Clock::duration at;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {0s, true},    {10s, true},      {59s, true},  // three within the minute
      {59s, false},  {59999ms, false},  // a fourth is refused, and not counted
      {60s, true},  // the first has aged out
      {69s, false},  {70s, true},  // the second ages out at 70 s
      {118s, false}, {119s, true},  // the third at 119 s
      {300s, true},  {300s, true},     {300s, true}, {300s, false},
  };
  RecentLimit limit(3, 60s);
  for (const auto& c : cases)
    EXPECT_EQ(limit.allow(t0 + c.at), c.allowed) << std::chrono::duration<double>(c.at).count();
}

TEST(RepeatSummary, FirstLineThenOneCountPerPeriod) {
  RepeatSummary log(1s);
  EXPECT_FALSE(log.due());
  auto d = log.note(t0);
  EXPECT_TRUE(d.line);
  EXPECT_EQ(d.summary, 0u);
  // 99,999 repeats within the same second: only counted.
  for (int i = 1; i < 100000; ++i) {
    d = log.note(t0 + 999ms);
    ASSERT_FALSE(d.line);
    ASSERT_EQ(d.summary, 0u);
  }
  ASSERT_TRUE(log.due());
  EXPECT_EQ(*log.due(), t0 + 1s);
  EXPECT_EQ(log.take_due(t0 + 999ms), 0u);  // not yet
  EXPECT_EQ(log.take_due(t0 + 1s), 99999u);
  EXPECT_EQ(log.take_due(t0 + 5s), 0u);  // given once
  EXPECT_FALSE(log.due());
}

TEST(RepeatSummary, ARepeatThatFindsTheCountDueCarriesIt) {
  RepeatSummary log(1s);
  EXPECT_TRUE(log.note(t0).line);
  EXPECT_EQ(log.note(t0 + 100ms).summary, 0u);
  EXPECT_EQ(log.note(t0 + 200ms).summary, 0u);
  // Past the period: this repeat and the two before come out as one summary ...
  auto d = log.note(t0 + 1500ms);
  EXPECT_FALSE(d.line);
  EXPECT_EQ(d.summary, 3u);
  // ... and the next period counts from that summary.
  EXPECT_EQ(log.note(t0 + 2400ms).summary, 0u);
  EXPECT_EQ(log.due(), t0 + 2500ms);
  EXPECT_EQ(log.take_due(t0 + 2500ms), 1u);
}

TEST(RepeatSummary, AfterAQuietPeriodTheLineIsWrittenAgain) {
  RepeatSummary log(1s);
  EXPECT_TRUE(log.note(t0).line);
  EXPECT_FALSE(log.note(t0 + 999ms).line);  // counted
  EXPECT_EQ(log.take_due(t0 + 1s), 1u);
  EXPECT_FALSE(log.note(t0 + 1999ms).line);  // within a period of the summary
  EXPECT_EQ(log.take_due(t0 + 2s), 1u);
  // Nothing held and a period gone by: written as it is.
  EXPECT_TRUE(log.note(t0 + 3s).line);
  EXPECT_TRUE(log.note(t0 + 4s).line);
  EXPECT_FALSE(log.due());
}

}  // namespace
}  // namespace webshell::detail
