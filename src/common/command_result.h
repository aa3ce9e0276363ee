// What a command body gives back: a JSON value, or an error text for the page.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace velto {

class CommandResult {
 public:
  static CommandResult ok(nlohmann::json value = nullptr) { return CommandResult(std::move(value)); }
  static CommandResult fail(std::string text) { return CommandResult(Err{std::move(text)}); }
  bool is_ok() const { return v_.index() == 0; }
  const nlohmann::json& value() const { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  struct Err {
    std::string text;
  };
  explicit CommandResult(nlohmann::json v) : v_(std::move(v)) {}
  explicit CommandResult(Err e) : v_(std::move(e)) {}
  std::variant<nlohmann::json, Err> v_;
};

// Where a command that finishes on another thread sends its answer; called once.
using Reply = std::function<void(CommandResult)>;

}  // namespace velto
