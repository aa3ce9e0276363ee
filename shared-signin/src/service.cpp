#include "velto/signin/service.h"

#include <optional>

#include "velto/signin/text.h"

namespace velto::signin {
namespace {

using json = nlohmann::json;

NetError bad_reply(std::string detail) { return NetError{NetError::Kind::BadReply, std::move(detail)}; }

const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const std::string* string_member(const json& value, const char* key) {
  const json* m = member(value, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

Result<json, NetError> call(const SigninClient& client, std::string_view path, const json& body,
                            const std::vector<HttpHeader>& headers = {}) {
  const std::optional<std::string> text = json_body(body);
  if (!text) return NetError{NetError::Kind::Unavailable, "the body cannot be formed"};
  auto reply = post_json(client, path, *text, headers);
  if (!reply) return reply.error();
  return read_json_reply(reply.value());
}

}  // namespace

std::optional<std::string> json_body(const json& object) {
  // Refuse rather than let the writer throw or alter a text.
  for (const auto& [key, value] : object.items()) {
    if (!is_valid_utf8(key)) return std::nullopt;
    if (value.is_string() && !is_valid_utf8(value.get_ref<const std::string&>())) return std::nullopt;
  }
  // nlohmann's objects keep their keys sorted by byte order.
  return object.dump();
}

Result<json, NetError> read_json_reply(const HttpReply& reply) {
  if (reply.status == 401 || reply.status == 403)
    return NetError{NetError::Kind::Rejected, "status " + std::to_string(reply.status)};
  if (reply.status < 200 || reply.status > 299)
    return NetError{NetError::Kind::Unavailable, "status " + std::to_string(reply.status)};
  if (!reply.body_complete)
    return bad_reply(reply.body_error.empty() ? "the body cannot be read" : reply.body_error);
  // The JSON reader ends its input at a NUL byte, which no JSON text holds: what follows would
  // go unread.
  if (reply.body.find('\0') != std::string::npos) return bad_reply("the body is not JSON");
  json value = json::parse(reply.body, nullptr, false);
  if (value.is_discarded()) return bad_reply("the body is not JSON");
  return value;
}

Result<RenewedSession, NetError> refresh_session(const SigninClient& client,
                                                 std::string_view refresh_token) {
  auto reply = call(client, "/api/auth/refresh", json{{"refreshToken", std::string(refresh_token)}});
  if (!reply) return reply.error();
  const std::string* token = string_member(reply.value(), "token");
  const std::string* refresh = string_member(reply.value(), "refreshToken");
  if (!token || !refresh) return bad_reply("the reply lacks its tokens");
  return RenewedSession{*token, *refresh};
}

Result<std::string, NetError> mint_ticket(const SigninClient& client, std::string_view access_token) {
  const std::vector<HttpHeader> auth{{"Authorization", "Bearer " + std::string(access_token)}};
  auto reply = call(client, "/api/sso/ticket", json{{"panel", "lumo-desktop"}}, auth);
  if (!reply) return reply.error();
  const std::string* ticket = string_member(reply.value(), "ticket");
  if (!ticket || ticket->size() < 16) return bad_reply("the reply lacks a ticket");
  return *ticket;
}

Result<ClientSession, NetError> redeem_ticket(const SigninClient& client, std::string_view ticket) {
  auto reply = call(client, "/api/sso/client-session", json{{"ticket", std::string(ticket)}});
  if (!reply) return reply.error();
  const json* user = member(reply.value(), "user");
  const std::string* id = user && user->is_object() ? string_member(*user, "id") : nullptr;
  const std::string* token = string_member(reply.value(), "token");
  const std::string* refresh = string_member(reply.value(), "refreshToken");
  if (!id || id->empty() || !token || !refresh) return bad_reply("the reply lacks the session");
  return ClientSession{*id, *token, *refresh};
}

Result<Done, NetError> logout_everywhere(const SigninClient& client, std::string_view refresh_token) {
  const std::optional<std::string> text =
      json_body(json{{"everywhere", true}, {"refreshToken", std::string(refresh_token)}});
  if (!text) return NetError{NetError::Kind::Unavailable, "the body cannot be formed"};
  auto reply = post_json(client, "/api/auth/logout", *text);
  if (!reply) return reply.error();
  return Done{};
}

}  // namespace velto::signin
