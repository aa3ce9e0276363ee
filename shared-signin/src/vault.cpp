#include "velto/signin/vault.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <libsecret/secret.h>

#include "velto/signin/text.h"

namespace velto::signin {
namespace {

constexpr const char* kItemLabel = "Velto desktop sign-in (shared)";

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashUnref {
  void operator()(GHashTable* t) const {
    if (t) g_hash_table_unref(t);
  }
};
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;

struct ValueUnref {
  void operator()(SecretValue* v) const {
    if (v) secret_value_unref(v);
  }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

std::string error_text(const GError* e, const char* fallback) {
  return e && e->message ? std::string(e->message) : std::string(fallback);
}

HashPtr attributes_of(const VaultTarget& t) {
  HashPtr attrs(g_hash_table_new(g_str_hash, g_str_equal));
  // The table only borrows the texts; the target outlives it.
  g_hash_table_insert(attrs.get(), const_cast<char*>("service"), const_cast<char*>(t.service.c_str()));
  g_hash_table_insert(attrs.get(), const_cast<char*>("username"), const_cast<char*>(t.user.c_str()));
  return attrs;
}

// The keyring's entry for a target: the service connection, its default collection (null when
// the keyring has none) and the items found there by the target's attributes, newest first.
struct VaultEntry {
  GPtr<SecretService> service;
  GPtr<SecretCollection> collection;
  std::vector<GPtr<SecretItem>> items;
};

struct OpenResult {
  bool ok = false;
  VaultEntry entry;
  std::string message;
};

OpenResult open_vault_entry(const VaultTarget& target, bool load_secrets) {
  OpenResult out;
  GError* raw = nullptr;
  out.entry.service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr err(raw);
  if (!out.entry.service) {
    out.message = error_text(err.get(), "the keyring service cannot be reached");
    return out;
  }
  raw = nullptr;
  out.entry.collection.reset(secret_collection_for_alias_sync(
      out.entry.service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  err.reset(raw);
  if (err) {
    out.message = error_text(err.get(), "the default keyring cannot be opened");
    return out;
  }
  out.ok = true;
  if (!out.entry.collection) return out;  // no default collection: nothing stored yet

  HashPtr attrs = attributes_of(target);
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  raw = nullptr;
  GList* found = secret_collection_search_sync(out.entry.collection.get(), nullptr, attrs.get(),
                                               static_cast<SecretSearchFlags>(flags), nullptr, &raw);
  err.reset(raw);
  for (GList* l = found; l; l = l->next) out.entry.items.emplace_back(static_cast<SecretItem*>(l->data));
  g_list_free(found);
  if (err) {
    out.ok = false;
    out.message = error_text(err.get(), "the keyring cannot be searched");
    return out;
  }
  // Another program may have left a second item of the same coordinates; the newest wins.
  std::stable_sort(out.entry.items.begin(), out.entry.items.end(), [](const auto& a, const auto& b) {
    return secret_item_get_modified(a.get()) > secret_item_get_modified(b.get());
  });
  return out;
}

ValuePtr text_value(std::string_view text) {
  return ValuePtr(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
}

}  // namespace

VaultTarget make_vault_target() { return VaultTarget{"ir.velto.desktop.signin", "shared"}; }

RecordRead read_shared_record(const VaultTarget& target) {
  RecordRead out;
  OpenResult opened = open_vault_entry(target, true);
  if (!opened.ok) {
    out.kind = RecordReadKind::KeyringFailure;
    out.message = std::move(opened.message);
    return out;
  }
  if (opened.entry.items.empty()) {
    out.kind = RecordReadKind::NoRecord;
    return out;
  }
  SecretItem* item = opened.entry.items.front().get();
  ValuePtr value(secret_item_get_secret(item));
  if (!value) {
    out.kind = RecordReadKind::KeyringFailure;
    out.message = secret_item_get_locked(item) ? "the keyring item is locked"
                                               : "the keyring item has no secret";
    return out;
  }
  gsize len = 0;
  const gchar* bytes = secret_value_get(value.get(), &len);
  const std::string_view text(bytes ? bytes : "", bytes ? len : 0);
  if (!is_valid_utf8(text)) {
    out.kind = RecordReadKind::KeyringFailure;
    out.message = "the stored secret is not UTF-8 text";
    return out;
  }
  if (auto rec = decode_shared_record(text)) {
    out.kind = RecordReadKind::Record;
    out.record = std::move(*rec);
  } else {
    out.kind = RecordReadKind::NoRecord;
  }
  return out;
}

VaultStatus store_shared_record(const VaultTarget& target, std::string_view text) {
  OpenResult opened = open_vault_entry(target, false);
  if (!opened.ok) return {false, std::move(opened.message)};
  if (!opened.entry.collection) return {false, "the keyring has no default collection"};
  if (secret_collection_get_locked(opened.entry.collection.get())) {
    GList one = {opened.entry.collection.get(), nullptr, nullptr};
    GError* unlock_raw = nullptr;
    secret_service_unlock_sync(opened.entry.service.get(), &one, nullptr, nullptr, &unlock_raw);
    ErrorPtr unlock_err(unlock_raw);
    if (unlock_err || secret_collection_get_locked(opened.entry.collection.get()))
      return {false, error_text(unlock_err.get(), "the default keyring is locked")};
  }
  ValuePtr value = text_value(text);
  GError* raw = nullptr;
  if (opened.entry.items.empty()) {
    HashPtr attrs = attributes_of(target);
    GPtr<SecretItem> item(secret_item_create_sync(opened.entry.collection.get(), nullptr, attrs.get(),
                                                  kItemLabel, value.get(), SECRET_ITEM_CREATE_REPLACE,
                                                  nullptr, &raw));
    ErrorPtr err(raw);
    if (!item) return {false, error_text(err.get(), "the keyring item cannot be created")};
    return {};
  }
  // Every item of these coordinates gets the new secret, so no reader can find an older one.
  for (const auto& item : opened.entry.items) {
    raw = nullptr;
    const gboolean ok = secret_item_set_secret_sync(item.get(), value.get(), nullptr, &raw);
    ErrorPtr err(raw);
    if (!ok) return {false, error_text(err.get(), "the keyring item cannot be written")};
  }
  return {};
}

VaultStatus clear_shared_record(const VaultTarget& target) {
  OpenResult opened = open_vault_entry(target, false);
  if (!opened.ok) return {false, std::move(opened.message)};
  for (const auto& item : opened.entry.items) {
    GError* raw = nullptr;
    const gboolean ok = secret_item_delete_sync(item.get(), nullptr, &raw);
    ErrorPtr err(raw);
    if (!ok) return {false, error_text(err.get(), "the keyring item cannot be deleted")};
  }
  return {};
}

}  // namespace velto::signin
