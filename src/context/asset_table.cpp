#include "context/asset_table.h"

#include <brotli/decode.h>

namespace velto {

std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> out;
  out.reserve(entries_.size());
  for (const EmbeddedAsset& e : entries_) out.push_back(e.key);
  return out;
}

std::optional<std::vector<std::uint8_t>> read_embedded_asset(const AssetTable& table,
                                                             std::string_view key) {
  for (const EmbeddedAsset& e : table.entries()) {
    if (e.key != key) continue;
    // One spare byte: a stream longer than the recorded size then shows up as a size mismatch
    // instead of fitting by accident, and the buffer is never empty.
    std::vector<std::uint8_t> plain(e.plain_size + 1);
    std::size_t size = plain.size();
    if (BrotliDecoderDecompress(e.brotli.size(), e.brotli.data(), &size, plain.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != e.plain_size)
      return std::nullopt;
    plain.resize(size);
    return plain;
  }
  return std::nullopt;
}

}  // namespace velto
