// Writes seed inputs for url_fuzz and url_pattern_fuzz from the web-platform-tests URL data:
// one file per case, its strings joined by NUL bytes as the targets read them.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "json_reader.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

bool load(const fs::path& file, json& out) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The bridge's reader turns lone surrogate escapes into U+FFFD, as the data's harness does.
  return in.good() || in.eof() ? webshell::detail::read_json(text, out) : false;
}

void write(const fs::path& dir, std::size_t n, const std::vector<std::string>& parts) {
  std::string body;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) body.push_back('\0');
    body += parts[i];
  }
  std::ofstream(dir / std::to_string(n), std::ios::binary) << body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: wpt_seeds WPT_DIR OUT_DIR\n";
    return 2;
  }
  const fs::path wpt = argv[1], out = argv[2];
  json urls, patterns;
  if (!load(wpt / "urltestdata.json", urls) || !load(wpt / "urlpatterntestdata.json", patterns)) {
    std::cerr << "wpt_seeds: cannot read the data in " << wpt << "\n";
    return 1;
  }
  fs::create_directories(out / "url");
  fs::create_directories(out / "url_pattern");
  std::size_t n = 0;
  for (const json& c : urls) {
    if (!c.is_object() || !c.contains("input") || !c["input"].is_string()) continue;
    std::vector<std::string> parts{c["input"].get<std::string>()};
    if (c.contains("base") && c["base"].is_string()) parts.push_back(c["base"].get<std::string>());
    write(out / "url", n++, parts);
  }
  n = 0;
  for (const json& c : patterns) {
    if (!c.is_object() || !c.contains("pattern") || !c["pattern"].is_array()) continue;
    const json& p = c["pattern"];
    if (p.empty() || !p[0].is_string()) continue;
    std::string input;
    if (c.contains("inputs") && c["inputs"].is_array() && !c["inputs"].empty() &&
        c["inputs"][0].is_string()) {
      input = c["inputs"][0].get<std::string>();
    }
    std::vector<std::string> parts{p[0].get<std::string>(), input};
    if (p.size() > 1 && p[1].is_string()) parts.push_back(p[1].get<std::string>());
    write(out / "url_pattern", n++, parts);
  }
  return 0;
}
