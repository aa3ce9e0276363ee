// The page bridge: the message handler that receives JSON calls, the private scheme that
// receives raw-bytes calls, the invoke key and access checks, and the dispatch to the built-in
// commands or the application's handler.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "answer_channel.h"
#include "bridge_script.h"
#include "envelope.h"
#include "json_reader.h"
#include "rate_limit.h"
#include "shell_internal.h"
#include "ui_loop.h"

namespace webshell::detail {
namespace {

using StateRef = std::shared_ptr<WindowState>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A page may send refused calls in a tight loop: per window, the first refusal is logged as it
// is and the rest are counted, one summary a second. UI thread only; never destroyed, as the
// timer may still be pending when the program ends.
struct BadKeyLog {
  std::map<std::string, RepeatSummary, std::less<>> windows;
  guint flush_source = 0;
};

BadKeyLog& bad_key_log() {
  static BadKeyLog* log = new BadKeyLog;
  return *log;
}

void log_bad_key_summary(std::string_view label, std::uint64_t count) {
  print_stderr("webshell: dropped " + std::to_string(count) +
               " more page calls without this run's invoke key (window `" + std::string(label) + "`)\n");
}

void schedule_bad_key_flush();

gboolean flush_bad_key_log(gpointer) {
  BadKeyLog& log = bad_key_log();
  log.flush_source = 0;
  const Clock::time_point now = Clock::now();
  for (auto& [label, summary] : log.windows)
    if (const std::uint64_t n = summary.take_due(now)) log_bad_key_summary(label, n);
  schedule_bad_key_flush();
  return G_SOURCE_REMOVE;
}

void schedule_bad_key_flush() {
  BadKeyLog& log = bad_key_log();
  if (log.flush_source) return;
  std::optional<Clock::time_point> next;
  for (const auto& [label, summary] : log.windows)
    if (auto due = summary.due(); due && (!next || *due < *next)) next = due;
  if (!next) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
  log.flush_source =
      g_timeout_add(static_cast<guint>(std::max<decltype(wait)>(0, wait)), flush_bad_key_log, nullptr);
}

void log_bad_key(const WindowState& w) {
  BadKeyLog& log = bad_key_log();
  auto it = log.windows.find(w.label);
  if (it == log.windows.end())
    it = log.windows.emplace(w.label, RepeatSummary(std::chrono::seconds(1))).first;
  const RepeatSummary::Decision d = it->second.note(Clock::now());
  // The line names the window, never a key.
  if (d.line)
    print_stderr("webshell: dropped a page call without this run's invoke key (window `" + w.label +
                 "`)\n");
  if (d.summary) log_bad_key_summary(w.label, d.summary);
  schedule_bad_key_flush();
}

// Answers through the script message's reply: the page's promise gets the text.
class ScriptReplyChannel final : public OnceAnswerChannel {
 public:
  ScriptReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context)
      : context_(retain(context)), reply_(webkit_script_message_reply_ref(reply)) {}
  ~ScriptReplyChannel() override {
    // Unanswered: releasing the reply lets the engine send undefined, which the page script
    // takes as "no answer". WebKit objects are released on the UI thread only.
    if (!reply_ || on_ui_thread()) return;
    post_to_ui([r = reply_.release(), c = context_.release()] {
      GObjectPtr<JSCContext> context(c);
      ReplyPtr reply(r);
    });
  }

 protected:
  void deliver_on_ui(std::string text) override {
    if (!reply_) return;
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
    value.reset();
    reply_.reset();
    context_.reset();
  }

 private:
  using ReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
  GObjectPtr<JSCContext> context_;  // declared first: the reply goes first
  ReplyPtr reply_;
};

void append_cors(SoupMessageHeaders* h) {
  soup_message_headers_append(h, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST, OPTIONS");
  soup_message_headers_append(h, "Access-Control-Allow-Headers",
                              "Content-Type, Webshell-Invoke-Key, Webshell-Page, Webshell-Length");
  soup_message_headers_append(h, "Access-Control-Max-Age", "600");
  soup_message_headers_append(h, "Cache-Control", "no-store");
}

void finish_text(WebKitURISchemeRequest* request, guint status, std::string text) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  append_cors(headers);
  finish_scheme_request(request, status, take_bytes(std::move(text)), "text/plain; charset=utf-8",
                        headers);
}

// Answers a raw-bytes call through its scheme request; an unanswered call still finishes its
// request, with a status that the page script takes as "no answer".
class SchemeReplyChannel final : public OnceAnswerChannel {
 public:
  explicit SchemeReplyChannel(WebKitURISchemeRequest* request) : request_(retain(request)) {}
  ~SchemeReplyChannel() override {
    if (!request_) return;
    if (on_ui_thread()) finish_text(request_.get(), 204, {});
    else post_to_ui([r = request_.release()] { finish_text(adopt(r).get(), 204, {}); });
  }

