#include "qv/platform/system/secret_service.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "qv/platform/log.hpp"

namespace qv::platform {

namespace {

constexpr std::string_view kSecretServiceLog = "qv_platform::secret_service";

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

std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

// One libsecret call, run on a thread of its own so that the caller waits at most `limit`. The
// thread owns everything the call uses (the key, the texts, the cancellable) and ends whenever
// libsecret returns; after a time-out nobody waits for it and its result is dropped.
template <typename Result>
Result bounded(std::string_view what, std::chrono::milliseconds limit, std::function<Result(GCancellable*)> call) {
  struct Call {
    std::mutex lock;
    std::condition_variable done;
    std::optional<Result> result;
    GCancellable* cancellable = g_cancellable_new();
    ~Call() { g_object_unref(cancellable); }
  };
  auto shared = std::make_shared<Call>();
  std::thread([shared, call = std::move(call)] {
    Result result = call(shared->cancellable);
    std::lock_guard guard(shared->lock);
    shared->result.emplace(std::move(result));
    shared->done.notify_all();
  }).detach();

  std::unique_lock guard(shared->lock);
  if (shared->done.wait_for(guard, limit, [&] { return shared->result.has_value(); })) {
    return std::move(*shared->result);
  }
  guard.unlock();
  // A prompt still open is dismissed, so a password typed later does not finish a call that has
  // already failed.
  g_cancellable_cancel(shared->cancellable);
  log_warn(kSecretServiceLog, "the keyring did not answer in time; the call was given up",
           {{"call", what}, {"limit_ms", limit.count()}});
  return std::unexpected(fmt::format("the keyring did not answer within {}", limit_text(limit)));
}

// Whether an item matching the key is there but locked. Asks for no unlock.
std::expected<bool, std::string> locked_match(const Schema& schema, GHashTable* attributes, GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
  if (!service) return std::unexpected(take_error(error, "the secret service failed"));
  GList* items = secret_service_search_sync(service, schema.get(), attributes, SECRET_SEARCH_ALL, cancellable, &error);
  g_object_unref(service);
  if (error) {
    g_list_free_full(items, g_object_unref);
    return std::unexpected(take_error(error, "the secret service failed"));
  }
  bool locked = false;
  for (GList* item = items; item != nullptr; item = item->next) {
    locked = locked || secret_item_get_locked(SECRET_ITEM(item->data)) != FALSE;
  }
  g_list_free_full(items, g_object_unref);
  return locked;
}

// The default collection, or none when there is none yet; the caller lets go of both.
std::expected<std::pair<SecretService*, SecretCollection*>, std::string> default_collection(GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
  if (!service) return std::unexpected(take_error(error, "the secret service failed"));
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
  if (error) {
    if (collection) g_object_unref(collection);
    g_object_unref(service);
    return std::unexpected(take_error(error, "the secret service failed"));
  }
  return std::pair{service, collection};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> secret_service_lookup(const SecretItemKey& key,
                                                                             std::chrono::milliseconds time_limit) {
  using Result = std::expected<std::optional<std::string>, std::string>;
  return bounded<Result>("lookup", time_limit, [key](GCancellable* cancellable) -> Result {
    Schema schema(key);
    auto attributes = attributes_of(key);
    GError* error = nullptr;
    gchar* password = secret_password_lookupv_sync(schema.get(), attributes.get(), cancellable, &error);
    if (error) {
      if (password) secret_password_free(password);
      return std::unexpected(take_error(error, "the secret service failed"));
    }
    if (!password) {
      // A match in a locked collection is unlocked first: the keyring asks for its password in its
      // prompt. When nobody unlocks it (refused, or no prompt can be shown), libsecret answers as
      // if nothing were stored; a match that is still locked says so instead.
      auto locked = locked_match(schema, attributes.get(), cancellable);
      if (!locked) return std::unexpected(std::move(locked.error()));
      if (*locked) return std::unexpected(std::string(kSecretServiceLocked));
      return std::optional<std::string>{};
    }
    std::optional<std::string> out(std::in_place, password);
    secret_password_free(password);  // wipes the library's copy
    return out;
  });
}

std::expected<void, std::string> secret_service_store(const SecretItemKey& key, std::string_view label,
                                                      std::string_view password, std::chrono::milliseconds time_limit) {
  using Result = std::expected<void, std::string>;
  // The password's copy is wiped by whoever lets go of it last: the caller or a call still running.
  struct Texts {
    std::string label;
    std::string password;
    ~Texts() {
      volatile char* p = password.data();
      for (std::size_t i = 0; i < password.size(); ++i) p[i] = 0;
    }
  };
  auto texts = std::make_shared<Texts>(std::string(label), std::string(password));
  return bounded<Result>("store", time_limit, [key, texts](GCancellable* cancellable) -> Result {
    Schema schema(key);
    auto attributes = attributes_of(key);
    GError* error = nullptr;
    const gboolean ok = secret_password_storev_sync(schema.get(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                    texts->label.c_str(), texts->password.c_str(), cancellable, &error);
    if (!ok || error) return std::unexpected(take_error(error, "the secret service refused the item"));
    return {};
  });
}

std::expected<bool, std::string> secret_service_default_locked(std::chrono::milliseconds time_limit) {
  using Result = std::expected<bool, std::string>;
  return bounded<Result>("default collection", time_limit, [](GCancellable* cancellable) -> Result {
    auto found = default_collection(cancellable);
    if (!found) return std::unexpected(std::move(found.error()));
    auto [service, collection] = *found;
    g_object_unref(service);
    if (!collection) return false;
    const bool locked = secret_collection_get_locked(collection) != FALSE;
    g_object_unref(collection);
    return locked;
  });
}

std::expected<bool, std::string> secret_service_unlock_default(std::chrono::milliseconds time_limit) {
  using Result = std::expected<bool, std::string>;
  return bounded<Result>("unlock", time_limit, [](GCancellable* cancellable) -> Result {
    auto found = default_collection(cancellable);
    if (!found) return std::unexpected(std::move(found.error()));
    auto [service, collection] = *found;
    if (!collection) {
      g_object_unref(service);
      return true;
    }
    Result out = true;
    if (secret_collection_get_locked(collection) != FALSE) {
      GList* objects = g_list_append(nullptr, collection);
      GList* unlocked = nullptr;
      GError* error = nullptr;
      // Shows the keyring's prompt and returns once it is answered or dismissed.
      secret_service_unlock_sync(service, objects, cancellable, &unlocked, &error);
      if (error) {
        out = std::unexpected(take_error(error, "the secret service failed"));
      } else {
        out = g_list_length(unlocked) > 0;
      }
      g_list_free_full(unlocked, g_object_unref);
      g_list_free(objects);
    }
    g_object_unref(collection);
    g_object_unref(service);
    return out;
  });
}

std::expected<void, std::string> secret_service_clear(const SecretItemKey& key, std::chrono::milliseconds time_limit) {
  using Result = std::expected<void, std::string>;
  return bounded<Result>("clear", time_limit, [key](GCancellable* cancellable) -> Result {
    Schema schema(key);
    auto attributes = attributes_of(key);
    GError* error = nullptr;
    secret_password_clearv_sync(schema.get(), attributes.get(), cancellable, &error);  // false: nothing matched
    if (error) return std::unexpected(take_error(error, "the secret service failed"));
    return {};
  });
}

}  // namespace qv::platform
