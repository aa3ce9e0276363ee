// The shared record's entry in the system keyring (Secret Service, default collection).
#pragma once

#include <string>
#include <string_view>

#include "velto/signin/record.h"

namespace velto::signin {

// Where every program that shares the sign-in finds the entry: the item attributes "service"
// and "username".
struct VaultTarget {
  std::string service;
  std::string user;
};

VaultTarget make_vault_target();

enum class RecordReadKind { Record, NoRecord, KeyringFailure };

struct RecordRead {
  RecordReadKind kind = RecordReadKind::NoRecord;
  SharedRecord record;  // set for Record
  std::string message;  // the keyring's text for KeyringFailure; shown to nobody
};

// Success, or a keyring failure with the keyring's text.
struct VaultStatus {
  bool ok = true;
  std::string message;
};

RecordRead read_shared_record(const VaultTarget& target);
// Sets the entry's secret to the text, creating the item or replacing its secret.
VaultStatus store_shared_record(const VaultTarget& target, std::string_view text);
// Deletes the entry; an absent entry counts as success.
VaultStatus clear_shared_record(const VaultTarget& target);

}  // namespace velto::signin
