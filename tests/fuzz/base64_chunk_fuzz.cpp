// The chunk decoder against its rule and against OpenSSL. The decoder skips TAB, LF, CR and
// space anywhere, stops at the first "=", refuses any other byte outside the alphabet and drops
// leftover bits; OpenSSL wants whole groups and treats "=" as padding. So OpenSSL is asked only
// what it defines: the digits before the first "=" (white space kept for EVP_DecodeUpdate,
// removed for EVP_DecodeBlock), made up to whole groups with "A" (zero bits), of which the
// decoder must give the first 6 * digits / 8 bytes.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "torvan/base64_chunk.h"
#include "torvan/downloads.h"

namespace {

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "base64_chunk_fuzz: %s\n", what);
  std::abort();
}

bool is_digit(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}
bool is_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::vector<unsigned char> openssl_update(const std::string& text) {
  std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                      EVP_ENCODE_CTX_free);
  if (!ctx) std::abort();
  EVP_DecodeInit(ctx.get());
  std::vector<unsigned char> out(text.size() / 4 * 3 + 80);
  int n = 0, tail = 0;
  if (EVP_DecodeUpdate(ctx.get(), out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0 ||
      EVP_DecodeFinal(ctx.get(), out.data() + n, &tail) < 0)
    mismatch("OpenSSL refuses whole groups of digits");
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

std::vector<unsigned char> openssl_block(const std::string& digits) {
  std::vector<unsigned char> out(digits.size() / 4 * 3 + 1);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(digits.data()),
                                static_cast<int>(digits.size()));
  if (n < 0) mismatch("EVP_DecodeBlock refuses whole groups of digits");
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The rule: the text up to the first "=" must be digits and white space.
  const std::string_view head = text.substr(0, text.find('='));
  std::string spaced, digits;  // head made up to whole groups, with and without its white space
  bool valid = true;
  for (unsigned char c : head) {
    if (is_digit(c)) {
      digits.push_back(static_cast<char>(c));
      spaced.push_back(static_cast<char>(c));
    } else if (is_space(c)) {
      spaced.push_back(static_cast<char>(c));
    } else {
      valid = false;
    }
  }
  const std::size_t expected = digits.size() * 6 / 8;

  // Into a buffer of exactly the promised capacity, so any write past it is caught.
  const std::size_t capacity = velto::base64_chunk_capacity(size);
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]);
  const std::size_t written = velto::decode_base64_into(text, buffer.get());
  auto chunk = velto::decode_base64_chunk(text);

  if (!valid) {
    if (written != velto::BAD_BASE64 || chunk.ok()) mismatch("accepted a byte outside the alphabet");
    return 0;
  }
  if (written == velto::BAD_BASE64 || !chunk.ok()) mismatch("refused a valid chunk");
  if (written != expected || chunk->size() != expected) mismatch("wrong number of bytes");
  if (expected != 0 && std::memcmp(buffer.get(), chunk->data(), expected) != 0)
    mismatch("the two entry points differ");

  while (digits.size() % 4 != 0) {
    digits.push_back('A');
    spaced.push_back('A');
  }
  const std::vector<unsigned char> block = openssl_block(digits);
  const std::vector<unsigned char> update = openssl_update(spaced);
  if (block.size() != digits.size() / 4 * 3 || update != block)
    mismatch("OpenSSL's two decoders differ");
  if (expected != 0 && std::memcmp(block.data(), buffer.get(), expected) != 0)
    mismatch("bytes differ from OpenSSL's");
  return 0;
}
