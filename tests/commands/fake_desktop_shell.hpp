// A stand-in for the toolkit's desktop: the window "main" answers as told, notifications and
// dialogs answer as queued, opened links and exit requests are recorded.
#pragma once

#include <deque>
#include <mutex>

#include "qv/commands/desktop/desktop_shell.hpp"

namespace qv::commands::testing {

class FakeDesktopShell final : public DesktopShell {
 public:
  // What the next dialog answers: a choice, a cancel (none), or a dialog that never starts (its
  // callback dropped).
  struct DialogAnswer {
    std::optional<DialogChoice> choice;
    bool dropped = false;
  };

  void look_at_main_window(std::function<void(MainWindowLook)> done) override {
    MainWindowLook look;
    {
      std::lock_guard lock(mutex);
      look = window;
      ++looks;
    }
    done(look);
  }
  void show_notification(std::string title, std::optional<std::string> body,
                         std::function<void(std::expected<void, std::string>)> done) override {
    std::optional<std::string> refusal;
    {
      std::lock_guard lock(mutex);
      notifications.emplace_back(std::move(title), std::move(body));
      refusal = notification_refusal;
    }
    if (refusal) {
      done(std::unexpected(*refusal));
    } else {
      done({});
    }
  }
  void show_dialog(DialogRequest request, std::function<void(std::optional<DialogChoice>)> done) override {
    DialogAnswer answer;
    {
      std::lock_guard lock(mutex);
      dialogs.push_back(std::move(request));
      if (!answers.empty()) {
        answer = std::move(answers.front());
        answers.pop_front();
      }
    }
    if (answer.dropped) return;  // `done` goes without being called
    done(std::move(answer.choice));
  }
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    std::lock_guard lock(mutex);
    opened.push_back(uri);
    if (open_refusal) return std::unexpected(*open_refusal);
    return {};
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex);
    exits.push_back(code);
  }
  void focus_main_window() override {
    std::lock_guard lock(mutex);
    ++focuses;
  }

  std::mutex mutex;
  MainWindowLook window;
  int looks = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> notifications;
  std::optional<std::string> notification_refusal;
  std::vector<DialogRequest> dialogs;
  std::deque<DialogAnswer> answers;
  std::vector<std::string> opened;
  std::optional<std::string> open_refusal;
  std::vector<int> exits;
  int focuses = 0;
};

}  // namespace qv::commands::testing
