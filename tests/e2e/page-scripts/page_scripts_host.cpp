// A test host for the injected page scripts: one real web-view window on a page of the fake
// platform, carrying the program's own window script (the main window's or an extra window's)
// behind an optional test script, with the program's real capability. The program's command
// bodies are replaced by scripted answers, and every call is printed on standard output as
//   call {"command": ..., "args": ..., ...}
// so a test sees exactly what the scripts asked of the shell.
//
//   page-scripts-host --page URL [--panel URL] [--extra-window] [--label L] [--before FILE]
//                     [--answers FILE] [--expose-script] [--allow-tls-host HOST]... [--hidden]
//
// Answers (JSON object, command name -> answer): {"result": value}, {"error": "text"},
// {"never": true} (left unanswered), {"delay_ms": n, ...} (answered later), {"fake": true}
// (the download commands' stand-in slot below), {"sequence": [answer, ...]} (in turn, then the
// last one again). Unscripted commands are not the program's ("Command ... not found"), except
// the download commands (fake slot) and velto_app_ready (null).
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "file_io.h"
#include "context/asset_table.h"
#include "main/setup.h"
#include "main/window_commands.h"
#include "page_scripts/desktop_bridge.h"
#include "velto/build_settings.h"
#include "webshell/command_args.h"
#include "webshell/shell.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Options {
  std::string page;
  std::optional<std::string> panel;
  bool extra_window = false;
  std::string label = "main";
  std::string before_file;
  std::string answers_file;
  bool expose_script = false;
  std::vector<std::string> tls_hosts;
  bool hidden = false;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "page-scripts-host: " << why << "\n";
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--page") o.page = value();
    else if (a == "--panel") o.panel = value();
    else if (a == "--extra-window") o.extra_window = true;
    else if (a == "--label") o.label = value();
    else if (a == "--before") o.before_file = value();
    else if (a == "--answers") o.answers_file = value();
    else if (a == "--expose-script") o.expose_script = true;
    else if (a == "--allow-tls-host") o.tls_hosts.push_back(value());
    else if (a == "--hidden") o.hidden = true;
    else usage("unknown argument " + a);
  }
  if (o.page.empty()) usage("--page is needed");
  return o;
}

std::string read_file(const std::string& path) {
  std::optional<std::string> text = velto::test::try_read_file(path);
  if (!text) usage("cannot read " + path);
  return std::move(*text);
}

