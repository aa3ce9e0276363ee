// What a command body gives back: a JSON value, or an error text for the page.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "webshell/expected.h"

namespace velto {

class CommandResult {
 public:
  static CommandResult ok(nlohmann::json value = nullptr) { return CommandResult(std::move(value)); }
  static CommandResult fail(std::string text) { return CommandResult(webshell::Error{std::move(text)}); }
  bool is_ok() const { return v_.ok(); }
  const nlohmann::json& value() const { return v_.value(); }
  const std::string& error() const { return v_.error().message; }

 private:
  explicit CommandResult(webshell::Expected<nlohmann::json> v) : v_(std::move(v)) {}
  webshell::Expected<nlohmann::json> v_;
};

// Where a command that finishes on another thread sends its answer; called once.
using Reply = std::function<void(CommandResult)>;

}  // namespace velto
