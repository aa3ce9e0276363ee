#include "context/asset_table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_files.h"

namespace velto {
namespace {

using test::frontend_file;
using test::read_file;

struct Source {
  std::string_view key;
  std::string path;
};

std::vector<Source> sources() {
  return {{"/index.html", frontend_file("index.html")},
          {"/icon.png", VELTO_TEST_ICON_PNG},
          {"/vazirmatn.woff2", VELTO_TEST_FONT_FILE},
          {"/splash.html", frontend_file("splash.html")}};
}

TEST(AssetTable, HoldsTheFourFilesInTableOrder) {
  std::vector<std::string_view> expected;
  for (const Source& s : sources()) expected.push_back(s.key);
  EXPECT_EQ(embedded_asset_table().keys(), expected);
}

TEST(AssetTable, EveryEntryDecompressesToItsSourceFile) {
  const AssetTable table = embedded_asset_table();
  for (const Source& s : sources()) {
    SCOPED_TRACE(std::string(s.key));
    const std::vector<std::uint8_t> file = read_file(s.path);
    ASSERT_FALSE(file.empty()) << s.path;
    auto plain = read_embedded_asset(table, s.key);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, file);
  }
}

TEST(AssetTable, TextEntriesAreStoredCompressed) {
  for (const EmbeddedAsset& e : embedded_asset_table().entries()) {
    if (e.key.ends_with(".html")) {
      EXPECT_LT(e.brotli.size(), e.plain_size) << e.key;
    }
  }
}

TEST(AssetTable, OnlyExactKeysAreFound) {
  const AssetTable table = embedded_asset_table();
  for (std::string_view key : {"/ICON.PNG", "icon.png", "/icon.png ", "/icon.png/", "//icon.png",
                               "/icon", "", "/", "/index.htm"})
    EXPECT_FALSE(read_embedded_asset(table, key).has_value()) << '"' << key << '"';
}

TEST(AssetTable, EveryReadIsAFreshBuffer) {
  const AssetTable table = embedded_asset_table();
  auto first = read_embedded_asset(table, "/splash.html");
  ASSERT_TRUE(first.has_value());
  const std::vector<std::uint8_t> original = *first;
  for (auto& b : *first) b = 0;
  EXPECT_EQ(read_embedded_asset(table, "/splash.html"), original);
}

TEST(AssetTable, DamagedEntriesGiveNothing) {
  const AssetTable real = embedded_asset_table();
  const EmbeddedAsset& index = real.entries()[0];
  static const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x12};
  const EmbeddedAsset damaged[] = {
      {"/garbage", garbage, 10},
      {"/short", index.brotli, index.plain_size - 1},  // the stream is longer than recorded
      {"/long", index.brotli, index.plain_size + 1},  // shorter than recorded
      {"/cut", index.brotli.first(index.brotli.size() / 2), index.plain_size},
  };
  const AssetTable table(damaged);
  for (const EmbeddedAsset& e : damaged)
    EXPECT_FALSE(read_embedded_asset(table, e.key).has_value()) << e.key;
}

std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
         (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

TEST(AssetTable, IconIsA256RgbaPngWithAWhiteBackgroundChunk) {
  auto png = read_embedded_asset(embedded_asset_table(), "/icon.png");
  ASSERT_TRUE(png.has_value());
  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GT(png->size(), 33u);
  ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png->begin()));

  std::vector<std::string> chunks;
  std::vector<std::uint8_t> ihdr, bkgd;
  for (std::size_t at = 8; at + 12 <= png->size();) {
    const std::uint32_t length = be32(*png, at);
    ASSERT_LE(at + 12 + length, png->size());
    const std::string type(png->begin() + at + 4, png->begin() + at + 8);
    const std::vector<std::uint8_t> data(png->begin() + at + 8, png->begin() + at + 8 + length);
    if (type == "IHDR") ihdr = data;
    if (type == "bKGD") bkgd = data;
    if (chunks.empty() || chunks.back() != type) chunks.push_back(type);
    at += 12 + length;
  }
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(be32(ihdr, 0), 256u);  // width
  EXPECT_EQ(be32(ihdr, 4), 256u);  // height
  EXPECT_EQ(ihdr[8], 8);  // bits per channel
  EXPECT_EQ(ihdr[9], 6);  // RGBA
  EXPECT_EQ(ihdr[12], 0);  // not interlaced
  // White at 8 bits: three 16-bit samples of 255, before the image data.
  EXPECT_EQ(bkgd, (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 255}));
  EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "bKGD", "IDAT", "IEND"}));
}

TEST(AssetTable, FontIsAWoff2File) {
  auto font = read_embedded_asset(embedded_asset_table(), "/vazirmatn.woff2");
  ASSERT_TRUE(font.has_value());
  ASSERT_GT(font->size(), 48u);
  EXPECT_EQ(std::string(font->begin(), font->begin() + 4), "wOF2");
  EXPECT_EQ(be32(*font, 8), font->size());  // the header's own length field
}

}  // namespace
}  // namespace velto
