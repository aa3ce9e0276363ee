// splash-probe LANG: opens the program's own splash window (its description, its
// initialization script with LANG as the boot language, the embedded assets) and prints, as
// one JSON line on standard output, what the splash page shows once it has loaded: title,
// root language and direction, texts, and whether its mark and font loaded. Then it exits.
//
// The splash page cannot report by itself; this probe adds one script of its own after the
// program's and grants that script one command, so the program stays free of test code.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "context/app_context.h"
#include "main/setup.h"
#include "webshell/access.h"
#include "webshell/shell.h"

namespace {

constexpr const char* kReportCommand = "probe_report";

// Runs after the splash page's own script: waits for the page, its image and its font.
constexpr const char* kProbeScript = R"JS(
(function () {
  function send() {
    var img = document.querySelector("img.mark");
    var n = document.getElementById("n");
    var e = document.getElementById("e");
    var bar = document.querySelector(".bar i");
    window.__WEBSHELL_INTERNALS__.invoke("probe_report", {
      title: document.title,
      lang: document.documentElement.getAttribute("lang"),
      dir: document.documentElement.getAttribute("dir"),
      heading: n ? n.textContent : null,
      line: e ? e.textContent : null,
      mark_width: img && img.complete ? img.naturalWidth : 0,
      mark_height: img && img.complete ? img.naturalHeight : 0,
      font_loaded: document.fonts.check("34px Vazirmatn"),
      font_family: n ? getComputedStyle(n).fontFamily : null,
      has_runner: !!bar,
      vt_lang: window.__VT_LANG,
      navigator_language: navigator.language,
      width: window.innerWidth,
      height: window.innerHeight
    });
  }
  window.addEventListener("load", function () {
    document.fonts.load("800 34px Vazirmatn").then(send, send);
  });
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: splash-probe BOOT_LANGUAGE\n");
    return 2;
  }
  const std::string boot_language = argv[1];

  velto::AppContext context = velto::app_context(velto::embedded_asset_table());
  webshell::ShellBuilder builder;
  velto::configure_shell(context, builder);

  // Only the probe's own command, only for the splash window's local page.
  auto access = std::make_shared<webshell::AccessControl>();
  webshell::CommandGrant grant;
  grant.windows.push_back(*webshell::url::Glob::compile("splash"));
  grant.context = webshell::LocalContext{};
  access->allowed[kReportCommand].push_back(grant);
  builder.access = access;

  builder.invoke_handler = [](webshell::InvokeRequest request) {
    if (request.command != kReportCommand) return false;
    const auto* data = std::get_if<nlohmann::json>(&request.payload);
    std::cout << "splash-probe: " << (data ? data->dump() : "null") << std::endl;
    request.answer->resolve(nullptr);
    webshell::request_exit(webshell::get_app_handle(request.webview), 0);
    return true;
  };
  builder.setup = [boot_language](const webshell::App& app) -> webshell::Status {
    auto description = velto::splash_window_description("splash probe", boot_language);
    webshell::add_init_script(description, kProbeScript);
    auto built = webshell::build_window(app, std::move(description));
    if (!built) return built.error();
    return {};
  };
  return webshell::run_shell(std::move(builder));
}
