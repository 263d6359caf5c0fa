#include "qv/shell/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <fmt/format.h>

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "qv/commands/desktop/tray_actions.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/known_folders.hpp"
#include "qv/shell_core/runtime_folder.hpp"

namespace qv::shell {

namespace {

namespace fs = std::filesystem;

// Where the icon's folder is made. With XDG_RUNTIME_DIR unset (or empty) the toolkit's runtime
// folder is the user's cache folder, their own: the icon stays there, in its "quorvel". A runtime
// folder that is set is held to the single-instance socket's rule: in one others can write (one set
// to a shared folder), another user could have put a link under the icon's name, and the picture
// would be written over the file it names.
std::expected<fs::path, std::string> icon_base_folder(const platform::EnvLookup& env) {
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    return shell_core::program_runtime_folder(env);
  }
  const fs::path base = fs::path(g_get_user_runtime_dir()) / "quorvel";
  if (auto made = shell_core::make_private_folder(base); !made) return std::unexpected(made.error());
  return base;
}

// The icon image for the indicator, which takes a file in an icon theme folder: a PNG in a
// folder of the user's runtime folder (icon_base_folder).
std::optional<fs::path> write_icon(const RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != std::size_t{icon.width} * icon.height * 4) {
    return std::nullopt;
  }
  auto base = icon_base_folder(platform::system_environment());
  if (!base) return std::nullopt;
  const fs::path dir = *base / "tray-icon";
  if (!shell_core::make_private_folder(dir)) return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  if (!pixbuf) return std::nullopt;
  fs::path file = dir / "quorvel-tray.png";
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return std::nullopt;
  return dir;
}

struct ItemDef {
  std::string_view id;
  std::string backend::TrayLabels::*text;
};
constexpr std::array<ItemDef, 5> kItems = {{
    {commands::tray_id::open, &backend::TrayLabels::open},
    {commands::tray_id::play, &backend::TrayLabels::play_modded},
    {commands::tray_id::play_clean, &backend::TrayLabels::play_clean},
    {commands::tray_id::restore, &backend::TrayLabels::restore_vanilla},
    {commands::tray_id::quit, &backend::TrayLabels::quit},
}};

}  // namespace

struct Tray::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  TrayMenuItems items;
  std::function<void(std::string_view)> on_item;
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tray::~Tray() {
  if (impl_->indicator) g_object_unref(impl_->indicator);
  if (impl_->menu) gtk_widget_destroy(impl_->menu);
}

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(const backend::TrayLabels& labels,
                                                               const std::optional<RgbaImage>& icon,
                                                               std::function<void(std::string_view id)> on_item) {
  auto impl = std::make_unique<Impl>();
  impl->on_item = std::move(on_item);
  impl->menu = gtk_menu_new();
  if (!impl->menu) return std::unexpected(std::string("the tray menu could not be made"));
  g_object_ref_sink(impl->menu);
  for (std::size_t i = 0; i < kItems.size(); ++i) {
    if (i == 4) gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), gtk_separator_menu_item_new());
    // Labels without mnemonic parsing: the text shows as typed.
    GtkWidget* item = gtk_menu_item_new_with_label(commands::tray_menu_text(labels.*kItems[i].text).c_str());
    if (!item) return std::unexpected(std::string("a tray menu item could not be made"));
    g_object_set_data(G_OBJECT(item), "qv-tray-id", const_cast<char*>(kItems[i].id.data()));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                       auto* impl = static_cast<Impl*>(data);
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(self), "qv-tray-id"));
                       if (id && impl->on_item) impl->on_item(id);
                     }),
                     impl.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), item);
    impl->items.items[i] = item;
  }
  gtk_widget_show_all(impl->menu);

  std::optional<fs::path> theme = icon ? write_icon(*icon) : std::nullopt;
  impl->indicator = app_indicator_new_with_path("main", theme ? "quorvel-tray" : "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                theme ? theme->c_str() : nullptr);
  if (!impl->indicator) return std::unexpected(std::string("the tray icon could not be made"));
  app_indicator_set_title(impl->indicator, "Quorvel VI");
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  // No left-click event in AppIndicator: a middle click opens the window instead.
  app_indicator_set_secondary_activate_target(impl->indicator, GTK_WIDGET(impl->items.items[0]));
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

const TrayMenuItems& Tray::menu_items() const { return impl_->items; }

std::expected<void, std::string> apply_tray_labels(const TrayMenuItems& items, const backend::TrayLabels& labels) {
  for (std::size_t i = 0; i < kItems.size(); ++i) {
    auto* widget = static_cast<GtkWidget*>(items.items[i]);
    if (widget == nullptr || !GTK_IS_MENU_ITEM(widget)) {
      return std::unexpected(fmt::format("the tray menu has no item {}", kItems[i].id));
    }
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), FALSE);
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), commands::tray_menu_text(labels.*kItems[i].text).c_str());
  }
  return {};
}

std::vector<std::string> Tray::menu_texts() const {
  std::vector<std::string> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(impl_->menu));
  for (GList* l = children; l; l = l->next) {
    auto* item = GTK_MENU_ITEM(l->data);
    const char* label = GTK_IS_SEPARATOR_MENU_ITEM(item) ? "" : gtk_menu_item_get_label(item);
    out.emplace_back(label ? label : "");
  }
  g_list_free(children);
  return out;
}

void Tray::activate(std::string_view id) {
  for (std::size_t i = 0; i < kItems.size(); ++i) {
    if (kItems[i].id == id) gtk_menu_item_activate(GTK_MENU_ITEM(impl_->items.items[i]));
  }
}

std::string notification_markup(std::string_view body) {
  gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

std::expected<void, std::string> show_notification(std::string_view title, std::string_view body) {
  if (!notify_is_initted() && !notify_init("Quorvel VI")) {
    return std::unexpected(std::string("the notification service is not available"));
  }
  std::string t = notification_markup(title);
  std::string b = notification_markup(body);
  // No body: none at all rather than an empty line.
  NotifyNotification* n = notify_notification_new(t.c_str(), b.empty() ? nullptr : b.c_str(), nullptr);
  // Shown under the program's desktop entry (its name and icon).
  notify_notification_set_hint(n, "desktop-entry", g_variant_new_string("quorvel"));
  GError* error = nullptr;
  gboolean shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (!shown) {
    std::string text = error ? error->message : "the notification was not shown";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace qv::shell
