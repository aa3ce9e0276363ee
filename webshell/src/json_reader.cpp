#include "json_reader.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "webshell/text.h"

// The string scan uses SSE2 where the compiler targets it (every x86-64 does);
// WEBSHELL_JSON_PORTABLE forces the eight-bytes-a-word fallback so tests can cover it.
#if defined(__SSE2__) && !defined(WEBSHELL_JSON_PORTABLE)
#define WEBSHELL_JSON_SSE2 1
#include <emmintrin.h>
#endif

namespace webshell::detail {
namespace {

using json = nlohmann::json;

constexpr int kMaxDepth = 512;

unsigned char byte_at(const char* p) { return static_cast<unsigned char>(*p); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end a run of plain string content: the closing quote, an escape, a control
// character (refused), or the lead byte of a non-ASCII sequence (validated on its own).
bool ends_plain_run(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

#if defined(WEBSHELL_JSON_SSE2)
// One bit per byte of the 16 at p that ends a plain run. The signed compare against 0x20 also
// catches bytes >= 0x80, which are negative as signed chars.
inline unsigned run_end_mask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i low_or_high = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), low_or_high)));
}
#endif

// The first byte in [p, end) that ends a plain run, or end.
const char* scan_plain(const char* p, const char* end) {
#if defined(WEBSHELL_JSON_SSE2)
  while (end - p >= 64) {
    const std::uint64_t mask = static_cast<std::uint64_t>(run_end_mask(p)) |
                               static_cast<std::uint64_t>(run_end_mask(p + 16)) << 16 |
                               static_cast<std::uint64_t>(run_end_mask(p + 32)) << 32 |
                               static_cast<std::uint64_t>(run_end_mask(p + 48)) << 48;
    if (mask != 0) return p + std::countr_zero(mask);
    p += 64;
  }
  while (end - p >= 16) {
    const unsigned mask = run_end_mask(p);
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#else
  // Whole words while no byte in them ends the run; the byte loop below finds the one that does.
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const std::uint64_t q = w ^ (ones * '"');
    const std::uint64_t b = w ^ (ones * '\\');
    const std::uint64_t hits = ((q - ones) & ~q) | ((b - ones) & ~b) |  // a '"' or '\\' byte
                               ((w - ones * 0x20) & ~w) |  // a byte below 0x20
                               w;  // a byte from 0x80
    if ((hits & highs) != 0) break;
    p += 8;
  }
#endif
  while (p != end && !ends_plain_run(byte_at(p))) ++p;
  return p;
}

// Validates the non-ASCII text starting at the lead byte at p and returns where it ends (at an
// ASCII byte or end), or nullptr when it is ill-formed. Alphabets of two-byte letters (Arabic,
// Persian, Cyrillic, Greek...) mixed with ASCII are checked 16 bytes at a time; anything else
// goes one sequence at a time.
const char* skip_utf8(const char* p, const char* end) {
#if defined(WEBSHELL_JSON_SSE2)
  // As signed bytes, continuations 0x80..0xBF are -128..-65 and two-byte leads 0xC2..0xDF
  // are -62..-33.
  const __m128i zero = _mm_setzero_si128();
  unsigned carry = 0;  // 1 when the previous block ended with a lead byte
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high == 0 && carry == 0) return p;  // plain ASCII again: back to the bulk scan
    const __m128i control =
        _mm_andnot_si128(_mm_cmplt_epi8(v, zero), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
        control);
    const __m128i lead =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)));
    const unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(lead));
    const unsigned conts =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
    // Every continuation right after a lead and nothing else above 0x7F: a well-formed block.
    if (_mm_movemask_epi8(stop) != 0 || (high & ~(leads | conts)) != 0 ||
        (((leads << 1) | carry) & 0xFFFF) != conts)
      break;
    carry = leads >> 15;
    p += 16;
  }
  p -= carry;  // the byte loop starts again at that lead
#endif
  while (p != end && byte_at(p) >= 0x80) {
    const int n = text::utf8_sequence(p, end);
    if (n < 0) return nullptr;
    p += n;
  }
  return p;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the four hex digits at p, or -1.
int hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hex_digit(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  char buf[4];
  std::size_t n;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

bool is_high_surrogate(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Whether a number that std::from_chars found out of range is too small for a double (it then
// reads as zero, as strtod gives) rather than too large (refused). [p, end) is already known to
// be a well-formed JSON number; the two cases lie hundreds of decimal orders apart.
bool is_underflow(const char* p, const char* end) {
  if (*p == '-') ++p;
  std::int64_t order = 0;  // the number is 0.d1d2... times ten to this, before the exponent
  bool nonzero = false;
  for (; p != end && is_digit(*p); ++p) {
    if (*p != '0') nonzero = true;
    if (nonzero) ++order;
  }
  if (p != end && *p == '.') {
    for (++p; p != end && is_digit(*p); ++p) {
      if (*p != '0') nonzero = true;
      if (!nonzero) --order;
    }
  }
  if (!nonzero) return true;
  std::int64_t exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p != end && is_digit(*p); ++p)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');  // saturates
    if (negative) exponent = -exponent;
  }
  return order + exponent <= 0;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Reads the whole text into root. Iterative, with an explicit stack of open containers, so
  // nesting depth costs no call stack.
  bool read(json& root) {
    json* open[kMaxDepth];
    int depth = 0;
    json* slot = &root;  // where the next value goes
    for (;;) {
      skip_space();
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
          if (depth == kMaxDepth) return false;
          *slot = json(json::value_t::object);
          ++p_;
          skip_space();
          if (p_ != end_ && *p_ == '}') {
            ++p_;
            break;
          }
          open[depth++] = slot;
          if (!read_member(*slot, slot)) return false;
          continue;
        case '[':
          if (depth == kMaxDepth) return false;
          *slot = json(json::value_t::array);
          ++p_;
          skip_space();
          if (p_ != end_ && *p_ == ']') {
            ++p_;
            break;
          }
          open[depth++] = slot;
          slot = &slot->get_ptr<json::array_t*>()->emplace_back();
          continue;
        case '"':
          *slot = json(json::value_t::string);
          if (!read_string(*slot->get_ptr<json::string_t*>())) return false;
          break;
        case 't':
          if (!read_word("true")) return false;
          *slot = true;
          break;
        case 'f':
          if (!read_word("false")) return false;
          *slot = false;
          break;
        case 'n':
          if (!read_word("null")) return false;
          *slot = nullptr;
          break;
        default:
          if (!read_number(*slot)) return false;
          break;
      }
      // A value is complete: close the containers that end here, then find the next slot.
      for (;;) {
        skip_space();
        if (depth == 0) return p_ == end_;
        if (p_ == end_) return false;
        json& container = *open[depth - 1];
        const bool is_object = container.is_object();
        const char c = *p_++;
        if (c == ',') {
          if (is_object) {
            skip_space();
            if (!read_member(container, slot)) return false;
          } else {
            slot = &container.get_ptr<json::array_t*>()->emplace_back();
          }
          break;
        }
        if (c != (is_object ? '}' : ']')) return false;
        --depth;
      }
    }
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool read_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // `"key" :` at p_; points slot at the member's value. A repeated key keeps the last value.
  bool read_member(json& object, json*& slot) {
    if (p_ == end_ || *p_ != '"') return false;
    key_.clear();
    if (!read_string(key_)) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    slot = &object.get_ptr<json::object_t*>()->try_emplace(key_).first->second;
    return true;
  }

  // The string whose opening quote is at p_, appended to out.
  bool read_string(std::string& out) {
    ++p_;
    const char* run = p_;  // start of plain bytes not yet copied
    for (;;) {
      p_ = scan_plain(p_, end_);
      if (p_ == end_) return false;
      const unsigned char c = byte_at(p_);
      if (c == '"') {
        out.append(run, static_cast<std::size_t>(p_ - run));
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        p_ = skip_utf8(p_, end_);
        if (p_ == nullptr) return false;
        continue;
      }
      if (c != '\\') return false;  // a raw control character
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (!read_escape(out)) return false;
      run = p_;
    }
  }

  // The escape whose backslash is at p_, decoded onto out.
  bool read_escape(std::string& out) {
    if (end_ - p_ < 2) return false;
    const char kind = p_[1];
    p_ += 2;
    switch (kind) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    const int unit = hex4(p_, end_);
    if (unit < 0) return false;
    p_ += 4;
    std::uint32_t cp = static_cast<std::uint32_t>(unit);
    if (is_high_surrogate(unit)) {
      const int next = end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u' ? hex4(p_ + 2, end_) : -1;
      if (is_low_surrogate(next)) {
        cp = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
             (static_cast<std::uint32_t>(next) - 0xDC00);
        p_ += 6;
      } else {
        cp = 0xFFFD;  // a lone high half; what follows is read as usual
      }
    } else if (is_low_surrogate(unit)) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
    return true;
  }

  // Integers without fraction or exponent are unsigned when non-negative, signed when negative
  // ("-0" included), a double when they do not fit; everything else is a double.
  bool read_number(json& slot) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    std::uint64_t magnitude = 0;
    bool fits = true;
    if (*p_ == '0') {
      ++p_;  // a following digit is left unread, so the caller refuses the leading zero
    } else {
      for (; p_ != end_ && is_digit(*p_); ++p_) {
        const unsigned d = static_cast<unsigned>(*p_ - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fits = false;
        else if (fits) magnitude = magnitude * 10 + d;
      }
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      integral = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      integral = false;
    }
    if (integral && fits) {
      if (!negative) {
        slot = json::number_unsigned_t{magnitude};
        return true;
      }
      constexpr std::uint64_t int_min_magnitude =
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
      if (magnitude <= int_min_magnitude) {
        // Two's complement negation, well defined for the magnitude of INT64_MIN too.
        slot = static_cast<json::number_integer_t>(~magnitude + 1);
        return true;
      }
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(start, p_, value);
    if (ec == std::errc::result_out_of_range) {
      if (!is_underflow(start, p_)) return false;
      value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != p_) {
      return false;
    }
    slot = json::number_float_t{value};
    return true;
  }

  const char* p_;
  const char* end_;
  std::string key_;  // reused for every member name
};

}  // namespace

bool read_json(std::string_view text, nlohmann::json& out) {
  try {
    json value;
    if (!Reader(text).read(value)) return false;
    out = std::move(value);
    return true;
  } catch (...) {  // allocation failure: refuse the text rather than throw across the API
    return false;
  }
}

}  // namespace webshell::detail
