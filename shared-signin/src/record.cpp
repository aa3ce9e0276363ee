#include "velto/signin/record.h"

#include <chrono>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

namespace velto::signin {
namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_id_char(unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }

bool is_token_char(unsigned char c) {
  switch (c) {
    case '+':
    case '-':
    case '.':
    case '/':
    case '=':
    case '_':
    case '~': return true;
    default: return is_ascii_alnum(c);
  }
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Reads the record's fields without building a document, so that deep or huge values in skipped
// members cost nothing but a scan.
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  using json = nlohmann::json;

  bool complete() const {
    return shape_ != Shape::None && have_v_ && have_id_ && have_token_ &&
           (shape_ != Shape::Array || (index_ == 3 || index_ == 4));
  }
  SharedRecord record() const { return rec_; }

  bool null() override { return scalar(Kind::Other); }
  bool boolean(bool) override { return scalar(Kind::Other); }
  bool number_integer(number_integer_t n) override {
    if (depth_ != 1) return true;
    return field_integer(n < 0, n < 0 ? 0 : static_cast<std::uint64_t>(n), n);
  }
  bool number_unsigned(number_unsigned_t n) override {
    if (depth_ != 1) return true;
    return field_integer(false, n, 0);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
  bool string(string_t& s) override {
    if (depth_ != 1) return true;
    const Field f = current_field();
    if (f == Field::UserId) {
      rec_.user_id = std::move(s);
      have_id_ = true;
      return advance();
    }
    if (f == Field::Token) {
      rec_.refresh_token = std::move(s);
      have_token_ = true;
      return advance();
    }
    return f == Field::Skipped ? advance() : false;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Shape::Object); }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    if (!seen_.insert(k).second) return false;  // a key given twice
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Shape::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Shape { None, Object, Array };
  enum class Field { V, UserId, Token, UpdatedAt, Skipped, Refused };
  enum class Kind { Other };

  Field current_field() const {
    if (shape_ == Shape::Object) {
      if (key_ == "v") return Field::V;
      if (key_ == "user_id") return Field::UserId;
      if (key_ == "refresh_token") return Field::Token;
      if (key_ == "updated_at") return Field::UpdatedAt;
      return Field::Skipped;
    }
    switch (index_) {
      case 0: return Field::V;
      case 1: return Field::UserId;
      case 2: return Field::Token;
      case 3: return Field::UpdatedAt;
      default: return Field::Refused;  // more than four elements
    }
  }

  bool advance() {
    if (shape_ == Shape::Array) ++index_;
    return true;
  }

  bool field_integer(bool negative, std::uint64_t magnitude, std::int64_t signed_value) {
    const Field f = current_field();
    if (f == Field::V) {
      if (negative || magnitude > 255) return false;
      rec_.v = static_cast<std::uint8_t>(magnitude);
      have_v_ = true;
      return advance();
    }
    if (f == Field::UpdatedAt) {
      if (negative) {
        rec_.updated_at = signed_value;
      } else {
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return false;
        rec_.updated_at = static_cast<std::int64_t>(magnitude);
      }
      return advance();
    }
    return f == Field::Skipped ? advance() : false;
  }

  // A scalar of a type that no field takes.
  bool scalar(Kind) {
    if (depth_ == 0) return false;  // the whole text is a scalar
    if (depth_ != 1) return true;
    return current_field() == Field::Skipped ? advance() : false;
  }

  bool open(Shape shape) {
    if (depth_ == 0) {
      shape_ = shape;
    } else if (depth_ == 1 && current_field() != Field::Skipped) {
      return false;  // a nested value where a field needs a number or a string
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1) return advance();
    return true;
  }

  Shape shape_ = Shape::None;
  int depth_ = 0;
  std::size_t index_ = 0;
  std::string key_;
  std::set<std::string> seen_;
  SharedRecord rec_{0, {}, {}, 0};
  bool have_v_ = false, have_id_ = false, have_token_ = false;
};

}  // namespace

std::int64_t now_millis() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto secs = duration_cast<seconds>(since);
  const auto nanos = duration_cast<nanoseconds>(since - secs);
  return static_cast<std::int64_t>(secs.count()) * 1000 + nanos.count() / 1'000'000;
}

bool is_valid_user_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!is_id_char(static_cast<unsigned char>(c))) return false;
  return true;
}

bool check_token_chars(std::string_view token) {
  for (char c : token)
    if (!is_token_char(static_cast<unsigned char>(c))) return true;
  return false;
}

bool is_valid_refresh_token(std::string_view token) {
  return token.size() >= 16 && token.size() <= 4096 && !check_token_chars(token);
}

bool is_valid_record(const SharedRecord& r) {
  return r.v == 1 && is_valid_user_id(r.user_id) && is_valid_refresh_token(r.refresh_token);
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token) {
  if (!is_valid_user_id(user_id) || !is_valid_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_millis()};
}

std::string encode_shared_record(const SharedRecord& r) {
  std::string out = "{\"v\":";
  out += std::to_string(r.v);
  out += ",\"user_id\":";
  append_json_string(out, r.user_id);
  out += ",\"refresh_token\":";
  append_json_string(out, r.refresh_token);
  out += ",\"updated_at\":";
  out += std::to_string(r.updated_at);
  out += '}';
  return out;
}

std::optional<SharedRecord> decode_shared_record(std::string_view text) {
  // The JSON reader would skip a byte-order mark and end the text at a NUL byte (which no JSON
  // text holds); a stored text may hold only white space around its value.
  if (text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  RecordReader reader;
  const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                                nlohmann::json::input_format_t::json, true, false);
  if (!parsed || !reader.complete()) return std::nullopt;
  SharedRecord rec = reader.record();
  if (!is_valid_record(rec)) return std::nullopt;
  return rec;
}

}  // namespace velto::signin
