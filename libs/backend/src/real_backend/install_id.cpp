#include "qv/backend/real_backend/install_id.hpp"

#include <fmt/format.h>

#include "qv/core_types/common/id_generator.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::backend {
namespace fs = std::filesystem;

namespace {

bool all_hex(std::string_view text) {
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool hyphenated(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i : {8u, 13u, 18u, 23u}) {
    if (t[i] != '-') return false;
  }
  return all_hex(t.substr(0, 8)) && all_hex(t.substr(9, 4)) && all_hex(t.substr(14, 4)) && all_hex(t.substr(19, 4)) &&
         all_hex(t.substr(24));
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_uuid_text(std::string_view t) {
  if (t.size() == 32) return all_hex(t);
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') return hyphenated(t.substr(1, 36));
  if (starts_with_no_case(t, "urn:uuid:")) return hyphenated(t.substr(9));
  return hyphenated(t);
}

std::string load_install_id(const fs::path& data_dir) {
  const fs::path file = data_dir / kInstallIdFile;
  if (auto text = platform::read_file(file); text && platform::is_valid_utf8(*text)) {
    const std::string_view id = platform::trim(*text);
    if (is_uuid_text(id)) return std::string(id);
  }
  std::string id = core_types::random_uuid_v4_text();
  const std::error_code ec = platform::create_private_folders(data_dir);
  if (ec || !platform::write_file_atomic(file, id)) {
    platform::log_warn("qv_app::updater", "could not persist the installation id");
  }
  return id;
}

core_types::CoreResult<std::string> resolve_install_id(core_types::LibraryRepo& repo, const fs::path& data_dir) {
  auto stored = repo.get_setting(kInstallIdSetting);
  if (!stored) return std::unexpected(std::move(stored.error()));
  std::string id;
  const std::string* text = *stored ? (*stored)->as_string() : nullptr;
  if (text != nullptr && platform::count_scalars(*text) >= 16) {
    id = *text;
  } else {
    id = load_install_id(data_dir);
    if (auto put = repo.put_setting(kInstallIdSetting, json::JsonValue(id)); !put) return std::unexpected(std::move(put.error()));
  }
  if (load_install_id(data_dir) != id) {
    if (auto written = platform::write_file_atomic(data_dir / kInstallIdFile, id); !written) {
      platform::log_warn("qv_app::backend::real::wiring",
                         fmt::format("could not persist the installation id for the updater: {}", written.error().message));
    }
  }
  return id;
}

}  // namespace qv::backend
