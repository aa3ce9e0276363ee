#include "fake_platform.h"
#include "file_io.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velto::test {
namespace {

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return g_ascii_tolower(x) == g_ascii_tolower(y);
         });
}

nlohmann::json headers_json(const Headers& headers) {
  auto out = nlohmann::json::array();
  for (const auto& [k, v] : headers) out.push_back({k, v});
  return out;
}

std::string base64(const std::string& bytes) {
  GCharPtr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return text.get();
}

// A route key: method, then path (with query when the route names one).
using RouteKey = std::pair<std::string, std::string>;

struct Route {
  std::vector<Response> responses;  // at least one
  std::size_t next = 0;
};

bool is_cors_origin(std::string_view origin) {
  return origin.starts_with("app://") || origin.starts_with("https://");
}

}  // namespace

// --- Response helpers -----------------------------------------------------------------------

Response Response::json(const nlohmann::json& value, int status) {
  Response r;
  r.status = status;
  r.body = value.dump();
  r.content_type = "application/json";
  return r;
}

Response Response::html(std::string text) {
  Response r;
  r.body = std::move(text);
  r.content_type = "text/html; charset=utf-8";
  return r;
}

Response Response::from_file(std::string path) {
  Response r;
  r.content_type = content_type_for(path);
  r.file = std::move(path);
  return r;
}

Response Response::redirect_to(std::string location, int status) {
  Response r;
  r.status = status;
  r.redirect = std::move(location);
  r.body.clear();
  return r;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::string RecordedRequest::path_only() const { return path.substr(0, path.find('?')); }

std::string content_type_for(std::string_view file_name) {
  static const std::pair<std::string_view, std::string_view> table[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".deb", "application/vnd.debian.binary-package"},
  };
  for (const auto& [ext, type] : table)
    if (file_name.ends_with(ext)) return std::string(type);
  return "application/octet-stream";
}

std::string test_pki_dir() {
  if (const char* dir = g_getenv("VELTO_TEST_PKI_DIR"); dir && *dir) return dir;
#ifdef VELTO_TEST_PKI_DIR
  return VELTO_TEST_PKI_DIR;
#else
  return "test-pki";
#endif
}
std::string test_cert_file() { return test_pki_dir() + "/cert.pem"; }
std::string test_key_file() { return test_pki_dir() + "/key.pem"; }

// --- the server -----------------------------------------------------------------------------

struct FakePlatform::Impl {
  std::string cert_file, key_file;
  FakePlatformOptions options;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  GMainContext* context = nullptr;  // owned by the server thread
  GMainLoop* loop = nullptr;
  std::thread thread;
  int bound_port = 0;

  mutable std::mutex mu;
  std::condition_variable changed;
  std::map<RouteKey, Route> routes;
  std::vector<std::pair<std::string, std::string>> folders;  // url prefix, folder
  std::vector<RecordedRequest> recorded;
  std::vector<Report> reported;
  std::ofstream log;

  // Answers still to finish (delayed or stalled); only touched on the server thread.
  struct Pending {
    SoupServerMessage* msg = nullptr;  // a reference is held
    guint source = 0;
    gulong finished_handler = 0;
    bool done = false;
  };
  std::vector<std::shared_ptr<Pending>> pending;

  void run(std::promise<std::string> ready);
  static void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
    static_cast<Impl*>(self)->handle(msg);
  }
  void handle(SoupServerMessage* msg);
  void answer(SoupServerMessage* msg, const Response& r);
  void handle_report(SoupServerMessage* msg, const RecordedRequest& req);
  bool handle_control(SoupServerMessage* msg, const RecordedRequest& req);
  std::optional<Response> find_route(const RecordedRequest& req);
  std::optional<Response> find_file(const RecordedRequest& req);
  void write_log(const RecordedRequest& req);
  void hold(SoupServerMessage* msg, std::chrono::milliseconds wait,
            std::function<void(SoupServerMessage*)> then);
};

