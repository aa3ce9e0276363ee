// The per-run invoke key: 256 random bits from the system's random source, known only to the
// bridge's own page script. A call that does not carry it is dropped.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace webshell::detail {

class InvokeKey {
 public:
  static constexpr std::size_t kBytes = 32;
  static constexpr std::size_t kTextLength = kBytes * 2;  // lower-case hex

  // None when the system's random source cannot be read.
  static std::optional<InvokeKey> generate();
  // For tests: a key from given bytes.
  static InvokeKey from_bytes(const std::array<unsigned char, kBytes>& bytes);

  std::string_view text() const { return {text_.data(), kTextLength}; }
  // Compares in time that does not depend on where the texts differ.
  bool matches(std::string_view candidate) const;

 private:
  std::array<char, kTextLength + 1> text_{};
};

}  // namespace webshell::detail
