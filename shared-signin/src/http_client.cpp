#include "velto/signin/http_client.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>
#include <glib.h>

namespace velto::signin {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kUserAgent = "VeltoDesktop-Signin/0.1.0";
constexpr std::size_t kMaxCaFileBytes = 4 * 1024 * 1024;
constexpr const char* kSystemBundleFallback = "/etc/ssl/certs/ca-certificates.crt";

void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data;
  char buf[8192];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    data.append(buf, static_cast<std::size_t>(in.gcount()));
    if (data.size() > kMaxCaFileBytes) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return data;
}

// The CERTIFICATE blocks of a PEM text whose contents decode to a DER sequence; empty when none.
std::string pem_certificates(const std::string& pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t b = pem.find(kBegin, pos);
    if (b == std::string::npos) break;
    const std::size_t e = pem.find(kEnd, b + kBegin.size());
    if (e == std::string::npos) break;
    const std::string body = pem.substr(b + kBegin.size(), e - b - kBegin.size());
    gsize len = 0;
    guchar* der = g_base64_decode(body.c_str(), &len);
    const bool looks_like_der = der && len > 2 && der[0] == 0x30;
    g_free(der);
    if (!looks_like_der) return {};
    out.append(pem, b, e + kEnd.size() - b);
    out += '\n';
    pos = e + kEnd.size();
  }
  return out;
}

std::string system_ca_bundle_path() {
  ensure_curl();
  std::string path = kSystemBundleFallback;
  if (CURL* probe = curl_easy_init()) {
    char* p = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &p) == CURLE_OK && p && *p) path = p;
    curl_easy_cleanup(probe);
  }
  return path;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  CURL* easy = nullptr;
  std::string body;
  std::size_t max_body = 0;
  bool over_limit = false;
  bool headers_done = false;
  long status = 0;
  Clock::time_point headers_at;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  const std::string_view line(data, len);
  // Trailer lines after a chunked body come here too; they must not restart the body's clock.
  if (t->headers_done) return len;
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // An interim 1xx block is followed by the real response's headers.
    if (code < 100 || code >= 200) {
      t->headers_done = true;
      t->status = code;
      t->headers_at = Clock::now();
    }
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (t->body.size() + len > t->max_body) {
    t->over_limit = true;
    return 0;  // ends the transfer
  }
  t->body.append(data, len);
  return len;
}

bool is_header_safe(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

NetError unavailable(std::string detail) {
  return NetError{NetError::Kind::Unavailable, std::move(detail)};
}

}  // namespace

ClientSettings fallback_client_settings() {
  ClientSettings s;
  s.total_timeout = milliseconds(30000);
  return s;
}

SigninClient build_signin_client(const SigninConfig& config) {
  SigninClient client;
  client.origin = config.origin;
  client.settings.user_agent = kUserAgent;
  client.settings.connect_timeout = milliseconds(4000);
  client.settings.header_timeout = milliseconds(8000);
  client.settings.body_timeout = milliseconds(8000);
  if (config.extra_ca_file.empty()) return client;

  const std::optional<std::string> extra = read_small_file(config.extra_ca_file);
  const std::string certs = extra ? pem_certificates(*extra) : std::string();
  if (certs.empty()) {
    client.settings = fallback_client_settings();
    client.fallback = true;
    return client;
  }
  // One trust store: the system's certificates followed by the extra one.
  std::string bundle = read_small_file(system_ca_bundle_path()).value_or(std::string());
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += certs;
  client.settings.ca_bundle = std::move(bundle);
  return client;
}

std::optional<Clock::time_point> phase_deadline(const ClientSettings& s, Clock::time_point start,
                                                std::optional<Clock::time_point> headers_at) {
  std::optional<Clock::time_point> deadline;
  if (!headers_at && s.header_timeout.count() > 0) deadline = start + s.header_timeout;
  if (headers_at && s.body_timeout.count() > 0) deadline = *headers_at + s.body_timeout;
  if (s.total_timeout.count() > 0 && (!deadline || start + s.total_timeout < *deadline))
    deadline = start + s.total_timeout;
  return deadline;
}

