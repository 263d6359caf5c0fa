#pragma once
// The tray icon (Ayatana AppIndicator) with its menu: open, play modded, play clean, restore
// vanilla, a separator, quit. AppIndicator has no left-click event: the open item is the icon's
// secondary-activate target (a middle click) instead. Menu texts are shown as typed: no access-key
// parsing, so "&" and "_" appear as themselves. Desktop notifications go through libnotify, with
// the texts escaped, since notification servers may read markup. No GTK header here.
#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/shared/tray_labels.hpp"
#include "qv/shell_context/app_context.hpp"

namespace qv::shell {

using namespace qv::shell_context;

// The five menu items of the tray, in the order open, play modded, play clean, restore vanilla,
// quit (toolkit handles; no GTK header here). The tray owns them; this is how the texts reach them.
struct TrayMenuItems {
  std::array<void*, 5> items{};
};

// Sets the five menu texts in the order open, play modded, play clean, restore vanilla, quit, as
// typed (main thread). The first item that is no menu item any more ends it with an error; the
// items before it keep their new texts.
std::expected<void, std::string> apply_tray_labels(const TrayMenuItems& items, const backend::TrayLabels& labels);

class Tray {
 public:
  // Builds the tray on the main thread; `on_item` gets the chosen item's id ("tray-open", ...).
  static std::expected<std::unique_ptr<Tray>, std::string> create(const backend::TrayLabels& labels,
                                                                  const std::optional<RgbaImage>& icon,
                                                                  std::function<void(std::string_view id)> on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The menu's five items, for apply_tray_labels.
  const TrayMenuItems& menu_items() const;
  // The menu's texts top to bottom, the separator as "" (tests).
  std::vector<std::string> menu_texts() const;
  // Activates the item with this id as a click would (tests).
  void activate(std::string_view id);

  struct Impl;

 private:
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Shows a desktop notification; the error's text when the notification server refuses.
std::expected<void, std::string> show_notification(std::string_view title, std::string_view body);
// The body as sent to the notification server: markup characters escaped.
std::string notification_markup(std::string_view body);

}  // namespace qv::shell
