// The sign-in service's reply reader and the three calls that read fields from a reply, with the
// fuzzer's input as the service's answer. The first byte picks the call, the second the status
// and whether the body was read to its end; the rest is the body. Each outcome is checked
// against the reply rules applied to nlohmann's document of the body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velto/signin/http_client.h"
#include "velto/signin/service.h"

namespace velto::signin {

// The transport, replaced: every call gets the reply the fuzzer made.
namespace {
HttpReply g_reply;
}

Result<HttpReply, NetError> post_json(const SigninClient&, std::string_view, std::string_view,
                                      const std::vector<HttpHeader>&) {
  return g_reply;
}

}  // namespace velto::signin

namespace {

using nlohmann::json;
using velto::signin::NetError;

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "signin_reply_fuzz: %s\n", what);
  std::abort();
}

constexpr long kStatuses[] = {200, 200, 200, 200, 201, 204, 299, 199, 300, 401, 403, 404, 500, 0};

const json* member(const json& v, const char* key) {
  if (!v.is_object() || !v.contains(key)) return nullptr;
  return &v.at(key);
}
const std::string* text_member(const json& v, const char* key) {
  const json* m = member(v, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

void expect_kind(NetError::Kind got, NetError::Kind want) {
  if (got != want) mismatch("the failure has another kind than the rules give");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using namespace velto::signin;
  const int call = data[0] % 3;
  g_reply = HttpReply{};
  g_reply.status = kStatuses[(data[1] & 0x7F) % (sizeof kStatuses / sizeof kStatuses[0])];
  g_reply.body_complete = (data[1] & 0x80) == 0;
  g_reply.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string& body = g_reply.body;

  // The rules: status first, then the body as one JSON value, then the call's fields.
  std::optional<NetError::Kind> want_error;
  json doc;
  if (g_reply.status == 401 || g_reply.status == 403) {
    want_error = NetError::Kind::Rejected;
  } else if (g_reply.status < 200 || g_reply.status > 299) {
    want_error = NetError::Kind::Unavailable;
  } else if (!g_reply.body_complete || body.find('\0') != std::string::npos) {
    // A NUL byte cannot stand in a JSON text; nlohmann would end its input there.
    want_error = NetError::Kind::BadReply;
  } else {
    doc = json::parse(body, nullptr, false);
    if (doc.is_discarded()) want_error = NetError::Kind::BadReply;
  }

  const auto read = read_json_reply(g_reply);
  if (want_error) {
    if (read) mismatch("read a reply the rules refuse");
    expect_kind(read.error().kind, *want_error);
  } else {
    if (!read) mismatch("refused a reply the rules accept");
    if (read.value() != doc) mismatch("read another value than the body holds");
  }

  const SigninClient client;
  if (call == 0) {
    const auto r = refresh_session(client, "token");
    const std::string* token = want_error ? nullptr : text_member(doc, "token");
    const std::string* refresh = want_error ? nullptr : text_member(doc, "refreshToken");
    if (!want_error && (!token || !refresh)) want_error = NetError::Kind::BadReply;
    if (want_error) {
      if (r) mismatch("renewed a session from a bad reply");
      expect_kind(r.error().kind, *want_error);
    } else if (!r || r.value().access_token != *token || r.value().refresh_token != *refresh) {
      mismatch("the renewed session is not the reply's");
    }
  } else if (call == 1) {
    const auto r = mint_ticket(client, "token");
    const std::string* ticket = want_error ? nullptr : text_member(doc, "ticket");
    if (!want_error && (!ticket || ticket->size() < 16)) want_error = NetError::Kind::BadReply;
    if (want_error) {
      if (r) mismatch("minted a ticket from a bad reply");
      expect_kind(r.error().kind, *want_error);
    } else if (!r || r.value() != *ticket) {
      mismatch("the ticket is not the reply's");
    }
  } else {
    const auto r = redeem_ticket(client, "ticket");
    const json* user = want_error ? nullptr : member(doc, "user");
    const std::string* id = user ? text_member(*user, "id") : nullptr;
    const std::string* token = want_error ? nullptr : text_member(doc, "token");
    const std::string* refresh = want_error ? nullptr : text_member(doc, "refreshToken");
    if (!want_error && (!id || id->empty() || !token || !refresh)) want_error = NetError::Kind::BadReply;
    if (want_error) {
      if (r) mismatch("redeemed a session from a bad reply");
      expect_kind(r.error().kind, *want_error);
    } else if (!r || r.value().user_id != *id || r.value().token != *token ||
               r.value().refresh_token != *refresh) {
      mismatch("the client session is not the reply's");
    }
  }
  return 0;
}
