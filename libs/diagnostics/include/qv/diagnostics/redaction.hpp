#pragma once
// Cleaning of texts that go into reports or leave the machine, from the lightest (home folder
// only) to the full cleaning with clipping. Each operation is a pure function of its input and
// the environment ("USERPROFILE", "HOME", "USERNAME", "USER", read at every call); none fails,
// and any thread may call any of them at any time.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::diagnostics {

inline constexpr std::string_view kRedactedMark = "<redacted>";

// The user's home folder ("USERPROFILE", then "HOME"; values shorter than 4 bytes are skipped),
// plain and with every backslash doubled, becomes "%USERPROFILE%".
std::string redact_home_folder(std::string_view text);

// redact_home_folder, then the user name ("USERNAME", else "USER"; at least 3 characters)
// becomes "%USERNAME%", inside longer words too.
std::string redact_user_name(std::string_view text);

// The full cleaning: terminal escape sequences removed, personal data (user-profile paths,
// e-mail addresses, bearer tokens, JWT-shaped tokens, prefixed keys, IPv4-shaped addresses)
// replaced by "<redacted>", then redact_user_name, then control characters other than tab and
// line feed removed.
std::string redact_report_text(std::string_view text);

// redact_report_text, then every control character removed and the result cut to at most 128
// UTF-16 code units: a one-line label.
std::string clip_redacted_text(std::string_view text);

// The longest prefix of whole characters whose UTF-16 length is at most `limit`.
std::string clip_utf16_units(std::string_view text, std::size_t limit);

// At most `limit` characters; a longer text becomes its first `limit` characters and "…".
std::string clip_with_ellipsis(std::string_view text, std::size_t limit);

// The last `max_bytes` bytes of the text, moved forward to the next character boundary.
std::string_view tail_on_char_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace qv::diagnostics