std::mutex out_mu;
void say(const std::string& kind, const json& data) {
  std::lock_guard lock(out_mu);
  std::cout << kind << ' ' << data.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

// The download slot's stand-in: one pending file, as the shell keeps it.
struct FakeSlot {
  std::optional<std::string> path;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  int kept = 0;
};

class Host {
 public:
  explicit Host(json answers) : answers_(std::move(answers)) {}

  bool handle(webshell::InvokeRequest r) {
    json record = {{"command", r.command}};
    if (const auto* j = std::get_if<json>(&r.payload)) {
      // Chunks carry megabytes of base64: their size is what matters here.
      if (r.command == "velto_torvan_chunk") record["args"] = {{"data_chars", text_size(*j, "data")}};
      else record["args"] = *j;
    } else {
      record["bytes_payload"] = std::get<std::vector<std::uint8_t>>(r.payload).size();
    }

    const json* scripted = next_scripted(r.command);
    // The install always takes the download out of the slot first, as the shell does; its
    // answer may still be scripted.
    const bool fake = is_download_command(r.command) && (!scripted || scripted->value("fake", false) ||
                                                         r.command == "velto_torvan_install");
    if (fake) {
      fake_download(r, record, scripted);
      return true;
    }
    if (!scripted) {
      if (r.command == "velto_app_ready") {
        say("call", record);
        r.answer->resolve(nullptr);
        return true;
      }
      record["unscripted"] = true;
      say("call", record);
      return false;
    }
    say("call", record);
    answer_later(r.answer, *scripted);
    return true;
  }

 private:
  static bool is_download_command(const std::string& c) {
    return c == "velto_torvan_begin" || c == "velto_torvan_chunk" || c == "velto_torvan_cancel" ||
           c == "velto_torvan_install";
  }

  static std::size_t text_size(const json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return 0;
    return args[key].get_ref<const std::string&>().size();
  }

  const json* next_scripted(const std::string& command) {
    if (!answers_.is_object() || !answers_.contains(command)) return nullptr;
    const json& scripted = answers_[command];
    if (!scripted.contains("sequence")) return &scripted;
    const json& seq = scripted["sequence"];
    std::size_t& n = turns_[command];
    const json* pick = &seq[std::min(n, seq.size() - 1)];
    ++n;
    return pick;
  }

  static void answer_now(const std::shared_ptr<webshell::AnswerChannel>& answer, const json& scripted) {
    if (scripted.value("never", false)) return;
    if (scripted.contains("error")) answer->reject(scripted["error"].get<std::string>());
    else answer->resolve(scripted.value("result", json()));
  }

  static void answer_later(std::shared_ptr<webshell::AnswerChannel> answer, const json& scripted) {
    const int delay = scripted.value("delay_ms", 0);
    if (delay <= 0) return answer_now(answer, scripted);
    struct Later {
      std::shared_ptr<webshell::AnswerChannel> answer;
      json scripted;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay),
        +[](gpointer p) -> gboolean {
          auto* later = static_cast<Later*>(p);
          answer_now(later->answer, later->scripted);
          return G_SOURCE_REMOVE;
        },
        new Later{std::move(answer), scripted}, +[](gpointer p) { delete static_cast<Later*>(p); });
  }

  template <class T>
  bool read(webshell::InvokeRequest& r, webshell::ArgResult<T> result, T& out, json& record) {
    if (!result.ok()) {
      record["answer_error"] = result.error().text;
      say("call", record);
      r.answer->reject(result.error().text);
      return false;
    }
    out = std::move(result.value());
    return true;
  }

  void fake_download(webshell::InvokeRequest& r, json& record, const json* scripted) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / "velto-torvan";
    if (r.command == "velto_torvan_begin") {
      std::string name;
      std::optional<std::uint64_t> total;
      if (!read(r, webshell::read_command_arg(r.command, "filename", r.payload), name, record)) return;
      if (!read(r, webshell::read_optional_u64_arg(r.command, "total", r.payload), total, record))
        return;
      fs::create_directories(folder);
      const std::string base = fs::path(name).filename().string();
      const fs::path path = folder / (base.empty() ? "download" : base);
      std::ofstream(path, std::ios::binary | std::ios::trunc);
      slot_ = FakeSlot{path.string(), total.value_or(0), 0, slot_.kept};
      say("call", record);
      r.answer->resolve(path.string());
      return;
    }
    if (r.command == "velto_torvan_chunk") {
      std::string data;
      if (!read(r, webshell::read_command_arg(r.command, "data", r.payload), data, record)) return;
      gsize n = 0;
      guchar* bytes = g_base64_decode(data.c_str(), &n);
      record["bytes"] = n;
      if (!slot_.path) {
        g_free(bytes);
        record["answer_error"] = "no download in progress";
        say("call", record);
        r.answer->reject("no download in progress");
        return;
      }
      std::ofstream(*slot_.path, std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
      g_free(bytes);
      slot_.received += n;
      record["received"] = slot_.received;
      say("call", record);
      r.answer->resolve(slot_.received);
      return;
    }
    if (r.command == "velto_torvan_cancel") {
      record["had_download"] = slot_.path.has_value();
      if (slot_.path) {
        std::error_code ec;
        fs::remove(*slot_.path, ec);
        record["removed"] = *slot_.path;
      }
      slot_.path.reset();
      say("call", record);
      r.answer->resolve(nullptr);
      return;
    }
    // velto_torvan_install: the slot is taken out whatever follows, as the shell does.
    std::optional<std::string> kind;
    if (!read(r, webshell::read_optional_text_arg(r.command, "kind", r.payload), kind, record)) return;
    if (!slot_.path) {
      record["answer_error"] = "no download in progress";
      say("call", record);
      r.answer->reject("no download in progress");
      return;
    }
    const std::string path = *slot_.path;
    slot_.path.reset();
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    record["file_size"] = ec ? -1 : static_cast<long long>(size);
    record["received"] = slot_.received;
    record["total"] = slot_.total;
    if (ec || size == 0 || size != slot_.received || (slot_.total && slot_.total != slot_.received)) {
      fs::remove(path, ec);
      record["answer_error"] = "incomplete download";
      say("call", record);
      r.answer->reject("incomplete download");
      return;
    }
    // Kept for the test to compare with what the server sent.
    const fs::path kept = folder / ("kept-" + std::to_string(++slot_.kept));
    fs::rename(path, kept, ec);
    record["kept"] = kept.string();
    say("call", record);
    if (scripted && !scripted->value("fake", false)) {
      answer_later(r.answer, *scripted);
    } else {
      const char* home = std::getenv("HOME");
      const fs::path dest = fs::path(home ? home : "/") / "Applications" / fs::path(path).filename();
      r.answer->resolve({{"exit", 0}, {"path", dest.string()}});
    }
  }

  json answers_;
  std::map<std::string, std::size_t> turns_;
  FakeSlot slot_;
};

