// The blocking HTTPS client of the sign-in service calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/signin/config.h"
#include "velto/signin/result.h"

namespace velto::signin {

struct ClientSettings {
  std::string user_agent;  // empty: the HTTP library sends none
  std::chrono::milliseconds connect_timeout{0};  // 0: the library's own
  std::chrono::milliseconds header_timeout{0};  // until status and headers have arrived; 0: none
  std::chrono::milliseconds body_timeout{0};  // reading the body, from its start; 0: none
  std::chrono::milliseconds total_timeout{0};  // the whole request; 0: none
  std::string ca_bundle;  // PEM trust store; empty: the system's
  std::size_t max_body_bytes = 1024 * 1024;  // a larger reply body is unreadable
};

struct SigninClient {
  std::string origin;  // every call's address is the origin followed by its path
  ClientSettings settings;
  bool fallback = false;  // built with the HTTP library's defaults
};

// The sign-in client: user agent "VeltoDesktop-Signin/0.1.0", connect time-out 4 s, 8 s to the
// status and headers, 8 s more for the body, the system's certificates plus the configured extra
// one. When that cannot be built (an unreadable or invalid extra certificate), the fallback client
// with the library's defaults and a 30-second request time-out.
SigninClient build_signin_client(const SigninConfig& config);
ClientSettings fallback_client_settings();

struct NetError {
  enum class Kind { Rejected = 0, Unavailable = 1, BadReply = 2 };
  Kind kind = Kind::Unavailable;
  std::string detail;  // for diagnostics; never holds a header value or a body sent
  int code() const { return static_cast<int>(kind); }
};

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpReply {
  long status = 0;
  std::string body;
  bool body_complete = false;  // false when the body was not read to its end
  std::string body_error;  // why, when the read failed
};

// When a request in progress must end: the header limit counts from `start` until the headers
// arrive, then the body limit from their arrival; the total limit caps both. None: no limit.
std::optional<std::chrono::steady_clock::time_point> phase_deadline(
    const ClientSettings& settings, std::chrono::steady_clock::time_point start,
    std::optional<std::chrono::steady_clock::time_point> headers_at);

// POSTs a JSON body to origin + path. A failure before the status and headers arrive is
// Unavailable; the body of a non-2xx reply is not read. Header values holding control characters
// are refused before anything is sent.
Result<HttpReply, NetError> post_json(const SigninClient& client, std::string_view path,
                                      std::string_view body,
                                      const std::vector<HttpHeader>& extra_headers = {});

}  // namespace velto::signin
