// Equality of two JSON values that also checks each value's type (nlohmann's == calls 1, 1u and
// 1.0 equal), tells -0.0 from 0.0 and takes an object's key order into account. Header-only, so
// that the fuzz targets can use it too.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace velto::test {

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
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    default: return a == b;
  }
}

}  // namespace velto::test
