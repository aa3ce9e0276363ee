/*
 * Runs a libsoup HTTPS server on its own thread and GLib main context, so a test can block in
 * client code while the server goes on answering. The constructor starts the thread and waits
 * until run() reports a listening port or an error; the destructor asks the loop to quit and joins
 * the thread, which does its own clean-up. A request enters at on_request, which records it, looks
 * up an answer by path, and responds at once or leaves that to a timer. The mutex guards the
 * answers and the record, which both threads use; timers and pending messages belong to the server
 * thread alone.
 */
#include "fake_signin_service.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <libsoup/soup.h>
#include <strings.h>

namespace signin_test {

// A header sent more than once gives its first value; one that is present but empty gives an empty
// string, not nullopt.
std::optional<std::string> Received::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return std::nullopt;
}

struct FakeSigninService::Impl {
  std::string cert, key;
  std::thread thread;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  int port = 0;
  std::string start_error;
  // Set under mu once port and start_error are final, and set after a failed start too, so that
  // the constructor's wait ends either way.
  bool started = false;

  mutable std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, Answer> answers;
  std::vector<Received> seen;
  // Pending timers and the messages they hold, all owned by the server thread.
  std::vector<GSource*> sources;

  // One exchange, with its own reference to the message and its own copy of the answer, so a later
  // answer() call does not change a response under way. It is kept until run() ends, even when
  // finished, because timers hold a raw pointer to it.
  struct Pending {
    Impl* impl;
    SoupServerMessage* msg;
    Answer answer;
    bool finished = false;
  };
  std::vector<Pending*> pendings;

