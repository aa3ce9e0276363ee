// The answer-once core of a page call: the first answer takes the channel (an atomic
// exchange, so answers from any number of threads race safely), and the page text is then
// handed to the UI thread, where the subclass delivers it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webshell/shell.h"

namespace webshell::detail {

// The page text of an answer: "1" and the compact JSON result, or "0" and the error text as a
// JSON string. The page script turns it into the promise's resolution or rejection.
std::string encode_result(const nlohmann::json& result);
std::string encode_error(std::string_view error);

// Always created with std::make_shared: a delivery posted from another thread keeps it alive.
class OnceAnswerChannel : public AnswerChannel, public std::enable_shared_from_this<OnceAnswerChannel> {
 public:
  bool resolve(const nlohmann::json& result) final;
  bool reject(std::string_view error) final;
  bool answered() const { return used_.load(std::memory_order_acquire); }

 protected:
  // Runs on the UI thread, at most once in the channel's life.
  virtual void deliver_on_ui(std::string text) = 0;

 private:
  bool take() { return !used_.exchange(true, std::memory_order_acq_rel); }
  void send(std::string text);

  std::atomic<bool> used_{false};
};

}  // namespace webshell::detail
