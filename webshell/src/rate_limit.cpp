#include "rate_limit.h"

namespace webshell::detail {

bool RecentLimit::allow(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
  if (recent_.size() >= limit_) return false;
  recent_.push_back(now);
  return true;
}

RepeatSummary::Decision RepeatSummary::note(Clock::time_point now) {
  // A first line, or the first after a quiet period, is written as it is.
  if (!last_line_ || (held_ == 0 && now - *last_line_ >= period_)) {
    last_line_ = now;
    return {true, 0};
  }
  ++held_;
  return {false, take_due(now)};
}

std::uint64_t RepeatSummary::take_due(Clock::time_point now) {
  if (held_ == 0 || now - *last_line_ < period_) return 0;
  const std::uint64_t n = held_;
  held_ = 0;
  last_line_ = now;
  return n;
}

std::optional<Clock::time_point> RepeatSummary::due() const {
  if (held_ == 0) return std::nullopt;
  return *last_line_ + period_;
}

}  // namespace webshell::detail
