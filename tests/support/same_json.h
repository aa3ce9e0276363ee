// What the JSON reader's tests hold it against nlohmann with. Header-only, so that the fuzz
// targets can use it too.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velto::test {

// Equality of two JSON values that also checks each value's type (nlohmann's == calls 1, 1u and
// 1.0 equal), tells -0.0 from 0.0 and takes an object's key order into account.
inline bool same_json(const nlohmann::json& a, const nlohmann::json& b) {
  using nlohmann::json;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto ib = b.begin();
      for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !same_json(*ia, *ib)) return false;
      return true;
    }
    case json::value_t::array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_json(a[i], b[i])) return false;
      return true;
    case json::value_t::number_float:
      return std::bit_cast<std::uint64_t>(a.get<double>()) ==
             std::bit_cast<std::uint64_t>(b.get<double>());
    default: return a == b;
  }
}

// The text with every lone surrogate escape replaced by \ufffd, which nlohmann then reads as the
// shell's reader reads the original.
inline std::string replace_lone_surrogates(std::string_view s) {
  auto unit_at = [&](std::size_t i) -> int {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const char c = s[k];
      const int h = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  };
  auto high = [](int u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto low = [](int u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out.push_back(s[i++]);
      continue;
    }
    const int unit = unit_at(i);
    if (unit < 0) {
      out.append(s.substr(i, 2));
      i += 2;
    } else if (high(unit) && low(unit_at(i + 6))) {
      out.append(s.substr(i, 12));
      i += 12;
    } else if (high(unit) || low(unit)) {
      out += "\\ufffd";
      i += 6;
    } else {
      out.append(s.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

}  // namespace velto::test
