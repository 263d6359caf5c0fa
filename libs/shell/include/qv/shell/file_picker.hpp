#pragma once
// The native file dialogs (GtkFileChooserNative, so a desktop portal serves them where there is
// one): open a file, save a file, choose a folder. The answer is the chosen local path or nothing
// (cancelled); the dialog commands hand it to accept_picked_path, which records the pick. No GTK
// header here.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell {

enum class PickKind { open_file, save_file, folder };

struct PickFilter {
  std::string name;                  // "Mod packages"
  std::vector<std::string> patterns;  // "*.qorv", "*.zip"
};

struct PickRequest {
  PickKind kind = PickKind::open_file;
  std::string title;
  std::vector<PickFilter> filters;
  std::optional<std::filesystem::path> start_folder;
  std::optional<std::string> suggested_name;  // save dialogs
  // The window the dialog belongs to (a GtkWindow*); none: the program's active window, if any.
  void* owner = nullptr;
};

// What the user chose: the local file name, or the location's URI when it has none (a place a
// portal or a virtual file system offers).
struct PickedLocation {
  std::string text;
  bool is_uri = false;
};

// Shows the dialog, modal to the main window when there is one (main thread); `done` gets the
// choice, or nothing when the user cancelled, on the main thread.
void pick_location(const PickRequest& request, std::function<void(std::optional<PickedLocation>)> done);

}  // namespace qv::shell
