// The signed-out marker: the time of the last sign-out everywhere, which running programs watch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velto::signin {

// The marker's value; 0 when it is missing, unreadable or not a signed 64-bit decimal.
std::int64_t read_signed_out_at(const std::string& dir);

// Told the value about to be written, before the file changes: a program that signs out can
// take its own marker into account before any look at the file could see it.
using BeforeMarkerWrite = std::function<void(std::int64_t)>;

// Writes a value greater than both the wall clock and the current marker. Failures are ignored.
// Called only while the device lock is held.
void write_signed_out_at(const std::string& dir, const BeforeMarkerWrite& before_write = {});

}  // namespace velto::signin