Result<HttpReply, NetError> post_json(const SigninClient& client, std::string_view path,
                                      std::string_view body,
                                      const std::vector<HttpHeader>& extra_headers) {
  ensure_curl();
  const ClientSettings& s = client.settings;
  for (const auto& h : extra_headers)
    if (!is_header_safe(h.name) || !is_header_safe(h.value) || h.name.empty())
      return unavailable("a header value cannot be sent");

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return unavailable("no HTTP client");

  curl_slist* raw_list = nullptr;
  auto add = [&raw_list](const std::string& line) {
    if (curl_slist* next = curl_slist_append(raw_list, line.c_str())) raw_list = next;
  };
  add("Content-Type: application/json");
  add("Expect:");  // no 100-continue round trip for larger bodies
  for (const auto& h : extra_headers) add(h.name + ": " + h.value);
  std::unique_ptr<curl_slist, SlistDeleter> headers(raw_list);

  Transfer t;
  t.easy = easy.get();
  t.max_body = s.max_body_bytes;
  const std::string url = client.origin + std::string(path);
  CURL* e = easy.get();
  bool setup_ok = true;
  auto check = [&setup_ok](CURLcode c) { setup_ok = setup_ok && c == CURLE_OK; };
  check(curl_easy_setopt(e, CURLOPT_URL, url.c_str()));
  check(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https"));
  check(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  check(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  check(curl_easy_setopt(e, CURLOPT_POST, 1L));
  check(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
  check(curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data()));
  check(curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()));
  check(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header));
  check(curl_easy_setopt(e, CURLOPT_HEADERDATA, &t));
  check(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body));
  check(curl_easy_setopt(e, CURLOPT_WRITEDATA, &t));
  if (!s.user_agent.empty()) check(curl_easy_setopt(e, CURLOPT_USERAGENT, s.user_agent.c_str()));
  if (s.connect_timeout.count() > 0)
    check(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count())));
  if (s.total_timeout.count() > 0)
    check(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(s.total_timeout.count())));
  curl_blob ca{};
  if (!s.ca_bundle.empty()) {
    ca.data = const_cast<char*>(s.ca_bundle.data());
    ca.len = s.ca_bundle.size();
    ca.flags = CURL_BLOB_NOCOPY;
    check(curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &ca));
  }
  if (!setup_ok) return unavailable("the request cannot be formed");
  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK)
    return unavailable("the request cannot be started");

  // Drive the transfer ourselves so that the phase limits are exact: one clock until the
  // status and headers, another for the body.
  const auto start = Clock::now();
  std::optional<CURLcode> finished;
  bool body_timed_out = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      curl_multi_remove_handle(multi.get(), e);
      return unavailable("the transfer failed");
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
      if (msg->msg == CURLMSG_DONE) finished = msg->data.result;
    if (finished) break;
    if (t.headers_done && (t.status < 200 || t.status > 299)) break;  // the body is not needed

    const auto now = Clock::now();
    const auto deadline =
        phase_deadline(s, start, t.headers_done ? std::optional(t.headers_at) : std::nullopt);
    if (deadline && now >= *deadline) {
      if (!t.headers_done) {
        curl_multi_remove_handle(multi.get(), e);
        return unavailable("no response in time");
      }
      body_timed_out = true;
      break;
    }
    long wait_ms = 250;
    if (deadline)
      wait_ms = std::clamp<long>(
          static_cast<long>(std::chrono::duration_cast<milliseconds>(*deadline - now).count()) + 1, 1,
          250);
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait_ms), nullptr);
  }
  curl_multi_remove_handle(multi.get(), e);

  if (!t.headers_done) {
    const CURLcode code = finished.value_or(CURLE_OPERATION_TIMEDOUT);
    return unavailable(code == CURLE_OK ? "no response" : curl_easy_strerror(code));
  }
  HttpReply reply;
  reply.status = t.status;
  reply.body = std::move(t.body);
  if (body_timed_out) {
    reply.body_error = "the body did not arrive in time";
  } else if (t.over_limit) {
    reply.body_error = "the body is too large";
  } else if (!finished) {
    reply.body_error = "the body was not read";
  } else if (*finished != CURLE_OK) {
    reply.body_error = curl_easy_strerror(*finished);
  } else {
    reply.body_complete = true;
  }
  return reply;
}

}  // namespace velto::signin
