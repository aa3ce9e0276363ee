#include "signin/startup_handoff.h"

#include "signin/default_config.h"
#include "signin/signed_out_watch.h"
#include "signin/signin_log.h"
#include "velto/signin/device_lock.h"
#include "velto/signin/handoff.h"
#include "velto/signin/marker.h"
#include "velto/signin/record.h"
#include "velto/signin/service.h"
#include "velto/signin/store.h"
#include "velto/signin/switch.h"
#include "velto/signin/vault.h"

namespace velto::signin {
namespace {

using Handoff = Result<std::string, OwnSigninReason>;

// Renews the session and asks for a ticket; the caller holds the device lock throughout.
Handoff renew_and_hand_off(const SigninStore& store, const std::string& start_address) {
  const RecordRead read = read_shared_record(store);
  if (read.kind == RecordReadKind::KeyringFailure) return OwnSigninReason::NoVault;
  if (read.kind == RecordReadKind::NoRecord) return OwnSigninReason::NoRecord;

  auto renewed = refresh_session(store.client, read.record.refresh_token);
  if (!renewed) {
    if (renewed.error().kind != NetError::Kind::Rejected) return OwnSigninReason::Offline;
    (void)clear_shared_record(store.target);
    return OwnSigninReason::Refused;
  }

  // Stored before the ticket is asked for, so a later failure keeps the renewed token.
  const auto record = new_shared_record(read.record.user_id, renewed.value().refresh_token);
  if (!record) return OwnSigninReason::NoVault;
  if (!store_shared_record(store.target, encode_shared_record(*record)).ok)
    return OwnSigninReason::NoVault;

  auto ticket = mint_ticket(store.client, renewed.value().access_token);
  if (!ticket) {
    if (ticket.error().kind != NetError::Kind::Rejected) return OwnSigninReason::Offline;
    (void)clear_shared_record(store.target);
    return OwnSigninReason::Refused;
  }
  return build_handoff_url(store.client.origin, ticket.value(), path_of_url(start_address));
}

}  // namespace

std::string_view own_signin_word(OwnSigninReason reason) {
  switch (reason) {
    case OwnSigninReason::NoRecord: return "no-record";
    case OwnSigninReason::Refused: return "refused";
    case OwnSigninReason::Offline: return "offline";
    case OwnSigninReason::Busy: return "busy";
    case OwnSigninReason::NoVault: break;
  }
  return "no-vault";
}

std::string start_shared_session(const std::string& start_address, const SigninConfig& config) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return start_address;
  }
  const SigninStore store = make_signin_store(config);
  // Before the lock: a sign-out made before this start is never taken for one made elsewhere.
  note_signed_out_at(read_signed_out_at(store.dir));

  Handoff outcome = OwnSigninReason::Busy;
  {
    auto lock = acquire_device_lock(store.dir, store.lock_timeout);
    if (lock) outcome = renew_and_hand_off(store, start_address);
  }  // the lock goes here, before the outcome is logged
  if (!outcome) {
    signin_log("start: own sign-in (" + std::string(own_signin_word(outcome.error())) + ")");
    return start_address;
  }
  signin_log("start: shared session \xE2\x86\x92 ticket hand-off");
  return outcome.value();
}

std::string start_shared_session(const std::string& start_address) {
  return start_shared_session(start_address, default_signin_config());
}

}  // namespace velto::signin
