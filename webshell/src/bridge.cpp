// The page bridge: the message handler that receives JSON calls, the private scheme that
// receives raw-bytes calls, the invoke key and access checks, and the dispatch to the built-in
// commands or the application's handler.
#include <cstring>

#include "answer_channel.h"
#include "bridge_script.h"
#include "envelope.h"
#include "shell_internal.h"
#include "ui_loop.h"

namespace webshell::detail {
namespace {

using StateRef = std::shared_ptr<WindowState>;

void log_bad_key(const WindowState& w) {
  // The line names the window, never a key.
  print_stderr("webshell: dropped a page call without this run's invoke key (window `" + w.label +
               "`)\n");
}

// Answers through the script message's reply: the page's promise gets the text.
class ScriptReplyChannel final : public OnceAnswerChannel {
 public:
  ScriptReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReplyChannel() override {
    // Unanswered: releasing the reply lets the engine send undefined, which the page script
    // takes as "no answer". WebKit objects are released on the UI thread only.
    if (!reply_) return;
    if (on_ui_thread()) {
      release(reply_, context_);
    } else {
      post_to_ui([r = reply_, c = context_] { release(r, c); });
    }
  }

 protected:
  void deliver_on_ui(std::string text) override {
    if (!reply_) return;
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    release(reply_, context_);
    reply_ = nullptr;
    context_ = nullptr;
  }

 private:
  static void release(WebKitScriptMessageReply* r, JSCContext* c) {
    webkit_script_message_reply_unref(r);
    g_object_unref(c);
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

void append_cors(SoupMessageHeaders* h) {
  soup_message_headers_append(h, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST, OPTIONS");
  soup_message_headers_append(h, "Access-Control-Allow-Headers",
                              "Content-Type, Webshell-Invoke-Key, Webshell-Page");
  soup_message_headers_append(h, "Access-Control-Max-Age", "600");
  soup_message_headers_append(h, "Cache-Control", "no-store");
}

void finish_text(WebKitURISchemeRequest* request, guint status, std::string text) {
  auto* holder = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  append_cors(headers);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Answers a raw-bytes call through its scheme request; an unanswered call still finishes its
// request, with a status that the page script takes as "no answer".
class SchemeReplyChannel final : public OnceAnswerChannel {
 public:
  explicit SchemeReplyChannel(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeReplyChannel() override {
    if (!request_) return;
    if (on_ui_thread()) {
      unanswered(request_);
    } else {
      post_to_ui([r = request_] { unanswered(r); });
    }
  }

 protected:
  void deliver_on_ui(std::string text) override {
    if (!request_) return;
    finish_text(request_, 200, std::move(text));
    g_object_unref(request_);
    request_ = nullptr;
  }

 private:
  static void unanswered(WebKitURISchemeRequest* r) {
    finish_text(r, 204, {});
    g_object_unref(r);
  }
  WebKitURISchemeRequest* request_;
};

bool same_site_tuple(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool is_local_page(const url::Url& page) {
  return page.scheme == "app" || page.scheme == kIpcScheme;
}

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
  InvokeRequest request{std::move(command), std::move(payload), Window(caller),
                        page->href(), answer, grant, std::move(headers)};
  if (builtin) return run_builtin_command(app, *caller, request);
  std::string name = request.command;
  if (!app.invoke_handler || !app.invoke_handler(std::move(request)))
    answer->reject("Command " + name + " not found");
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  const StateRef& caller = *static_cast<StateRef*>(data);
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
    case EnvelopeStatus::ok:
      break;
  }
  text.reset();
  auto answer = std::make_shared<ScriptReplyChannel>(reply, jsc_value_get_context(value));
  dispatch_call(*app, caller, std::move(call.command), call.page, Payload(std::move(call.args)), {},
                answer);
  return TRUE;
}

// A raw-bytes call waiting for its body.
struct PendingBytesCall {
  std::shared_ptr<AppState> app;
  StateRef caller;
  std::string command;
  std::string page;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<SchemeReplyChannel> answer;
  GOutputStream* sink;
};

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingBytesCall> call(static_cast<PendingBytesCall*>(data));
  GError* error = nullptr;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
  if (error) {
    g_error_free(error);
    g_object_unref(call->sink);
    call->answer->reject("cannot read the call's body");
    return;
  }
  auto* mem = G_MEMORY_OUTPUT_STREAM(call->sink);
  auto* bytes = static_cast<const std::uint8_t*>(g_memory_output_stream_get_data(mem));
  std::vector<std::uint8_t> body(bytes, bytes + g_memory_output_stream_get_data_size(mem));
  g_object_unref(call->sink);
  if (call->caller->gone) return;
  dispatch_call(*call->app, call->caller, std::move(call->command), call->page,
                Payload(std::move(body)), std::move(call->headers), call->answer);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  AppState& app = *static_cast<AppState*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) return finish_text(request, 204, {});
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* ref = view ? static_cast<StateRef*>(g_object_get_data(G_OBJECT(view), "webshell-window"))
                   : nullptr;
  if (!ref || !method || std::strcmp(method, "POST") != 0) return finish_text(request, 404, {});
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = in ? soup_message_headers_get_one(in, kKeyHeader) : nullptr;
  if (!key || !app.key.matches(key)) {
    log_bad_key(**ref);
    return finish_text(request, 204, {});
  }
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view prefix = "webshell-ipc://localhost/";
  std::string command;
  if (uri.substr(0, prefix.size()) == prefix) {
    std::string raw(uri.substr(prefix.size()));
    if (GCharPtr decoded{g_uri_unescape_string(raw.c_str(), nullptr)}) command = decoded.get();
  }
  auto call = std::make_unique<PendingBytesCall>();
  call->app = (*ref)->app.lock();
  call->caller = *ref;
  call->command = std::move(command);
  const char* page = soup_message_headers_get_one(in, kPageHeader);
  call->page = page ? page : "";
  soup_message_headers_foreach(
      in,
      [](const char* name, const char* value, gpointer out) {
        if (g_ascii_strcasecmp(name, kKeyHeader) != 0)
          static_cast<PendingBytesCall*>(out)->headers.emplace_back(name, value);
      },
      call.get());
  call->answer = std::make_shared<SchemeReplyChannel>(request);
  if (!call->app) return;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    dispatch_call(*call->app, call->caller, std::move(call->command), call->page,
                  Payload(std::vector<std::uint8_t>{}), std::move(call->headers), call->answer);
    return;
  }
  call->sink = g_memory_output_stream_new_resizable();
  GOutputStream* sink = call->sink;
  g_output_stream_splice_async(
      sink, body,
      GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, on_body_read, call.release());
  g_object_unref(body);
}

}  // namespace

void setup_bridge(AppState& app) {
  WebKitWebContext* context = app.web_context;
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, &app, nullptr);
  register_app_scheme(app);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"app", kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  std::string source = make_bridge_script(app.key.text(), app.config.global_api);
  app.bridge_script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                             nullptr);
  std::fill(source.begin(), source.end(), '\0');
}

void attach_bridge(const std::shared_ptr<WindowState>& window, WebKitUserContentManager* ucm) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kMessageHandlerName,
                                                                         nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  g_signal_connect_data(ucm, signal.c_str(), G_CALLBACK(on_script_message), new StateRef(window),
                        [](gpointer p, GClosure*) { delete static_cast<StateRef*>(p); },
                        GConnectFlags(0));
}

}  // namespace webshell::detail
