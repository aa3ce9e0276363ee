// The per-user sign-in folder shared by the platform's desktop programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velto::signin {

// VELTO_SIGNIN_DIR when set and not empty; else "velto-signin-<hash of HOME>" in XDG_RUNTIME_DIR
// (or the temporary folder). Computed afresh at each call; never fails, creates nothing.
std::string signin_dir();

// The low 32 bits of the 64-bit FNV-1a hash of the bytes.
std::uint32_t fnv1a_low32(std::string_view bytes);

// Joins a folder and a name with exactly one "/" between them.
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace velto::signin
