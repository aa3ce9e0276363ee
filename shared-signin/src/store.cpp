#include "velto/signin/store.h"

#include "velto/signin/folder.h"
#include "velto/signin/marker.h"
#include "velto/signin/service.h"

namespace velto::signin {

SigninStore make_signin_store(const SigninConfig& config) {
  return SigninStore{make_vault_target(), signin_dir(), kLockTimeout, build_signin_client(config)};
}

SigninError SigninError::from_net(const NetError& error) {
  switch (error.kind) {
    case NetError::Kind::Rejected: return refused();
    case NetError::Kind::Unavailable: return other("unavailable");
    case NetError::Kind::BadReply: break;
  }
  return other("bad-reply");
}

Result<bool, SigninError> sign_out_everywhere(const SigninStore& store,
                                              const BeforeMarkerWrite& before_marker) {
  auto lock = acquire_device_lock(store.dir, store.lock_timeout);
  if (!lock) return SigninError::busy();
  // The lock is held until it goes out of scope, across the logout call.
  const RecordRead read = read_shared_record(store);
  if (read.kind == RecordReadKind::KeyringFailure) return SigninError::no_vault();
  const bool existed = read.kind == RecordReadKind::Record;
  if (existed) {
    // Without network the machine still signs out: the reply does not matter.
    [[maybe_unused]] auto ignored = logout_everywhere(store.client, read.record.refresh_token);
  }
  if (!clear_shared_record(store.target).ok) return SigninError::no_vault();
  write_signed_out_at(store.dir, before_marker);
  lock.value().release();
  return existed;
}

}  // namespace velto::signin
