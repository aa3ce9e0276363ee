#include "wpt_data.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wpt {
namespace {

int hex4(const std::string& s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char c = s[k];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return -1;
    v = v * 16 + d;
  }
  return v;
}

// Rewrites "\uD8xx" escapes that are not part of a surrogate pair to "\uFFFD".
std::string repair_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    if (text[i + 1] != 'u') {  // another escape: copy both characters
      out.push_back(text[i]);
      out.push_back(text[++i]);
      continue;
    }
    const int unit = hex4(text, i + 2);
    bool lone = false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const bool pair = i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                        hex4(text, i + 8) >= 0xDC00 && hex4(text, i + 8) <= 0xDFFF;
      if (pair) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
      lone = true;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      lone = true;
    }
    if (lone) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

nlohmann::json load(const std::string& file_name) {
  const std::string path = std::string(WPT_DATA_DIR) + "/" + file_name;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(repair_surrogates(text.str()));
}

std::vector<Case> cases(const std::string& file_name) {
  std::vector<Case> out;
  const nlohmann::json data = load(file_name);
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i].is_object()) out.push_back({i, data[i]});
  }
  return out;
}

}  // namespace wpt