// The fake platform's certificate names its subdomains only by a wildcard; a test that fetches
// from one allows that host up front.
void allow_tls_hosts(WebKitWebView* view, const std::vector<std::string>& hosts) {
  if (hosts.empty() || std::string(velto::settings::EXTRA_CA_FILE).empty()) return;
  GError* error = nullptr;
  GTlsCertificate* cert =
      g_tls_certificate_new_from_file(std::string(velto::settings::EXTRA_CA_FILE).c_str(), &error);
  if (!cert) {
    std::cerr << "page-scripts-host: " << (error ? error->message : "no certificate") << "\n";
    if (error) g_error_free(error);
    return;
  }
  WebKitWebContext* context = webkit_web_view_get_context(view);
  for (const auto& h : hosts)
    webkit_web_context_allow_tls_certificate_for_host(context, cert, h.c_str());
  g_object_unref(cert);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  say("loaded", {{"uri", uri ? uri : ""}});
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  json answers = json::object();
  if (!o.answers_file.empty()) {
    answers = json::parse(read_file(o.answers_file), nullptr, false);
    if (!answers.is_object()) usage("the answers file must hold a JSON object");
  }
  auto host = std::make_shared<Host>(std::move(answers));

  // The program's real context: its capability decides what the scripts may call.
  velto::AppContext context = velto::app_context(velto::embedded_asset_table());
  webshell::ShellBuilder builder;
  velto::configure_shell(context, builder);
  builder.extra_ca_file = velto::settings::EXTRA_CA_FILE;
  builder.invoke_handler = [host](webshell::InvokeRequest r) { return host->handle(std::move(r)); };
  builder.setup = [&o](const webshell::App& app) -> webshell::Status {
    auto d = webshell::new_window_description(o.label, o.page, true);
    d.title = "page scripts";
    d.inner_size = webshell::LogicalSize{800, 600};
    d.visible = !o.hidden;
    std::string before = o.before_file.empty() ? std::string() : read_file(o.before_file);
    if (o.expose_script) {
      before += "\nwindow.__TEST_BRIDGE_SCRIPT__=" +
                json(std::string(velto::desktop_bridge_script())).dump() + ";\n";
    }
    if (!before.empty()) webshell::add_init_script(d, before);
    if (o.extra_window) {
      webshell::add_init_script(
          d, velto::extra_window_script(o.panel.value_or(""), velto::desktop_bridge_script()));
    } else if (o.panel) {
      webshell::add_init_script(d, velto::main_init_script(*o.panel, "fa"));
    } else {
      webshell::add_init_script(d, std::string(velto::desktop_bridge_script()));
    }
    auto w = webshell::build_window(app, std::move(d));
    if (!w) return w.error();
    const auto hosts = o.tls_hosts;
    (void)webshell::run_with_webview(*w, [hosts](WebKitWebView* v) {
      allow_tls_hosts(v, hosts);
      g_signal_connect(v, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    });
    say("ready", {{"label", o.label}});
    return {};
  };
  return webshell::run_shell(std::move(builder));
}
