#pragma once
// Excerpts of the loader's logs for a game crash report, with the user's folders replaced by
// placeholders and the report redaction applied.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::backend {

// One excerpt: the source name the caller gave and the text.
struct Log {
  std::string source;
  std::string text;
  friend bool operator==(const Log&, const Log&) = default;
};

// The crash reports' redaction of a text (secrets, user names); supplied by the report code.
using RedactText = std::function<std::string(std::string_view)>;

// The longest excerpt kept, in bytes: the end of the log.
inline constexpr std::size_t kLoaderLogExcerptBytes = 8000;

// One captured log made a report excerpt: the loader folder (when known) becomes "<loader>", then
// the game folder "<game>", each matched without regard to letter case and with either slash, and
// also in the form a Windows program under Wine prints ("Z:\home\..." and, inside a prefix's
// drive_c, "C:\..."); a folder text shorter than 4 bytes is left alone. The result is redacted and
// cut to its last 8000 bytes on a character boundary; an empty excerpt gives no Log.
std::optional<Log> compile_log_patterns(std::string source, std::string text, const std::filesystem::path& game_folder,
                                        const std::optional<std::filesystem::path>& loader_folder,
                                        const RedactText& redact);

}  // namespace qv::backend
