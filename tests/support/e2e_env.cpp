#include "e2e_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "velto/build_settings.h"

namespace velto::test {
namespace fs = std::filesystem;
namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string record_dir() { return env_or("VELTO_E2E_RECORD_DIR", e2e_dir() + "/calls"); }

}  // namespace

const std::string& e2e_dir() {
  static const std::string dir = [] {
    if (const char* d = std::getenv("VELTO_E2E_DIR"); d && *d) {
      fs::create_directories(d);
      return std::string(d);
    }
    std::string pattern = (fs::temp_directory_path() / "velto-e2e.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
  }();
  return dir;
}

std::map<std::string, std::optional<std::string>> fresh_home_env(const std::string& label) {
  static std::atomic<int> counter{0};
  const fs::path base = fs::path(e2e_dir()) / "runs" / (std::to_string(++counter) + "-" + label);
  fs::remove_all(base);
  std::map<std::string, std::optional<std::string>> env;
  auto folder = [&](const char* var, const char* sub) {
    fs::path p = base / sub;
    fs::create_directories(p);
    env[var] = p.string();
    return p;
  };
  folder("HOME", "home");
  folder("XDG_CONFIG_HOME", "home/.config");
  folder("XDG_CACHE_HOME", "home/.cache");
  folder("XDG_DATA_HOME", "home/.local/share");
  folder("XDG_STATE_HOME", "home/.local/state");
  folder("TMPDIR", "tmp");
  fs::path run = folder("XDG_RUNTIME_DIR", "run");
  ::chmod(run.c_str(), 0700);
  return env;
}

std::string program_path_or(const char* built_in) { return env_or("VELTO_PROGRAM", built_in); }

std::string platform_host() { return velto::settings::PLATFORM_HOST; }

int test_port() {
  if (const char* p = std::getenv("VELTO_TEST_PORT"); p && *p) return std::atoi(p);
  std::string host = platform_host();
  auto colon = host.rfind(':');
  return colon == std::string::npos ? 443 : std::atoi(host.c_str() + colon + 1);
}

std::string platform_url(const std::string& path) { return "https://" + platform_host() + path; }

std::string panel_url() { return platform_url("/app/ko-sketch?standalone=1&sv=1.1.0.10"); }

std::vector<std::vector<std::string>> recorded_calls(const std::string& program) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(record_dir(), ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(program + ".") && name.ends_with(".args")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> calls;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    calls.push_back(std::move(args));
  }
  return calls;
}

void set_stand_in_result(const std::string& program, int status, const std::string& out) {
  fs::create_directories(record_dir());
  std::ofstream(record_dir() + "/" + program + ".status") << status << "\n";
  std::ofstream(record_dir() + "/" + program + ".stdout", std::ios::binary) << out;
}

}  // namespace velto::test
