#pragma once
// The installation id: a random UUID made once per data folder, kept in the file "install-id"
// (read by the updater too) and in the library setting "app.installId".
#include <filesystem>
#include <string>
#include <string_view>

#include "qv/core_types/common/error.hpp"
#include "qv/core_types/library/library_repo.hpp"

namespace qv::backend {

inline constexpr const char* kInstallIdSetting = "app.installId";
inline constexpr const char* kInstallIdFile = "install-id";

// Whether the text is a UUID in one of its usual forms: 32 hex digits, the hyphenated form, the
// form in braces or the "urn:uuid:" form; either case.
bool is_uuid_text(std::string_view text);

// The file's id (trimmed) when it holds a UUID; otherwise a new version-4 id, written to the file
// (the folder created first). A failed write is logged as "could not persist the installation id"
// and the new id is still given. Never fails.
std::string load_install_id(const std::filesystem::path& data_dir);

// The id at start: "app.installId" when it holds a text of at least 16 characters, otherwise the
// file's id, stored under "app.installId". The file is then rewritten when it holds another id
// (a failure is logged and the start goes on). Fails only when the setting cannot be read or stored.
core_types::CoreResult<std::string> resolve_install_id(core_types::LibraryRepo& repo, const std::filesystem::path& data_dir);

}  // namespace qv::backend
