// Two small rate rules. The time is always passed in, so what they decide can be checked
// exactly, whatever the machine's speed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace webshell::detail {

using Clock = std::chrono::steady_clock;

// At most `limit` events within any stretch of `window`.
class RecentLimit {
 public:
  RecentLimit(std::size_t limit, Clock::duration window) : limit_(limit), window_(window) {}
  // Whether an event at `now` is within the limit; only events let through are counted.
  bool allow(Clock::time_point now);

 private:
  std::size_t limit_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
};

// A line that may repeat very often: the first one is written, the repeats within a period
// after the last line written are only counted, and the count comes out once a period.
class RepeatSummary {
 public:
  explicit RepeatSummary(Clock::duration period) : period_(period) {}

  struct Decision {
    bool line = false;  // write the line itself
    std::uint64_t summary = 0;  // write a summary of this many repeats (none when 0)
  };
  Decision note(Clock::time_point now);
  // The repeats counted but not yet summed up, once a period has passed since the last line
  // (0: nothing to write yet). What it gives counts as written.
  std::uint64_t take_due(Clock::time_point now);
  // When take_due will have something; none while nothing is counted.
  std::optional<Clock::time_point> due() const;

 private:
  Clock::duration period_;
  std::optional<Clock::time_point> last_line_;
  std::uint64_t held_ = 0;
};

}  // namespace webshell::detail
