// The shared sign-in record: its rules and its JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::signin {

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;  // wall-clock milliseconds since 1970; 0 when a stored text lacks it
};

// Wall clock in milliseconds since 1970; 0 before 1970.
std::int64_t now_millis();

// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
bool is_valid_user_id(std::string_view id);
// True when some byte of the token lies outside the refresh-token characters; false when empty.
bool check_token_chars(std::string_view token);
// 16 to 4096 bytes of refresh-token characters.
bool is_valid_refresh_token(std::string_view token);
// Version 1 and both texts within their rules.
bool is_valid_record(const SharedRecord& record);

// A fresh record stamped with now_millis, or none when either text breaks its rules.
std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token);

// Compact JSON object, members in field order.
std::string encode_shared_record(const SharedRecord& record);

// Reads a stored text strictly (object or array form; duplicate keys and trailing text refused)
// and validates it. None means "no record".
std::optional<SharedRecord> decode_shared_record(std::string_view text);

}  // namespace velto::signin
