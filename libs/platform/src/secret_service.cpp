#include "qv/platform/secret_service.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace qv::platform {

namespace {

struct HashTableFree {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableFree>;

// The schema libsecret matches on: the name and every attribute as a text.
class Schema {
 public:
  explicit Schema(const SecretItemKey& key) : name_(key.schema) {
    schema_.name = name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    std::size_t i = 0;
    for (const auto& [name, value] : key.attributes) {
      if (i + 1 >= std::size(schema_.attributes)) break;  // the last slot ends the list
      schema_.attributes[i].name = name.c_str();
      schema_.attributes[i].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
      ++i;
    }
    schema_.attributes[i].name = nullptr;
  }
  const SecretSchema* get() const { return &schema_; }

 private:
  std::string name_;
  SecretSchema schema_{};
};

Attributes attributes_of(const SecretItemKey& key) {
  // The table borrows the texts of `key`, which outlives every call below.
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  for (const auto& [name, value] : key.attributes) {
    g_hash_table_insert(table.get(), const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
  }
  return table;
}

std::string take_error(GError* error, std::string_view fallback) {
  if (!error) return std::string(fallback);
  std::string text = error->message ? error->message : std::string(fallback);
  g_error_free(error);
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> secret_service_lookup(const SecretItemKey& key) {
  Schema schema(key);
  auto attributes = attributes_of(key);
  GError* error = nullptr;
  gchar* password = secret_password_lookupv_sync(schema.get(), attributes.get(), nullptr, &error);
  if (error) {
    if (password) secret_password_free(password);
    return std::unexpected(take_error(error, "the secret service failed"));
  }
  if (!password) return std::optional<std::string>{};
  std::optional<std::string> out(std::in_place, password);
  secret_password_free(password);  // wipes the library's copy
  return out;
}

std::expected<void, std::string> secret_service_store(const SecretItemKey& key, std::string_view label,
                                                      std::string_view password) {
  Schema schema(key);
  auto attributes = attributes_of(key);
  const std::string label_text(label);
  const std::string password_text(password);
  GError* error = nullptr;
  const gboolean ok = secret_password_storev_sync(schema.get(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                  label_text.c_str(), password_text.c_str(), nullptr, &error);
  if (!ok || error) return std::unexpected(take_error(error, "the secret service refused the item"));
  return {};
}

std::expected<void, std::string> secret_service_clear(const SecretItemKey& key) {
  Schema schema(key);
  auto attributes = attributes_of(key);
  GError* error = nullptr;
  secret_password_clearv_sync(schema.get(), attributes.get(), nullptr, &error);  // false: nothing matched
  if (error) return std::unexpected(take_error(error, "the secret service failed"));
  return {};
}

}  // namespace qv::platform
