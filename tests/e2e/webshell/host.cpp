// A small program on the shell alone, for the shell's end-to-end tests. It reads a scenario
// (JSON file named by its one argument): the windows to open, the grants, the app-scheme
// pages; it offers a few "test.*" commands that exercise the shell from other threads, and it
// reports the web views' loads on standard output.
#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <webkit2/webkit2.h>

#include "webshell/access.h"
#include "webshell/shell.h"

using nlohmann::json;
using namespace webshell;

namespace {

std::mutex out_mu;
void say(const std::string& line) {
  std::lock_guard lock(out_mu);
  std::cout << "host: " << line << std::endl;
}

std::vector<url::Glob> globs(const json& list) {
  std::vector<url::Glob> out;
  for (const auto& g : list) out.push_back(*url::Glob::compile(g.get<std::string>()));
  return out;
}

std::shared_ptr<AccessControl> make_rules(const json& scenario) {
  auto acl = std::make_shared<AccessControl>();
  acl->app_acl = scenario.value("app_acl", true);
  std::vector<CommandGrant> grants;
  for (const auto& g : scenario.at("grants")) {
    CommandGrant grant;
    grant.windows = globs(g.value("windows", json::array()));
    grant.webviews = globs(g.value("webviews", json::array()));
    if (g.contains("remote")) {
      std::string source = g["remote"];
      auto pattern = url::UrlPattern::compile(source);
      if (!pattern) fatal("host: bad pattern " + source);
      grant.context = RemoteContext{*pattern, source};
    } else {
      grant.context = LocalContext{};
    }
    grants.push_back(std::move(grant));
  }
  std::vector<std::string> names(builtin_command_names().begin(), builtin_command_names().end());
  for (const auto& c : scenario.value("commands", json::array())) names.push_back(c);
  for (const auto& n : names) acl->allowed[n] = grants;
  return acl;
}

const json* arg(const InvokeRequest& r, const char* key) {
  const auto* obj = std::get_if<json>(&r.payload);
  if (!obj || !obj->is_object() || !obj->contains(key)) return nullptr;
  return &(*obj)[key];
}
std::string text_arg(const InvokeRequest& r, const char* key) {
  const json* v = arg(r, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// The window operations, called from a worker thread like a command task would.
Status window_op(const Window& w, const std::string& op, const InvokeRequest& r) {
  if (op == "show") return show_window(w);
  if (op == "focus") return focus_window(w);
  if (op == "close") return close_window(w);
  if (op == "maximize") return maximize_window(w);
  if (op == "unmaximize") return unmaximize_window(w);
  if (op == "fullscreen") return set_window_fullscreen(w, true);
  if (op == "unfullscreen") return set_window_fullscreen(w, false);
  if (op == "framed") return set_window_decorations(w, true);
  if (op == "frameless") return set_window_decorations(w, false);
  if (op == "center") return center_window(w);
  if (op == "size") {
    const json* width = arg(r, "width");
    const json* height = arg(r, "height");
    return set_window_size(w,
                           {width ? width->get<double>() : 640, height ? height->get<double>() : 480});
  }
  if (op == "clear") return clear_browsing_data(w);
  if (op == "navigate") return navigate_webview(w, text_arg(r, "url"));
  return Error{"unknown op " + op};
}

void answer_status(AnswerChannel& answer, const Status& s) {
  if (s) answer.resolve(nullptr);
  else answer.reject(s.error().message);
}

bool handle(InvokeRequest r) {
  const std::string& c = r.command;
  auto answer = r.answer;
  if (c == "test.echo") {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&r.payload)) {
      std::uint64_t sum = 0;
      for (auto b : *bytes) sum += b;
      std::string content_type;
      for (const auto& [k, v] : r.headers)
        if (g_ascii_strcasecmp(k.c_str(), "content-type") == 0) content_type = v;
      answer->resolve({{"bytes", bytes->size()}, {"sum", sum}, {"content_type", content_type}});
    } else {
      answer->resolve(std::get<json>(r.payload));
    }
    return true;
  }
  if (c == "test.size") {
    const json* v = arg(r, "s");
    answer->resolve(v && v->is_string() ? v->get_ref<const std::string&>().size() : 0);
    return true;
  }
  if (c == "test.fail") return answer->reject("boom"), true;
  if (c == "test.transport") {
    // Script messages carry no request headers; scheme requests always do.
    answer->resolve(r.headers.empty() ? "message" : "scheme");
    return true;
  }
  if (c == "test.unanswered") return true;
  if (c == "test.later") {
    std::thread([answer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      answer->resolve("later");
    }).detach();
    return true;
  }
  if (c == "test.race") {
    // Many threads answer the same call; exactly one answer may reach the page.
    std::thread([answer] {
      std::atomic<int> accepted{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
          if (i % 2 ? answer->resolve(i) : answer->reject("racer " + std::to_string(i))) ++accepted;
        });
      for (auto& t : threads) t.join();
      say("race accepted " + std::to_string(accepted.load()));
    }).detach();
    return true;
  }
  if (c == "test.emit") {
    std::string event = text_arg(r, "event");
    json payload = arg(r, "payload") ? *arg(r, "payload") : json();
    App app = get_app_handle(r.webview);
    std::thread([answer, app, event, payload] {
      answer_status(*answer, emit_event(app, event, payload));
    }).detach();
    return true;
  }
  if (c == "test.emit_text") {
    std::string event = text_arg(r, "event");
    std::string text = text_arg(r, "text");
    App app = get_app_handle(r.webview);
    std::thread([answer, app, event, text] {
      answer_status(*answer, emit_event_text(app, event, text));
    }).detach();
    return true;
  }
  if (c == "test.url") {
    std::string label = text_arg(r, "label");
    Window w = r.webview;
    if (!label.empty()) {
      auto found = find_webview_window(get_app_handle(r.webview), label);
      if (!found) return answer->reject("no window " + label), true;
      w = *found;
    }
    std::thread([answer, w] {
      auto url = current_url(w);
      if (url) answer->resolve(*url);
      else answer->reject(url.error().message);
    }).detach();
    return true;
  }
  if (c == "test.window") {
    std::string label = text_arg(r, "label");
    std::string op = text_arg(r, "op");
    App app = get_app_handle(r.webview);
    std::thread([answer, app, label, op, r = std::move(r)] {
      auto w = label.empty() ? std::optional<Window>(r.webview) : find_webview_window(app, label);
      if (!w) return void(answer->reject("no window " + label));
      answer_status(*answer, window_op(*w, op, r));
    }).detach();
    return true;
  }
  if (c == "test.build") {
    // Builds windows from several threads at once; all but one of a shared label fail.
    App app = get_app_handle(r.webview);
    std::string label = text_arg(r, "label");
    std::string page = text_arg(r, "page");
    int threads = arg(r, "threads") ? arg(r, "threads")->get<int>() : 1;
    std::thread([answer, app, label, page, threads] {
      std::vector<std::string> errors;
      std::mutex mu;
      int built = 0;
      std::vector<std::thread> ts;
      for (int i = 0; i < threads; ++i)
        ts.emplace_back([&] {
          auto d = new_window_description(label, page, page.rfind("http", 0) == 0);
          d.inner_size = LogicalSize{400, 300};
          auto w = build_window(app, std::move(d));
          std::lock_guard lock(mu);
          if (w) ++built;
          else errors.push_back(w.error().message);
        });
      for (auto& t : ts) t.join();
      answer->resolve({{"built", built}, {"errors", errors}});
    }).detach();
    return true;
  }
  if (c == "test.drag_source") {
    // A small window of this process that drags the given files, for drop tests.
    auto* uris = new std::vector<std::string>;
    if (const json* paths = arg(r, "paths"))
      for (const auto& p : *paths) {
        gchar* uri = g_filename_to_uri(p.get<std::string>().c_str(), nullptr, nullptr);
        uris->push_back(uri);
        g_free(uri);
      }
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(win), 120, 120);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(win), box);
    GtkTargetEntry target = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(
        box, "drag-data-get",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer data) {
          auto& list = *static_cast<std::vector<std::string>*>(data);
          std::vector<gchar*> ptrs;
          for (auto& u : list) ptrs.push_back(u.data());
          ptrs.push_back(nullptr);
          gtk_selection_data_set_uris(sel, ptrs.data());
        }),
        uris);
    gtk_widget_show_all(win);
    answer->resolve(nullptr);
    return true;
  }
  if (c == "test.exit") {
    App app = get_app_handle(r.webview);
    int code = arg(r, "code") ? arg(r, "code")->get<int>() : 0;
    std::thread([answer, app, code] { answer_status(*answer, request_exit(app, code)); }).detach();
    return true;
  }
  return false;
}

