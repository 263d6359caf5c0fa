#include "window_automation.hpp"

#include <array>
#include <charconv>
#include <string>
#include <system_error>

#include "qv/platform/log.hpp"

namespace qv::shell {

namespace {

constexpr std::string_view kAutomationLog = "qv_app::automation";

struct Automation {
  WebKitWebView* view = nullptr;  // weak: cleared when the view goes
  std::string name;
  std::array<guint64, 3> version{};
};

// "major.minor.micro[-pre][+build]" as three numbers; missing parts are 0.
std::array<guint64, 3> version_numbers(std::string_view text) {
  std::array<guint64, 3> out{};
  for (auto& number : out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc()) break;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.starts_with('.')) break;
    text.remove_prefix(1);
  }
  return out;
}

// Every browsing context a session asks for is the window's one view.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* automation = static_cast<Automation*>(data);
  if (!automation->view) platform::log_warn(kAutomationLog, "an automation session asked for a view after the window closed");
  return automation->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* automation = static_cast<Automation*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, automation->name.c_str());
  webkit_application_info_set_version(info, automation->version[0], automation->version[1], automation->version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), automation);
  platform::log_warn(kAutomationLog, "a WebDriver session drives the window",
                     {{"session", std::string(webkit_automation_session_get_id(session))}});
}

// A session that ends closes its browsing context: the window closes and the program ends.
void on_view_close(WebKitWebView* view, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(window)) gtk_widget_destroy(window);
}

}  // namespace

void allow_window_automation(WebKitWebContext* context, WebKitWebView* view, std::string_view name,
                             std::string_view version) {
  auto* automation = new Automation{view, std::string(name), version_numbers(version)};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&automation->view));
  // The record lives as long as the context that calls back with it.
  g_object_set_data_full(G_OBJECT(context), "qv-automation", automation, [](gpointer data) {
    auto* automation = static_cast<Automation*>(data);
    if (automation->view) g_object_remove_weak_pointer(G_OBJECT(automation->view), reinterpret_cast<gpointer*>(&automation->view));
    delete automation;
  });
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), automation);
  webkit_web_context_set_automation_allowed(context, TRUE);
  platform::log_warn(kAutomationLog, "automation is on: a WebDriver may drive this window (tests only)");
}

}  // namespace qv::shell
