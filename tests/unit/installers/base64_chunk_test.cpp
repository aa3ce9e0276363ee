#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "torvan/base64_chunk.h"
#include "torvan/downloads.h"

namespace velto {
namespace {

std::string as_text(const ChunkBytes& v) { return std::string(v.begin(), v.end()); }

struct ChunkCase {
  std::string data;
  bool ok;
  std::string bytes;
};

class Base64Chunk : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(Base64Chunk, DecodesOrRefuses) {
  const ChunkCase& c = GetParam();
  auto r = decode_base64_chunk(c.data);
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(as_text(*r), c.bytes);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "bad base64");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Base64Chunk,
    ::testing::Values(ChunkCase{"QUJD", true, "ABC"}, ChunkCase{"QUJ", true, "AB"},
                      ChunkCase{"QQ==", true, "A"}, ChunkCase{"QQ==QUJD", true, "A"},
                      ChunkCase{"Q", true, ""}, ChunkCase{"", true, ""},
                      ChunkCase{"QU JD\r\n", true, "ABC"}, ChunkCase{"QUJD!", false, ""},
                      ChunkCase{"QUJD=!", true, "ABC"}, ChunkCase{"\tQ\nU J\rD", true, "ABC"},
                      ChunkCase{"=QUJD", true, ""},
                      // URL-safe digits are not part of the alphabet.
                      ChunkCase{"-_-_", false, ""}, ChunkCase{"QUJD-", false, ""},
                      // Long enough for the eight-digit path, with the fault inside it.
                      ChunkCase{"QUJDQUJDQUJD", true, "ABCABCABC"}, ChunkCase{"QUJDQU_DQUJD", false, ""},
                      ChunkCase{"QUJDQUJD QUJDQUJD", true, "ABCABCABCABC"},
                      ChunkCase{"QUJDQUJDQ=JDQUJD", true, "ABCABC"}));

TEST(Base64ChunkBytes, EveryByteOutsideTheAlphabetFails) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool digit = alphabet.find(c) != std::string::npos;
    const bool space = c == '\t' || c == '\n' || c == '\r' || c == ' ';
    if (digit || space || c == '=') continue;
    // Both in the fast path's reach and in the byte-by-byte tail.
    for (const std::string& data :
         {std::string("QUJDQUJD") + c + "QUJDQUJDQUJD", std::string("QU") + c}) {
      auto r = decode_base64_chunk(data);
      EXPECT_FALSE(r.ok()) << "byte " << b;
    }
  }
}

// The rule written plainly: the digit values go through a bit accumulator.
std::string reference_decode(const std::string& data, bool* ok) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  *ok = true;
  for (char c : data) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    const auto v = alphabet.find(c);
    if (v == std::string::npos) {
      *ok = false;
      return "";
    }
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

TEST(Base64ChunkBytes, AgreesWithThePlainRuleOnRandomInput) {
  std::mt19937 rng(7);
  const std::string pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/ \n\r\t=";
  for (int round = 0; round < 3000; ++round) {
    const std::size_t len = rng() % 80;
    std::string data;
    for (std::size_t i = 0; i < len; ++i) {
      // Mostly digits, now and then white space, rarely "=" or a bad byte.
      const unsigned pick = rng() % 100;
      if (pick < 90) data.push_back(pool[rng() % 64]);
      else if (pick < 97) data.push_back(pool[64 + rng() % 4]);
      else if (pick < 99) data.push_back('=');
      else data.push_back('*');
    }
    bool ok = false;
    const std::string want = reference_decode(data, &ok);
    auto got = decode_base64_chunk(data);
    ASSERT_EQ(got.ok(), ok) << data;
    if (ok) {
      EXPECT_EQ(as_text(*got), want) << data;
      EXPECT_LE(got->size(), base64_chunk_capacity(data.size()));
    }
  }
}

TEST(Base64ChunkBytes, LargeChunkMatchesOpenSsl) {
  // 48 MiB of bytes are 64 MiB of base64 text.
  const std::size_t raw_size = 48u << 20;
  std::vector<unsigned char> raw(raw_size);
  std::mt19937_64 rng(11);
  for (std::size_t i = 0; i < raw_size; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(raw.data() + i, &v, 8);
  }
  std::string text(raw_size / 3 * 4, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), raw.data(),
                                static_cast<int>(raw_size));
  ASSERT_EQ(static_cast<std::size_t>(n), 64u << 20);
  auto got = decode_base64_chunk(text);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), raw_size);
  EXPECT_TRUE(std::equal(got->begin(), got->end(), raw.begin()));
}

}  // namespace
}  // namespace velto