namespace {

void set_body(SoupServerMessage* msg, const std::string& content_type, const std::string& body) {
  soup_server_message_set_response(msg, content_type.c_str(), SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

void add_cors(SoupServerMessage* msg, const RecordedRequest& req) {
  auto origin = req.header("Origin");
  if (!origin || !is_cors_origin(*origin)) return;
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(h, "Access-Control-Allow-Origin", origin->c_str());
  soup_message_headers_replace(h, "Vary", "Origin");
  soup_message_headers_replace(h, "Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  soup_message_headers_replace(h, "Access-Control-Allow-Headers", "content-type");
  soup_message_headers_replace(h, "Access-Control-Max-Age", "600");
}

}  // namespace

void FakePlatform::Impl::run(std::promise<std::string> ready) {
  context = g_main_context_new();
  g_main_context_push_thread_default(context);
  loop = g_main_loop_new(context, FALSE);

  std::string failure;
  GPtr<SoupServer> server;
  {
    GError* raw = nullptr;
    GPtr<GTlsCertificate> cert(
        g_tls_certificate_new_from_files(cert_file.c_str(), key_file.c_str(), &raw));
    ErrorPtr error(raw);
    if (!cert) {
      failure = "fake platform: cannot load " + cert_file + " / " + key_file + ": " +
                (error ? error->message : "unknown error");
    } else {
      server.reset(soup_server_new("tls-certificate", cert.get(), "server-header", "velto-fake-platform",
                                   nullptr));
      soup_server_add_handler(server.get(), nullptr, &Impl::on_request, this, nullptr);
      auto listen = [&](const char* address, int port) -> std::string {
        GPtr<GSocketAddress> addr(g_inet_socket_address_new_from_string(address, port));
        GError* e = nullptr;
        if (soup_server_listen(server.get(), addr.get(), SOUP_SERVER_LISTEN_HTTPS, &e)) return {};
        ErrorPtr owned(e);
        return owned ? owned->message : "unknown error";
      };
      if (auto e = listen("127.0.0.1", options.port); !e.empty()) {
        failure = "fake platform: cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + e;
      } else {
        GSList* uris = soup_server_get_uris(server.get());
        for (GSList* u = uris; u; u = u->next) {
          int p = g_uri_get_port(static_cast<GUri*>(u->data));
          if (p > 0) bound_port = p;
        }
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        // IPv6 loopback is a bonus: names under .localhost may resolve to either address.
        if (options.ipv6 && bound_port > 0) (void)listen("::1", bound_port);
      }
    }
  }
  ready.set_value(failure);
  if (failure.empty()) g_main_loop_run(loop);

  for (auto& p : pending) {
    if (p->source) g_source_remove(p->source);
    if (p->finished_handler) g_signal_handler_disconnect(p->msg, p->finished_handler);
    g_object_unref(p->msg);
  }
  pending.clear();
  if (server) soup_server_disconnect(server.get());
  server.reset();
  // Let the connections' own clean-up run before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_loop_unref(loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

void FakePlatform::Impl::hold(SoupServerMessage* msg, std::chrono::milliseconds wait,
                              std::function<void(SoupServerMessage*)> then) {
  auto p = std::make_shared<Pending>();
  p->msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
  p->finished_handler = g_signal_connect_swapped(
      msg, "finished", G_CALLBACK(+[](Pending* self) { self->done = true; }), p.get());
  pending.push_back(p);
  if (wait.count() < 0) return;  // held until the client leaves or the server stops
  struct Timer {
    Impl* impl;
    std::shared_ptr<Pending> p;
    std::function<void(SoupServerMessage*)> then;
  };
  auto* timer = new Timer{this, p, std::move(then)};
  GSource* source = g_timeout_source_new(static_cast<guint>(wait.count()));
  g_source_set_callback(
      source,
      +[](gpointer data) -> gboolean {
        auto* t = static_cast<Timer*>(data);
        t->p->source = 0;
        if (!t->p->done) t->then(t->p->msg);
        g_signal_handler_disconnect(t->p->msg, t->p->finished_handler);
        t->p->finished_handler = 0;
        auto& list = t->impl->pending;
        list.erase(std::remove(list.begin(), list.end(), t->p), list.end());
        g_object_unref(t->p->msg);
        return G_SOURCE_REMOVE;
      },
      timer, +[](gpointer data) { delete static_cast<Timer*>(data); });
  p->source = g_source_attach(source, context);
  g_source_unref(source);
}

void FakePlatform::Impl::answer(SoupServerMessage* msg, const Response& r) {
  if (r.delay.count() > 0) {
    Response now = r;
    now.delay = std::chrono::milliseconds(0);
    soup_server_message_pause(msg);
    hold(msg, r.delay, [this, now](SoupServerMessage* m) {
      answer(m, now);
      soup_server_message_unpause(m);
    });
    return;
  }
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  for (const auto& [k, v] : r.headers) soup_message_headers_append(h, k.c_str(), v.c_str());

  std::string body = r.body;
  if (!r.file.empty()) {
    auto content = try_read_file(r.file);
    if (!content) {
      soup_server_message_set_status(msg, 404, nullptr);
      set_body(msg, "text/plain", "fake platform: missing file " + r.file + "\n");
      return;
    }
    body = std::move(*content);
  }
  int status = r.status;
  if (!r.redirect.empty()) {
    if (status < 300 || status > 399) status = 302;
    soup_message_headers_replace(h, "Location", r.redirect.c_str());
  }
  soup_server_message_set_status(msg, status, nullptr);

  if (r.stall.count() == 0) {
    set_body(msg, r.content_type, r.body_before_stall + body);
    // A route that asks for "Transfer-Encoding: chunked" (no Content-Length) ends only once
    // its body is marked complete.
    if (soup_message_headers_get_encoding(h) == SOUP_ENCODING_CHUNKED)
      soup_message_body_complete(soup_server_message_get_response_body(msg));
    return;
  }
  // Headers and the first part now, the rest later (or never).
  soup_message_headers_set_content_type(h, r.content_type.c_str(), nullptr);
  soup_message_headers_set_content_length(h, r.body_before_stall.size() + body.size());
  SoupMessageBody* out = soup_server_message_get_response_body(msg);
  if (!r.body_before_stall.empty())
    soup_message_body_append(out, SOUP_MEMORY_COPY, r.body_before_stall.data(),
                             r.body_before_stall.size());
  hold(msg, r.stall, [body](SoupServerMessage* m) {
    SoupMessageBody* rest = soup_server_message_get_response_body(m);
    soup_message_body_append(rest, SOUP_MEMORY_COPY, body.data(), body.size());
    soup_message_body_complete(rest);
    soup_server_message_unpause(m);
  });
}

std::optional<Response> FakePlatform::Impl::find_route(const RecordedRequest& req) {
  std::lock_guard lock(mu);
  const std::string path_only = req.path_only();
  for (const auto& key : {RouteKey{req.method, req.path}, RouteKey{"*", req.path},
                          RouteKey{req.method, path_only}, RouteKey{"*", path_only}}) {
    auto it = routes.find(key);
    if (it == routes.end()) continue;
    Route& route = it->second;
    const Response& r = route.responses[std::min(route.next, route.responses.size() - 1)];
    if (route.next < route.responses.size()) ++route.next;
    return r;
  }
  return std::nullopt;
}

std::optional<Response> FakePlatform::Impl::find_file(const RecordedRequest& req) {
  if (req.method != "GET" && req.method != "HEAD") return std::nullopt;
  std::vector<std::pair<std::string, std::string>> places;
  {
    std::lock_guard lock(mu);
    places = folders;
  }
  if (!options.root.empty()) places.emplace_back("/", options.root);
  GCharPtr decoded(g_uri_unescape_string(req.path_only().c_str(), nullptr));
  if (!decoded) return std::nullopt;  // holds an encoded NUL or '/'
  const std::string path = decoded.get();
  for (const auto& [prefix, folder] : places) {
    if (!path.starts_with(prefix)) continue;
    std::string rest = path.substr(prefix.size());
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) continue;
    fs::path target = fs::weakly_canonical(base / fs::path(rest).relative_path(), ec);
    if (ec) continue;
    auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (b != base.end()) continue;  // outside the folder
    if (fs::is_directory(target, ec)) target /= "index.html";
    if (!fs::is_regular_file(target, ec)) continue;
    return Response::from_file(target.string());
  }
  return std::nullopt;
}

void FakePlatform::Impl::write_log(const RecordedRequest& req) {
  if (!log.is_open()) return;
  nlohmann::json line = {
      {"t_ms", std::chrono::duration_cast<std::chrono::milliseconds>(req.at - started).count()},
      {"method", req.method},
      {"path", req.path},
      {"host", req.host},
      {"headers", headers_json(req.headers)},
      {"body", req.body},
      {"body_base64", base64(req.body)},
  };
  std::lock_guard lock(mu);
  log << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  log.flush();
}

void FakePlatform::Impl::handle_report(SoupServerMessage* msg, const RecordedRequest& req) {
  add_cors(msg, req);
  if (req.method == "OPTIONS") {
    soup_server_message_set_status(msg, 204, nullptr);
    return;
  }
  if (req.method != "POST") {
    soup_server_message_set_status(msg, 405, nullptr);
    return;
  }
  Report report;
  report.at = req.at;
  report.data = nlohmann::json::parse(req.body, nullptr, false);
  if (report.data.is_discarded()) report.data = req.body;
  report.origin = req.header("Origin").value_or("");
  report.referer = req.header("Referer").value_or("");
  {
    std::lock_guard lock(mu);
    reported.push_back(std::move(report));
  }
  changed.notify_all();
  soup_server_message_set_status(msg, 204, nullptr);
}

bool FakePlatform::Impl::handle_control(SoupServerMessage* msg, const RecordedRequest& req) {
  if (!options.control) return false;
  const std::string what = req.path_only().substr(std::string_view("/__control/").size());
  auto reply = [&](int status, const nlohmann::json& body) {
    soup_server_message_set_status(msg, status, nullptr);
    set_body(msg, "application/json",
             body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return true;
  };
  if (req.method == "GET" && what == "requests") {
    auto out = nlohmann::json::array();
    std::lock_guard lock(mu);
    for (const auto& r : recorded) out.push_back(to_json(r));
    return reply(200, out);
  }
  if (req.method == "GET" && what == "reports") {
    auto out = nlohmann::json::array();
    std::lock_guard lock(mu);
    for (const auto& r : reported) out.push_back(to_json(r));
    return reply(200, out);
  }
  if (req.method != "POST") return reply(405, {{"error", "unknown control " + req.method + " " + what}});
  auto body = req.body.empty() ? nlohmann::json::object()
                               : nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object()) return reply(400, {{"error", "the body must be a JSON object"}});
  if (what == "reset") {
    std::lock_guard lock(mu);
    routes.clear();
    folders.clear();
    recorded.clear();
    reported.clear();
    return reply(200, {{"ok", true}});
  }
  auto text = [&](const char* key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
  };
  if (what == "folder") {
    if (text("prefix").empty() || text("folder").empty())
      return reply(400, {{"error", "prefix and folder are needed"}});
    std::lock_guard lock(mu);
    folders.emplace_back(text("prefix"), text("folder"));
    return reply(200, {{"ok", true}});
  }
  if (what != "route" && what != "unroute") return reply(404, {{"error", "unknown control " + what}});
  const std::string method = text("method").empty() ? "GET" : text("method");
  const std::string path = text("path");
  if (path.empty() || path[0] != '/') return reply(400, {{"error", "path must begin with /"}});
  std::lock_guard lock(mu);
  if (what == "unroute") {
    routes.erase({method, path});
    return reply(200, {{"ok", true}});
  }
  std::vector<Response> list;
  std::string error;
  if (body.contains("sequence")) {
    if (!body["sequence"].is_array() || body["sequence"].empty())
      return reply(400, {{"error", "sequence must be a non-empty list"}});
    for (const auto& item : body["sequence"]) {
      auto r = response_from_json(item, &error);
      if (!r) return reply(400, {{"error", error}});
      list.push_back(std::move(*r));
    }
  } else {
    auto r = response_from_json(body, &error);
    if (!r) return reply(400, {{"error", error}});
    list.push_back(std::move(*r));
  }
  routes[{method, path}] = Route{std::move(list), 0};
  return reply(200, {{"ok", true}});
}

void FakePlatform::Impl::handle(SoupServerMessage* msg) {
  RecordedRequest req;
  req.at = std::chrono::steady_clock::now();
  req.method = soup_server_message_get_method(msg);
  GUri* uri = soup_server_message_get_uri(msg);
  req.path = g_uri_get_path(uri);
  if (const char* q = g_uri_get_query(uri)) req.path += std::string("?") + q;
  SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
  soup_message_headers_foreach(
      in,
      +[](const char* name, const char* value, gpointer data) {
        static_cast<Headers*>(data)->emplace_back(name, value);
      },
      &req.headers);
  req.host = req.header("Host").value_or("");
  if (GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg))) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data) req.body.assign(data, size);
    g_bytes_unref(bytes);
  }
  write_log(req);

  const std::string path_only = req.path_only();
  if (path_only == "/__report") {
    handle_report(msg, req);
    return;
  }
  if (path_only.starts_with("/__control/") && handle_control(msg, req)) return;

  {
    std::lock_guard lock(mu);
    recorded.push_back(req);
  }
  changed.notify_all();

  if (auto r = find_route(req)) {
    answer(msg, *r);
  } else if (auto f = find_file(req)) {
    answer(msg, *f);
  } else {
    soup_server_message_set_status(msg, 404, nullptr);
    set_body(msg, "text/plain; charset=utf-8",
             "fake platform: no route for " + req.method + " " + req.path + "\n");
  }
}

