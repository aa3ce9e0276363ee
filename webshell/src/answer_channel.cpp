#include "answer_channel.h"

#include "ui_loop.h"

namespace webshell::detail {

std::string encode_result(const nlohmann::json& result) {
  std::string text = "1";
  text += result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text;
}

std::string encode_error(std::string_view error) {
  std::string text = "0";
  text +=
      nlohmann::json(std::string(error)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text;
}

bool OnceAnswerChannel::resolve(const nlohmann::json& result) {
  if (!take()) return false;
  send(encode_result(result));
  return true;
}

bool OnceAnswerChannel::reject(std::string_view error) {
  if (!take()) return false;
  send(encode_error(error));
  return true;
}

void OnceAnswerChannel::send(std::string text) {
  if (on_ui_thread()) {
    deliver_on_ui(std::move(text));
    return;
  }
  // Once the loop has ended there is no page left to answer.
  post_to_ui([self = shared_from_this(), text = std::move(text)]() mutable {
    self->deliver_on_ui(std::move(text));
  });
}

}  // namespace webshell::detail
