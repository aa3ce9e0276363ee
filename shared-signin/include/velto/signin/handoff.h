// The one-time hand-off address that signs the panel's page in at start-up.
#pragma once

#include <string>
#include <string_view>

namespace velto::signin {

// Every byte except ASCII letters, digits, "-", ".", "_" and "~" as "%XX" (uppercase hex).
std::string percent_encode(std::string_view text);

// The path, query and fragment of an address, always beginning with exactly one "/".
std::string path_of_url(std::string_view address);

// origin + "/api/sso/session?ticket=" + the ticket + "&next=" + the path, both percent-encoded.
std::string build_handoff_url(std::string_view origin, std::string_view ticket, std::string_view path);

}  // namespace velto::signin
