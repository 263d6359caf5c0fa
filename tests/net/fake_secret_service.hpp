// A keyring on the session bus that never gets its password: it owns the Secret Service's name and
// answers as a locked keyring does (every read and write needs a prompt), but nobody ever
// answers its prompts. Or, asked to, it answers no call at all, or its prompts are answered at
// once (the password typed). Run it only on a private bus.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::net::test {

class FakeSecretService {
 public:
  enum class Mode {
    PromptNeverAnswered,  // a locked keyring whose password nobody types
    Silent,               // a keyring that holds every call without a reply
    PromptAnswered,       // a locked keyring whose password is typed into its prompt at once
  };

  FakeSecretService() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      start();
      g_main_loop_run(loop_);
      stop();
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  ~FakeSecretService() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FakeSecretService(const FakeSecretService&) = delete;
  FakeSecretService& operator=(const FakeSecretService&) = delete;

  // Whether it owns the Secret Service's name (on a bus where another keyring runs it does not).
  bool owns_name() const {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  void set_mode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
  }
  // What the default collection's "Locked" property says (false at first).
  void set_collection_locked(bool locked) {
    std::lock_guard lock(mutex_);
    collection_locked_ = locked;
  }
  // Each method called, as "Interface.Method", in order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Waits at most `limit` for `method` to be called; whether it was.
  bool wait_for_call(const std::string& method, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& c : calls_) {
        if (c == method) return true;
      }
      return false;
    });
  }

 private:
  static constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/></method>
    <method name="Unlock"><arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="CreateCollection"><arg type="a{sv}" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <property name="Locked" type="b" access="read"/>
    <method name="CreateItem"><arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
      <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
</node>)xml";
  static constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";
  static constexpr const char* kItem = "/org/freedesktop/secrets/collection/login/1";
  static constexpr const char* kPrompt = "/org/freedesktop/secrets/prompt/u1";

  void start() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
      connection_ = g_dbus_connection_new_for_address_sync(
          address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    if (error) g_clear_error(&error);
    bool owned = false;
    if (connection_) {
      info_ = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
      static const GDBusInterfaceVTable vtable{&FakeSecretService::on_call, &FakeSecretService::on_get_property, nullptr,
                                               {}};
      const std::pair<const char*, const char*> objects[] = {
          {"/org/freedesktop/secrets", "org.freedesktop.Secret.Service"},
          {kCollection, "org.freedesktop.Secret.Collection"},
          {"/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection"},
          {kPrompt, "org.freedesktop.Secret.Prompt"},
      };
      for (const auto& [path, name] : objects) {
        registrations_.push_back(g_dbus_connection_register_object(
            connection_, path, g_dbus_node_info_lookup_interface(info_, name), &vtable, this, nullptr, nullptr));
      }
      // Never queued behind another keyring: on a bus that has one, the test does not run.
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned = result == 1;  // the primary owner
        g_variant_unref(reply);
      }
    }
    std::lock_guard lock(mutex_);
    owned_ = owned;
    started_ = true;
    changed_.notify_all();
  }

  void stop() {
    for (auto* invocation : held_) g_object_unref(invocation);
    held_.clear();
    if (connection_) {
      for (auto id : registrations_) g_dbus_connection_unregister_object(connection_, id);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (info_) g_dbus_node_info_unref(info_);
  }

  static void on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar* interface,
                      const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer self_pointer) {
    auto* self = static_cast<FakeSecretService*>(self_pointer);
    const std::string name = std::string(interface).substr(std::string("org.freedesktop.Secret.").size()) + "." + method;
    Mode mode;
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(name);
      mode = self->mode_;
      self->changed_.notify_all();
    }
    if (mode == Mode::Silent) {
      self->held_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
      return;
    }
    if (name == "Service.OpenSession") {
      const gchar* algorithm = nullptr;
      GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
      g_variant_get_child(parameters, 0, "&s", &algorithm);
      if (std::string(algorithm) != "plain") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "only plain sessions");
        return;
      }
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1"));
    } else if (name == "Service.SearchItems") {
      const char* locked[] = {kItem};
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ao@ao)", g_variant_new_objv(nullptr, 0), g_variant_new_objv(locked, 1)));
    } else if (name == "Service.Unlock") {
      self->dismissed_result_ = "ao";
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", g_variant_new_objv(nullptr, 0), kPrompt));
    } else if (name == "Service.ReadAlias") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollection));
    } else if (name == "Service.CreateCollection") {  // the default one exists
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", kCollection, "/"));
    } else if (name == "Collection.CreateItem") {
      self->dismissed_result_ = "o";
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", kPrompt));
    } else if (name == "Prompt.Prompt") {
      g_dbus_method_invocation_return_value(invocation, nullptr);  // shown
      if (mode == Mode::PromptAnswered) {
        // Answered: what the call asked for is done (the collection unlocked, the item made).
        const char* unlocked[] = {kCollection};
        GVariant* result = self->dismissed_result_ == "ao" ? g_variant_new_objv(unlocked, 1) : g_variant_new_object_path(kItem);
        g_dbus_connection_emit_signal(connection, nullptr, kPrompt, "org.freedesktop.Secret.Prompt", "Completed",
                                      g_variant_new("(bv)", FALSE, result), nullptr);
      }
    } else if (name == "Prompt.Dismiss") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      // What a dismissed prompt completes with: an empty result of the type its call expects.
      GVariant* empty = self->dismissed_result_ == "ao" ? g_variant_new_objv(nullptr, 0) : g_variant_new_object_path("/");
      g_dbus_connection_emit_signal(connection, nullptr, kPrompt, "org.freedesktop.Secret.Prompt", "Completed",
                                    g_variant_new("(bv)", TRUE, empty), nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", name.c_str());
    }
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer self_pointer) {
    auto* self = static_cast<FakeSecretService*>(self_pointer);
    std::lock_guard lock(self->mutex_);
    if (std::string(property) == "Locked") return g_variant_new_boolean(self->collection_locked_);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  std::vector<guint> registrations_;
  std::vector<GDBusMethodInvocation*> held_;
  std::string dismissed_result_ = "o";  // the result type of the call whose prompt is open  // calls of the silent mode, never answered

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool started_ = false;
  bool owned_ = false;
  Mode mode_ = Mode::PromptNeverAnswered;
  bool collection_locked_ = false;
  std::vector<std::string> calls_;
};

}  // namespace qv::net::test
