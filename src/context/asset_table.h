// The front-end files compiled into the program: a fixed table of Brotli-compressed entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velto {

struct EmbeddedAsset {
  std::string_view key;  // a path beginning with "/"
  std::span<const std::uint8_t> brotli;  // the file as one Brotli stream
  std::size_t plain_size = 0;  // the file's own size
};

// A view of constant data: copying it copies no asset bytes.
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const EmbeddedAsset> entries) : entries_(entries) {}

  std::span<const EmbeddedAsset> entries() const { return entries_; }
  std::vector<std::string_view> keys() const;

 private:
  std::span<const EmbeddedAsset> entries_;
};

// The table built into this program ("/index.html", "/icon.png", "/vazirmatn.woff2",
// "/splash.html"); generated at build time.
AssetTable embedded_asset_table();

// The plain bytes of the entry whose key is exactly `key`, decompressed into a fresh buffer on
// every call; none for any other key.
std::optional<std::vector<std::uint8_t>> read_embedded_asset(const AssetTable& table,
                                                             std::string_view key);

}  // namespace velto
