// The chunk decoder: standard base64 alphabet, TAB/LF/CR/space skipped, the first "=" ends the
// input, any other byte fails the chunk, leftover bits dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velto {

// What the decoder may write for an input of this length: (length / 4) * 3 + 3.
constexpr std::size_t base64_chunk_capacity(std::size_t length) { return length / 4 * 3 + 3; }

inline constexpr std::size_t BAD_BASE64 = static_cast<std::size_t>(-1);
// Decodes into `out`, which holds at least base64_chunk_capacity(data.size()) bytes; gives the
// number of bytes written, or BAD_BASE64.
std::size_t decode_base64_into(std::string_view data, std::uint8_t* out);

}  // namespace velto