void watch_loads(const Window& w) {
  auto* label = new std::string(w.label());
  run_with_webview(w, [label](WebKitWebView* view) {
    g_signal_connect_data(view, "load-changed",
                          G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
                            if (e == WEBKIT_LOAD_FINISHED)
                              say("load-finished " + *static_cast<std::string*>(data) + " " +
                                  (webkit_web_view_get_uri(v) ? webkit_web_view_get_uri(v) : ""));
                          }),
                          label, nullptr, GConnectFlags(0));
    g_signal_connect_data(
        view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
          say("load-failed " + *static_cast<std::string*>(data) + " " + uri + " " + error->message);
          return FALSE;
        }),
        label, nullptr, GConnectFlags(0));
  });
}

Status setup(const App& app, const json& scenario) {
  if (scenario.contains("setup_error")) return Error{scenario["setup_error"].get<std::string>()};
  for (const auto& spec : scenario.at("windows")) {
    std::string page = spec.at("page");
    auto d = new_window_description(spec.at("label"), page, page.rfind("http", 0) == 0);
    d.title = spec.value("title", std::string("webshell test"));
    d.visible = spec.value("visible", true);
    d.maximized = spec.value("maximized", false);
    d.resizable = spec.value("resizable", true);
    d.decorations = spec.value("decorations", true);
    d.drag_drop_handler = spec.value("drag_drop", false);
    d.always_on_top = spec.value("always_on_top", false);
    d.skip_taskbar = spec.value("skip_taskbar", false);
    d.centered = spec.value("centered", false);
    if (spec.contains("background")) {
      const auto& c = spec["background"];
      d.window_background = d.webview_background = Rgba{c[0], c[1], c[2], c[3]};
    }
    if (spec.contains("size")) d.inner_size = LogicalSize{spec["size"][0], spec["size"][1]};
    if (spec.contains("init_script")) add_init_script(d, spec["init_script"]);
    auto w = build_window(app, std::move(d));
    if (!w) return w.error();
    watch_loads(*w);
    // Building the same label again must fail at once, on the UI thread too.
    auto again = build_window(app, new_window_description(spec.at("label"), page, false));
    if (!again) say("rebuild refused: " + again.error().message);
  }
  say("setup done");
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: webshell_e2e_host scenario.json\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  const json scenario = json::parse(text.str());

  ShellBuilder b;
  b.config.product_name = "Shell-test";
  b.config.version = "9.9.9";
  b.config.identifier = scenario.value("identifier", std::string("io.webshell.e2e"));
  b.config.max_call_bytes = scenario.value("max_call_bytes", b.config.max_call_bytes);
  b.access = make_rules(scenario);
  b.extra_ca_file = scenario.value("extra_ca", std::string());
  const json assets = scenario.value("assets", json::object());
  b.assets = [assets](std::string_view uri) -> std::optional<AssetResponse> {
    std::string path(uri.substr(std::string_view("app://localhost").size()));
    if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
    if (!assets.contains(path)) return std::nullopt;
    std::string body = assets[path];
    return AssetResponse{std::vector<std::uint8_t>(body.begin(), body.end()), "text/html"};
  };
  // A red square as the default window icon.
  for (int i = 0; i < 32 * 32; ++i)
    b.default_icon_rgba.insert(b.default_icon_rgba.end(), {255, 0, 0, 255});
  b.invoke_handler = handle;
  b.setup = [scenario](const App& app) { return setup(app, scenario); };
  const int status = run_shell(std::move(b));
  say("exit " + std::to_string(status));
  return status;
}
