#include "remote/remote_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "common/child_process.h"
#include "torvan/download_folder.h"
#include "torvan/text_util.h"

namespace velto {
namespace {

constexpr std::string_view NOT_REMOTE_DESKTOP = "not the remote-desktop app";
constexpr std::string_view ENGINE_NAME = "veltoremotedesktop";

std::string engine_missing_error() { return "engine not installed"; }

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs the engine with one argument, APPDIR set to its folder and nothing on standard input;
// gives its standard output, trimmed.
webshell::Expected<std::string> run_engine_capture(const std::string& engine, std::string_view arg) {
  Command spec = new_command(engine);
  spec.args = {std::string(arg)};
  const auto [folder, name] = split_path(engine);
  if (engine.find('/') != std::string::npos) spec.env = {{"APPDIR", folder}};
  auto run = run_command_capture(spec);
  if (!run) return run.error();
  return std::string(webshell::text::trim_white_space(repair_utf8(run->out)));
}

}  // namespace

bool is_remote_desktop_build(std::string_view panel_url) {
  return panel_url.find("/app/remote-desktop") != std::string_view::npos;
}

std::vector<std::string> ENGINE_CANDIDATES() {
  std::vector<std::string> out;
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    const auto [folder, name] = split_path(std::string_view(buf, static_cast<std::size_t>(n)));
    if (!folder.empty()) out.push_back(join_path(join_path(folder, "engine"), ENGINE_NAME));
  }
  out.emplace_back("/opt/velto-remote-desktop/veltoremotedesktop");
  out.emplace_back("/usr/bin/veltoremotedesktop");
  return out;
}

RemoteSetup remote_setup_for(std::string_view panel_url) {
  return RemoteSetup{is_remote_desktop_build(panel_url), ENGINE_CANDIDATES()};
}

std::optional<std::string> find_engine(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    if (is_regular_file(c)) return c;
  }
  return std::nullopt;
}

RemoteEngineInfo merge_engine_info(std::string_view out) {
  std::string_view chosen = "{}";
  std::size_t start = 0;
  while (start <= out.size()) {
    auto end = out.find('\n', start);
    if (end == std::string_view::npos) end = out.size();
    std::string_view line = out.substr(start, end - start);
    if (end < out.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view text = webshell::text::trim_white_space(line);
    if (!text.empty() && text.front() == '{') {
      chosen = line;
      break;
    }
    start = end + 1;
  }
  RemoteEngineInfo info = nlohmann::json::parse(chosen, nullptr, /*allow_exceptions=*/false);
  if (!info.is_object()) info = nlohmann::json::object();
  info["installed"] = true;
  const auto service = info.find("service");
  if (service == info.end() || !service->is_boolean() || !service->get<bool>()) info["id"] = nullptr;
  return info;
}

bool remote_password_ok(std::string_view password) {
  std::size_t chars = 0;
  for (char c : password) {
    if (c == '"' || c == '\'') return false;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  }
  return chars >= 8 && password.size() <= 128;
}

CommandResult velto_rd_info(const RemoteSetup& setup) {
  if (!setup.remote_desktop_build) return CommandResult::fail(std::string(NOT_REMOTE_DESKTOP));
  const auto engine = find_engine(setup.engine_candidates);
  if (!engine) return CommandResult::ok(nlohmann::json{{"installed", false}});
  auto out = run_engine_capture(*engine, "--velto-info");
  if (!out) return CommandResult::fail(out.error().message);
  return CommandResult::ok(merge_engine_info(*out));
}

CommandResult velto_rd_start(const RemoteSetup& setup) {
  if (!setup.remote_desktop_build) return CommandResult::fail(std::string(NOT_REMOTE_DESKTOP));
  Command spec = new_command("systemctl");
  spec.args = {"--user", "start", "velto-remote-desktop.service"};
  if (auto r = run_command_status(spec); !r) return CommandResult::fail(r.error().message);
  return CommandResult::ok(nullptr);
}

CommandResult velto_rd_new_password(const RemoteSetup& setup) {
  if (!setup.remote_desktop_build) return CommandResult::fail(std::string(NOT_REMOTE_DESKTOP));
  const auto engine = find_engine(setup.engine_candidates);
  if (!engine) return CommandResult::fail(engine_missing_error());
  if (auto out = run_engine_capture(*engine, "--velto-new-password"); !out) {
    return CommandResult::fail(out.error().message);
  }
  return CommandResult::ok(nullptr);
}

CommandResult velto_rd_set_password(const RemoteSetup& setup, std::string_view password) {
  if (!setup.remote_desktop_build) return CommandResult::fail(std::string(NOT_REMOTE_DESKTOP));
  if (!remote_password_ok(password)) return CommandResult::fail("bad password");
  const auto engine = find_engine(setup.engine_candidates);
  if (!engine) return CommandResult::fail(engine_missing_error());
  Command spec = new_command("pkexec");
  spec.args = {*engine, "--password", std::string(password)};
  if (auto r = run_command_status(spec); !r) return CommandResult::fail(r.error().message);
  return CommandResult::ok(nullptr);
}

}  // namespace velto