 protected:
  void deliver_on_ui(std::string text) override {
    if (!request_) return;
    finish_text(request_.get(), 200, std::move(text));
    request_.reset();
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
};

bool same_site_tuple(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool is_local_page(const url::Url& page) { return page.scheme == "app" || page.scheme == kIpcScheme; }

// The key has been checked; now the caller's page and the rules decide.
void dispatch_call(AppState& app, const StateRef& caller, std::string command,
                   std::string_view claimed_page, Payload payload,
                   std::vector<std::pair<std::string, std::string>> headers,
                   const std::shared_ptr<OnceAnswerChannel>& answer) {
  auto refuse = [&] { answer->reject("Command " + command + " not allowed by ACL"); };
  const url::Url* page = current_page(*caller);
  if (!page) return refuse();
  // A call from a document that the web view has already left is judged by nobody.
  if (claimed_page != caller->parsed_uri_text) {
    std::optional<url::Url> claimed = url::parse_url(claimed_page);
    if (!claimed || !same_site_tuple(*claimed, *page)) return refuse();
  }
  const bool local = is_local_page(*page);
  const bool builtin = is_builtin_command(command);
  const CommandGrant* grant = nullptr;
  const bool exempt = !builtin && local && app.access && !app.access->app_acl;
  if (!exempt) {
    grant = app.access ? app.access->check(command, caller->label, caller->label, *page, local)
                       : nullptr;
    if (!grant) return refuse();
  }
  InvokeRequest request{
      std::move(command), std::move(payload), Window(caller), page->href(), answer, grant,
      std::move(headers)};
  if (builtin) return run_builtin_command(app, *caller, request);
  std::string name = request.command;
  if (!app.invoke_handler || !app.invoke_handler(std::move(request)))
    answer->reject("Command " + name + " not found");
}

gboolean on_script_message(const StateRef& caller, JSCValue* value, WebKitScriptMessageReply* reply) {
  std::shared_ptr<AppState> app = caller->app.lock();
  if (!app || caller->gone) return TRUE;
  if (!jsc_value_is_string(value)) {
    log_bad_key(*caller);
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  CallEnvelope call;
  switch (parse_envelope(text.get(), app->key, call)) {
    case EnvelopeStatus::bad_key:
      log_bad_key(*caller);
      return TRUE;  // the reply goes unanswered: the promise never settles
    case EnvelopeStatus::malformed: {
      auto answer = std::make_shared<ScriptReplyChannel>(reply, jsc_value_get_context(value));
      answer->reject("invalid invoke message");
      return TRUE;
    }
    case EnvelopeStatus::ok: break;
  }
  text.reset();
  auto answer = std::make_shared<ScriptReplyChannel>(reply, jsc_value_get_context(value));
  dispatch_call(*app, caller, std::move(call.command), call.page, Payload(std::move(call.args)), {},
                answer);
  return TRUE;
}

// A call body, read whole into one block. Growing a malloc'd block of this size moves its
// pages (mremap) rather than copying them, and nothing is zeroed first.
class BodyBuffer {
 public:
  BodyBuffer() = default;
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;
  ~BodyBuffer() { std::free(data_); }
  char* data() { return data_; }
  std::size_t size() const { return size_; }
  void resize(std::size_t n) {
    if (n > capacity_) {
      void* p = std::realloc(data_, n);
      if (!p) fatal("webshell: out of memory reading a call's body");
      data_ = static_cast<char*>(p);
      capacity_ = n;
    }
    size_ = n;
  }
  std::string_view view() const { return {data_, size_}; }
  void clear() {
    std::free(std::exchange(data_, nullptr));
    size_ = capacity_ = 0;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

enum class BodyStatus { ok, too_large, failed };

// The engine gives no length with a scheme request's body, so the page script sends its own
// count along; it only sizes the buffer (reading still goes to the body's end), so a wrong
// one costs a regrowth at most. 0: none.
std::size_t length_hint(const char* digits) {
  std::size_t n = 0;
  const std::string_view d = digits ? digits : "";
  if (d.empty() || d.size() > 15) return 0;
  for (char c : d) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// Reads the whole body into `out`, in place: the buffer is sized from the length when known (one
// read), else grown geometrically. Stops once more than `limit` bytes have come.
template <class Buffer>
BodyStatus read_body(GInputStream* in, std::size_t hint, std::size_t limit, Buffer& out) {
  if (hint > limit) return BodyStatus::too_large;
  std::size_t have = 0;
  out.resize(std::min(hint ? hint + 1 : std::size_t{64} << 10, limit + 1));  // +1: EOF at once
  for (;;) {
    gsize n = 0;
    if (!g_input_stream_read_all(in, out.data() + have, out.size() - have, &n, nullptr, nullptr))
      return BodyStatus::failed;
    have += n;
    if (have < out.size()) break;  // the stream has ended
    if (have > limit) return BodyStatus::too_large;
    out.resize(std::min(out.size() * 2, limit + 1));
  }
  out.resize(have);
  return BodyStatus::ok;
}

std::string too_large_text(std::size_t limit) {
  return "call too large: the shell takes at most " + std::to_string(limit) + " bytes";
}

StateRef* caller_of(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  return view ? static_cast<StateRef*>(g_object_get_data(G_OBJECT(view), "webshell-window")) : nullptr;
}

Headers request_headers(SoupMessageHeaders* in) {
  Headers out;
  if (!in) return out;
  soup_message_headers_foreach(
      in,
      [](const char* name, const char* value, gpointer list) {
        if (g_ascii_strcasecmp(name, kKeyHeader) != 0)
          static_cast<Headers*>(list)->emplace_back(name, value);
      },
      &out);
  return out;
}

// A call sent as a fetch body: raw bytes, or the JSON arguments of a call too large for a
// script message (under the "json/" prefix). The key is checked before the body is read.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  AppState& app = *static_cast<AppState*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) return finish_text(request, 204, {});
  StateRef* ref = caller_of(request);
  if (!ref || !method || std::strcmp(method, "POST") != 0) return finish_text(request, 404, {});
  std::shared_ptr<AppState> owner = (*ref)->app.lock();
  if (!owner || (*ref)->gone) return finish_text(request, 204, {});
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = in ? soup_message_headers_get_one(in, kKeyHeader) : nullptr;
  if (!key || !app.key.matches(key)) {
    log_bad_key(**ref);
    return finish_text(request, 204, {});  // unanswered, as a script message with a bad key
  }
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view json_prefix = kLargeCallPrefix;
  const bool is_json = uri.substr(0, json_prefix.size()) == json_prefix;
  std::string_view prefix = is_json ? json_prefix : std::string_view("webshell-ipc://localhost/");
  std::string command;
  if (uri.substr(0, prefix.size()) == prefix) {
    std::string raw(uri.substr(prefix.size()));
    if (GCharPtr decoded{g_uri_unescape_string(raw.c_str(), nullptr)}) command = decoded.get();
  }
  const char* page = soup_message_headers_get_one(in, kPageHeader);
  const std::size_t hint = length_hint(soup_message_headers_get_one(in, kLengthHeader));
  const std::size_t limit = app.config.max_call_bytes;
  auto answer = std::make_shared<SchemeReplyChannel>(request);
  GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  auto read = [&](auto& buffer) {
    switch (body ? read_body(body.get(), hint, limit, buffer) : BodyStatus::ok) {
      case BodyStatus::ok: return true;
      case BodyStatus::too_large: answer->reject(too_large_text(limit)); return false;
      case BodyStatus::failed: answer->reject("cannot read the call's body"); return false;
    }
    return false;
  };
  Payload payload;
  if (is_json) {
    BodyBuffer text;
    if (!read(text)) return;
    nlohmann::json args;
    if (!read_json(text.view(), args)) return void(answer->reject("invalid invoke message"));
    // Only the parsed arguments stay: the text goes before the command runs.
    text.clear();
    payload = std::move(args);
  } else {
    std::vector<std::uint8_t> bytes;
    if (!read(bytes)) return;
    payload = std::move(bytes);
  }
  body.reset();
  dispatch_call(app, *ref, std::move(command), page ? page : "", std::move(payload), request_headers(in),
                answer);
}

}  // namespace

void setup_bridge(AppState& app) {
  WebKitWebContext* context = app.web_context.get();
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, &app, nullptr);
  register_app_scheme(app);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"app", kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  std::string source = make_bridge_script(app.key.text(), app.config.global_api);
  app.bridge_script.reset(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                 nullptr));
  std::fill(source.begin(), source.end(), '\0');
}

void attach_bridge(const std::shared_ptr<WindowState>& window, WebKitUserContentManager* ucm) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kMessageHandlerName,
                                                                         nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  connect(ucm, signal.c_str(),
          [window](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) {
            return on_script_message(window, value, reply);
          });
}

}  // namespace webshell::detail
