// JSON forms of the fake platform's routes and records.
#include <chrono>

#include "fake_platform.h"

namespace velto::test {
namespace {

nlohmann::json headers_to_json(const Headers& headers) {
  auto out = nlohmann::json::array();
  for (const auto& [k, v] : headers) out.push_back({k, v});
  return out;
}

bool read_headers(const nlohmann::json& value, Headers& out, std::string* error) {
  if (value.is_object()) {
    for (const auto& [k, v] : value.items()) {
      if (!v.is_string()) return (*error = "header " + k + " is not a string", false);
      out.emplace_back(k, v.get<std::string>());
    }
    return true;
  }
  if (value.is_array()) {
    for (const auto& pair : value) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return (*error = "headers must be [name, value] pairs", false);
      out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return true;
  }
  *error = "headers must be an object or a list of pairs";
  return false;
}

std::int64_t since_epoch_ms(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

std::optional<Response> response_from_json(const nlohmann::json& value, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!value.is_object()) return (*error = "a response must be an object", std::nullopt);
  Response r;
  for (const auto& [key, v] : value.items()) {
    auto need = [&](bool ok, const char* what) {
      if (!ok) *error = key + " must be " + what;
      return ok;
    };
    if (key == "method" || key == "path" || key == "sequence") {
      continue;  // the route's own keys
    } else if (key == "status") {
      if (!need(v.is_number_integer(), "an integer")) return std::nullopt;
      r.status = v.get<int>();
    } else if (key == "headers") {
      if (!read_headers(v, r.headers, error)) return std::nullopt;
    } else if (key == "body") {
      if (!need(v.is_string(), "a string")) return std::nullopt;
      r.body = v.get<std::string>();
    } else if (key == "json") {
      r.body = v.dump();
      r.content_type = "application/json";
    } else if (key == "content_type") {
      if (!need(v.is_string(), "a string")) return std::nullopt;
      r.content_type = v.get<std::string>();
    } else if (key == "delay_ms") {
      if (!need(v.is_number_integer(), "an integer")) return std::nullopt;
      r.delay = std::chrono::milliseconds(v.get<std::int64_t>());
    } else if (key == "stall_ms") {
      if (!need(v.is_number_integer(), "an integer")) return std::nullopt;
      r.stall = std::chrono::milliseconds(v.get<std::int64_t>());
    } else if (key == "body_before_stall") {
      if (!need(v.is_string(), "a string")) return std::nullopt;
      r.body_before_stall = v.get<std::string>();
    } else if (key == "redirect") {
      if (!need(v.is_string(), "a string")) return std::nullopt;
      r.redirect = v.get<std::string>();
      if (!value.contains("status")) r.status = 302;
    } else if (key == "file") {
      if (!need(v.is_string(), "a string")) return std::nullopt;
      r.file = v.get<std::string>();
      if (!value.contains("content_type")) r.content_type = content_type_for(r.file);
    } else {
      *error = "unknown key " + key;
      return std::nullopt;
    }
  }
  return r;
}

nlohmann::json to_json(const RecordedRequest& request) {
  return {
      {"at_ms", since_epoch_ms(request.at)},
      {"method", request.method},
      {"path", request.path},
      {"host", request.host},
      {"headers", headers_to_json(request.headers)},
      {"body", request.body},
  };
}

nlohmann::json to_json(const Report& report) {
  return {
      {"at_ms", since_epoch_ms(report.at)},
      {"data", report.data},
      {"origin", report.origin},
      {"referer", report.referer},
  };
}

}  // namespace velto::test
