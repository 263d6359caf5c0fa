#pragma once
// The tray icon (Ayatana AppIndicator) with its menu: open, play modded, play clean, restore
// vanilla, a separator, quit. AppIndicator has no left-click event: the open item is the icon's
// secondary-activate target (a middle click) instead. Menu texts are shown as typed: no access-key
// parsing, so "&" and "_" appear as themselves. Desktop notifications go through libnotify, with
// the texts escaped, since notification servers may read markup. No GTK header here.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/backend/tray_labels.hpp"
#include "qv/shell_context/app_context.hpp"

namespace qv::shell {

using namespace qv::shell_context;

class Tray {
 public:
  // Builds the tray on the main thread; `on_item` gets the chosen item's id ("tray-open", ...).
  static std::expected<std::unique_ptr<Tray>, std::string> create(const backend::TrayLabels& labels,
                                                                  const std::optional<RgbaImage>& icon,
                                                                  std::function<void(std::string_view id)> on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Sets the five menu texts (main thread).
  void apply_labels(const backend::TrayLabels& labels);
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
