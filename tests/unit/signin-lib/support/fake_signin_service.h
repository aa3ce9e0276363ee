// A scriptable HTTPS sign-in service on 127.0.0.1 for the sign-in library's tests: one
// SoupServer on a thread of its own, answers per path, and a record of what it received.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace signin_test {

struct Answer {
  int status = 200;
  std::string body;
  std::chrono::milliseconds header_delay{0};  // nothing is sent before this has passed
  bool stall = false;  // send the headers and `body`, then nothing more
  bool endless = false;  // send `body` as chunks every 50 ms, forever
};

struct Received {
  std::string method;
  std::string path;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Case-insensitive; none when absent.
  std::optional<std::string> header(const std::string& name) const;
};

class FakeSigninService {
 public:
  FakeSigninService(const std::string& cert_file, const std::string& key_file);
  ~FakeSigninService();
  FakeSigninService(const FakeSigninService&) = delete;
  FakeSigninService& operator=(const FakeSigninService&) = delete;

  int port() const;
  // "https://<host>:<port>"
  std::string origin(const std::string& host = "127.0.0.1") const;
  // Paths without an answer get 404.
  void answer(const std::string& path, Answer a);
  std::vector<Received> received() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace signin_test