// --- public interface -------------------------------------------------------------------------

FakePlatform::FakePlatform(std::string cert_file, std::string key_file, FakePlatformOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->cert_file = std::move(cert_file);
  impl_->key_file = std::move(key_file);
  impl_->options = std::move(options);
  if (!impl_->options.log_file.empty()) {
    impl_->log.open(impl_->options.log_file, std::ios::app);
    if (!impl_->log) throw std::runtime_error("fake platform: cannot open " + impl_->options.log_file);
  }
  std::promise<std::string> ready;
  auto result = ready.get_future();
  impl_->thread =
      std::thread([impl = impl_.get(), r = std::move(ready)]() mutable { impl->run(std::move(r)); });
  std::string failure = result.get();
  if (!failure.empty()) {
    impl_->thread.join();
    throw std::runtime_error(failure);
  }
}

FakePlatform::~FakePlatform() {
  g_main_context_invoke(
      impl_->context,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  impl_->thread.join();
}

int FakePlatform::port() const { return impl_->bound_port; }

std::string FakePlatform::origin() const {
  return "https://127.0.0.1:" + std::to_string(impl_->bound_port);
}

void FakePlatform::route(std::string method, std::string path, Response response) {
  route_sequence(std::move(method), std::move(path), {std::move(response)});
}

void FakePlatform::route_sequence(std::string method, std::string path,
                                  std::vector<Response> responses) {
  if (responses.empty()) throw std::invalid_argument("fake platform: empty route sequence");
  std::lock_guard lock(impl_->mu);
  impl_->routes[{std::move(method), std::move(path)}] = Route{std::move(responses), 0};
}

void FakePlatform::unroute(const std::string& method, const std::string& path) {
  std::lock_guard lock(impl_->mu);
  impl_->routes.erase({method, path});
}

void FakePlatform::clear_routes() {
  std::lock_guard lock(impl_->mu);
  impl_->routes.clear();
  impl_->folders.clear();
}

void FakePlatform::serve_folder(std::string url_prefix, std::string folder) {
  std::lock_guard lock(impl_->mu);
  impl_->folders.emplace_back(std::move(url_prefix), std::move(folder));
}

std::vector<RecordedRequest> FakePlatform::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

std::vector<RecordedRequest> FakePlatform::requests(std::string_view method,
                                                    std::string_view path_only) const {
  std::vector<RecordedRequest> out;
  std::lock_guard lock(impl_->mu);
  for (const auto& r : impl_->recorded)
    if (r.method == method && r.path_only() == path_only) out.push_back(r);
  return out;
}

std::vector<Report> FakePlatform::reports() const {
  std::lock_guard lock(impl_->mu);
  return impl_->reported;
}

void FakePlatform::clear_records() {
  std::lock_guard lock(impl_->mu);
  impl_->recorded.clear();
  impl_->reported.clear();
}

std::optional<RecordedRequest> FakePlatform::wait_for_request(
    const std::function<bool(const RecordedRequest&)>& match, std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mu);
  std::optional<RecordedRequest> found;
  impl_->changed.wait_for(lock, timeout, [&] {
    for (const auto& r : impl_->recorded)
      if (match(r)) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

std::optional<RecordedRequest> FakePlatform::wait_for_request(std::string_view method,
                                                              std::string_view path_only,
                                                              std::chrono::milliseconds timeout) {
  return wait_for_request(
      [&](const RecordedRequest& r) { return r.method == method && r.path_only() == path_only; },
      timeout);
}

std::optional<Report> FakePlatform::wait_for_report(const std::function<bool(const Report&)>& match,
                                                    std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mu);
  std::optional<Report> found;
  impl_->changed.wait_for(lock, timeout, [&] {
    for (const auto& r : impl_->reported)
      if (match(r)) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

std::optional<Report> FakePlatform::wait_for_report(std::string_view kind,
                                                    std::chrono::milliseconds timeout) {
  return wait_for_report(
      [&](const Report& r) {
        return r.data.is_object() && r.data.contains("kind") && r.data["kind"] == kind;
      },
      timeout);
}

}  // namespace velto::test
