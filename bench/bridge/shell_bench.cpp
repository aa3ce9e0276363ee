// The shell's bridge: the same page calls the built-in command "shell:app.version" through
// the internal bridge object, with the invoke key, the access check and the answer channel.
#include <cstdio>

#include "bench_page.h"
#include "webshell/access.h"
#include "webshell/shell.h"

using namespace webshell;

namespace {

constexpr const char* kSetup = R"(
window.BENCH_CALL = () => window.__WEBSHELL_INTERNALS__.invoke('shell:app.version', {});
window.BENCH_DONE = means => window.__WEBSHELL_INTERNALS__.invoke('bench.done', {means});
)";

}  // namespace

int main() {
  ShellBuilder b;
  b.config.product_name = "bench";
  b.config.version = "9.9.9";
  b.config.identifier = "io.webshell.bench";
  auto acl = std::make_shared<AccessControl>();
  CommandGrant local{{*url::Glob::compile("main")}, {}, LocalContext{}};
  for (auto name : builtin_command_names()) acl->allowed[std::string(name)] = {local};
  acl->allowed["bench.done"] = {local};
  b.access = acl;
  b.assets = [](std::string_view) -> std::optional<AssetResponse> {
    std::string page = kBenchPage;
    return AssetResponse{std::vector<std::uint8_t>(page.begin(), page.end()), "text/html"};
  };
  b.invoke_handler = [](InvokeRequest r) {
    if (r.command != "bench.done") return false;
    std::printf("means %s\n", std::get<nlohmann::json>(r.payload)["means"].dump().c_str());
    std::fflush(stdout);
    r.answer->resolve(nullptr);
    request_exit(get_app_handle(r.webview), 0);
    return true;
  };
  b.setup = [](const App& app) -> Status {
    auto d = new_window_description("main", "bench.html", false);
    d.inner_size = LogicalSize{400, 300};
    add_init_script(d, kSetup);
    auto w = build_window(app, std::move(d));
    return w ? Status{} : Status{w.error()};
  };
  return run_shell(std::move(b));
}
