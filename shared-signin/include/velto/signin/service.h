// The calls to the platform's sign-in service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velto/signin/http_client.h"
#include "velto/signin/result.h"

namespace velto::signin {

struct RenewedSession {
  std::string access_token;
  std::string refresh_token;
};

struct ClientSession {
  std::string user_id;
  std::string token;  // the access token
  std::string refresh_token;
};

// 401/403: Rejected; other non-2xx: Unavailable; a 2xx body that cannot be read or is not one
// JSON value: BadReply.
Result<nlohmann::json, NetError> read_json_reply(const HttpReply& reply);

// Compact JSON with the members in ascending byte order of their keys. None when a text is not
// UTF-8 and so cannot be sent as JSON.
std::optional<std::string> json_body(const nlohmann::json& object);

// POST /api/auth/refresh.
Result<RenewedSession, NetError> refresh_session(const SigninClient& client,
                                                 std::string_view refresh_token);
// POST /api/sso/ticket with the access token as a bearer token; the ticket has at least 16 bytes.
Result<std::string, NetError> mint_ticket(const SigninClient& client, std::string_view access_token);
// POST /api/sso/client-session.
Result<ClientSession, NetError> redeem_ticket(const SigninClient& client, std::string_view ticket);
// POST /api/auth/logout for every device; the reply is not read.
Result<Done, NetError> logout_everywhere(const SigninClient& client, std::string_view refresh_token);

}  // namespace velto::signin
