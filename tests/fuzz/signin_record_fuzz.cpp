// The sign-in record reader (a SAX reader that builds no document) against the record's rules
// applied to nlohmann's document of the same text, and the writer's round trip.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velto/signin/record.h"

namespace {

using nlohmann::json;
using velto::signin::SharedRecord;

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "signin_record_fuzz: %s\n", what);
  std::abort();
}

std::optional<std::uint8_t> version_of(const json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255)
    return static_cast<std::uint8_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() >= 0 &&
      v.get<std::int64_t>() <= 255)
    return static_cast<std::uint8_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> time_of(const json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// The record's reading rules, written plainly over a document.
std::optional<SharedRecord> reference(std::string_view text) {
  // One JSON value with only JSON white space around it: nlohmann skips a byte-order mark and
  // ends its input at a NUL byte, neither of which a JSON text may hold.
  if (text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  bool repeated = false;
  std::set<std::string> keys;
  const json doc = json::parse(
      text,
      [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 &&
            !keys.insert(parsed.get<std::string>()).second)
          repeated = true;
        return true;
      },
      false);
  if (doc.is_discarded() || repeated) return std::nullopt;
  const json *v = nullptr, *id = nullptr, *token = nullptr, *at = nullptr;
  if (doc.is_object()) {
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      if (it.key() == "v") v = &*it;
      if (it.key() == "user_id") id = &*it;
      if (it.key() == "refresh_token") token = &*it;
      if (it.key() == "updated_at") at = &*it;
    }
  } else if (doc.is_array()) {
    if (doc.size() < 3 || doc.size() > 4) return std::nullopt;
    v = &doc[0];
    id = &doc[1];
    token = &doc[2];
    if (doc.size() == 4) at = &doc[3];
  } else {
    return std::nullopt;
  }
  if (!v || !id || !token) return std::nullopt;
  SharedRecord r;
  const auto version = version_of(*v);
  if (!version || !id->is_string() || !token->is_string()) return std::nullopt;
  r.v = *version;
  r.user_id = id->get<std::string>();
  r.refresh_token = token->get<std::string>();
  r.updated_at = 0;
  if (at) {
    const auto t = time_of(*at);
    if (!t) return std::nullopt;
    r.updated_at = *t;
  }
  if (r.v != 1 || !velto::signin::is_valid_user_id(r.user_id) ||
      !velto::signin::is_valid_refresh_token(r.refresh_token))
    return std::nullopt;
  return r;
}

bool same(const SharedRecord& a, const SharedRecord& b) {
  return a.v == b.v && a.user_id == b.user_id && a.refresh_token == b.refresh_token &&
         a.updated_at == b.updated_at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<SharedRecord> ours = velto::signin::decode_shared_record(text);
  const std::optional<SharedRecord> want = reference(text);
  if (ours.has_value() != want.has_value())
    mismatch(ours ? "read a record from a text the rules refuse" : "refused a record the rules accept");
  if (!ours) return 0;
  if (!velto::signin::is_valid_record(*ours)) mismatch("handed out an invalid record");
  if (!same(*ours, *want)) mismatch("read other fields than the rules give");
  const std::optional<SharedRecord> again =
      velto::signin::decode_shared_record(velto::signin::encode_shared_record(*ours));
  if (!again || !same(*again, *ours)) mismatch("the written record does not read back");
  return 0;
}
