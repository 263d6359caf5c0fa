// Locks the keyring's default collection, as a desktop does when its screen locks or on a timer.
// Nobody is there to type its password, so it stays locked for the rest of the test program.
#pragma once

#include <libsecret/secret.h>

namespace qv::net::test {

inline bool lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    if (error) g_error_free(error);
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool locked = false;
  if (collection) {
    GList* objects = g_list_append(nullptr, collection);
    locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) >= 0 && !error;
    g_list_free(objects);
    g_object_unref(collection);
  }
  if (error) g_error_free(error);
  g_object_unref(service);
  return locked;
}

}  // namespace qv::net::test