  void run() {
    g_main_context_push_thread_default(ctx);
    GError* err = nullptr;
    GTlsCertificate* tls = g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &err);
    if (tls) {
      server = soup_server_new("tls-certificate", tls, nullptr);
      g_object_unref(tls);
      // The null path makes this the handler for all paths, so a path without an answer is
      // recorded too before it gets its 404.
      soup_server_add_handler(server, nullptr, &Impl::on_request, this, nullptr);
      // Port 0 lets the system choose a free port, which is why the number is read back from the
      // server's URIs.
      if (soup_server_listen_local(server, 0,
                                   static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_HTTPS |
                                                                        SOUP_SERVER_LISTEN_IPV4_ONLY),
                                   &err)) {
        GSList* uris = soup_server_get_uris(server);
        if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      }
    }
    {
      std::lock_guard<std::mutex> g(mu);
      if (err) start_error = err->message;
      if (!err && port == 0) start_error = "no port";
      started = true;
    }
    if (err) g_error_free(err);
    cv.notify_all();
    if (start_error.empty()) g_main_loop_run(loop);
    // Timers go first, since their callbacks use the Pending objects deleted below. Destroying a
    // timer that has already ended does nothing, and the unref drops the reference add_timer kept.
    for (GSource* s : sources) {
      g_source_destroy(s);
      g_source_unref(s);
    }
    if (server) {
      soup_server_disconnect(server);
      g_object_unref(server);
    }
    for (Pending* p : pendings) {
      g_signal_handlers_disconnect_by_data(p->msg, p);
      g_object_unref(p->msg);
      delete p;
    }
    // Let the server's last callbacks run before the context goes.
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx);
  }

  // Attaches to ctx by hand because g_timeout_add would use the global default context, which this
  // thread does not run.
  void add_timer(unsigned ms, GSourceFunc fn, Pending* p) {
    GSource* s = g_timeout_source_new(ms);
    g_source_set_callback(s, fn, p, nullptr);
    g_source_attach(s, ctx);
    sources.push_back(s);
  }

  static void on_finished(SoupServerMessage*, gpointer data) {
    static_cast<Pending*>(data)->finished = true;
  }

  static void respond(Pending* p) {
    SoupServerMessage* msg = p->msg;
    const Answer& a = p->answer;
    soup_server_message_set_status(msg, static_cast<guint>(a.status), nullptr);
    SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(h, "Content-Type", "application/json");
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    // A chunked body that is not completed has no end for the client: it gets the status, the
    // headers and this text, then waits. The other branch completes the body, so the response ends
    // normally.
    if (a.stall || a.endless) {
      soup_message_headers_set_encoding(h, SOUP_ENCODING_CHUNKED);
      if (!a.body.empty())
        soup_message_body_append(body, SOUP_MEMORY_COPY, a.body.data(), a.body.size());
    } else {
      soup_message_body_append(body, SOUP_MEMORY_COPY, a.body.data(), a.body.size());
      soup_message_body_complete(body);
    }
  }

  static gboolean on_delay_done(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    // The client may have gone away during the delay; a finished message gets no response and no
    // further timer.
    if (!p->finished) {
      respond(p);
      soup_server_message_unpause(p->msg);
      if (p->answer.endless) p->impl->add_timer(50, &Impl::on_more, p);
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean on_more(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    if (p->finished) return G_SOURCE_REMOVE;
    SoupMessageBody* body = soup_server_message_get_response_body(p->msg);
    soup_message_body_append(body, SOUP_MEMORY_COPY, p->answer.body.data(), p->answer.body.size());
    // Writing stops once the queued chunks are sent, so a new chunk goes out only after an
    // unpause.
    soup_server_message_unpause(p->msg);
    return G_SOURCE_CONTINUE;
  }

  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                         gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Received r;
    r.method = soup_server_message_get_method(msg);
    r.path = path;
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&it, &name, &value)) r.headers.emplace_back(name, value);
    GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize len = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &len));
    r.body.assign(raw ? raw : "", len);
    g_bytes_unref(bytes);

    Answer a;
    {
      std::lock_guard<std::mutex> g(self->mu);
      // Recorded before any response starts, so received() shows the request even while its answer
      // is delayed or stalled.
      self->seen.push_back(std::move(r));
      const auto found = self->answers.find(path);
      if (found != self->answers.end()) {
        a = found->second;
      } else {
        a.status = 404;
        a.body = "{}";
      }
    }
    auto* p = new Pending{self, msg, a};
    g_object_ref(msg);
    self->pendings.push_back(p);
    g_signal_connect(msg, "finished", G_CALLBACK(&Impl::on_finished), p);
    // Without the pause libsoup would send the response when this handler returns. With a delay of
    // 200 ms, on_delay_done fills it in after 200 ms and then unpauses the message.
    if (a.header_delay.count() > 0) {
      soup_server_message_pause(msg);
      self->add_timer(static_cast<unsigned>(a.header_delay.count()), &Impl::on_delay_done, p);
      return;
    }
    respond(p);
    if (a.endless) self->add_timer(50, &Impl::on_more, p);
  }
};

FakeSigninService::FakeSigninService(const std::string& cert_file, const std::string& key_file)
    : impl_(std::make_unique<Impl>()) {
  impl_->cert = cert_file;
  impl_->key = key_file;
  impl_->ctx = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->ctx, FALSE);
  impl_->thread = std::thread([this] { impl_->run(); });
  std::unique_lock<std::mutex> g(impl_->mu);
  impl_->cv.wait(g, [this] { return impl_->started; });
  if (!impl_->start_error.empty()) {
    // A constructor that throws gets no destructor call, so the thread is joined and the loop and
    // context are released here; destroying a joinable std::thread would end the process.
    const std::string why = impl_->start_error;
    g.unlock();
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->ctx);
    throw std::runtime_error("the fake sign-in service cannot start: " + why);
  }
}

FakeSigninService::~FakeSigninService() {
  // The server thread has owned ctx since run() pushed it as its default, so the quit is queued
  // for that thread instead of being called here. A quit called before g_main_loop_run would be
  // lost.
  g_main_context_invoke(
      impl_->ctx,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  impl_->thread.join();
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->ctx);
}

// Needs no lock: run() writes port only before it sets started, and the constructor has waited for
// that.
int FakeSigninService::port() const { return impl_->port; }

std::string FakeSigninService::origin(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(impl_->port);
}

void FakeSigninService::answer(const std::string& path, Answer a) {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->answers[path] = std::move(a);
}

std::vector<Received> FakeSigninService::received() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->seen;
}

}  // namespace signin_test
