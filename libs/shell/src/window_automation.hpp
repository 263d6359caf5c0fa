#pragma once
// Remote control of the window by a WebDriver (WebKitWebDriver), for end-to-end tests: the web
// context accepts automation sessions and each session drives the window's own web view.
#include <string_view>

#include "shell_pch.hpp"

namespace qv::shell {

// Lets automation sessions start on `context` and hands them `view`, which must have been made
// with "is-controlled-by-automation". `name` and `version` ("1.2.3") are what a session reports.
void allow_window_automation(WebKitWebContext* context, WebKitWebView* view, std::string_view name,
                             std::string_view version);

}  // namespace qv::shell
