#include "qv/gsd/accepted_revisions.hpp"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "qv/gsd/channel.hpp"
#include "qv/platform/crypto/hex.hpp"
#include "qv/platform/crypto/sha256.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/value.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/log.hpp"
#include "qv/platform/system/atomic_file.hpp"
#include "qv/platform/system/private_files.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::gsd {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAcceptedLog = "qv_gsd::cache";

// Two refreshes may write the cache at once: each change of the file is read, changed and written
// whole under this lock.
std::mutex& file_lock() {
  static std::mutex lock;
  return lock;
}

std::string record_key(std::string_view game, GsdChannel channel) {
  return fmt::format("{}.{}", game, channel_name(channel));
}

std::optional<platform::TimePoint> issued_time(const GsdEnvelope& envelope) {
  if (!envelope.key_list) return std::nullopt;
  auto t = platform::parse_rfc3339(platform::trim(envelope.key_list->issued_at));
  if (!t) return std::nullopt;
  return *t;
}

json::Object read_records(const fs::path& file) {
  auto bytes = platform::read_file(file);
  if (!bytes) return {};
  auto value = json::parse(*bytes);
  if (!value || !value->as_object()) return {};
  return *value->as_object();
}

std::optional<AcceptedRevision> record_of(const json::Object& records, const std::string& key) {
  const json::JsonValue* entry = records.find(key);
  if (!entry) return std::nullopt;
  const json::JsonValue* revision = entry->find("revision");
  if (!revision || !revision->as_unsigned()) return std::nullopt;
  AcceptedRevision out;
  out.revision = *revision->as_unsigned();
  if (const json::JsonValue* issued = entry->find("keyListIssuedAt"); issued && issued->as_string()) {
    if (auto t = platform::parse_rfc3339(*issued->as_string())) out.key_list_issued = *t;
  }
  if (const json::JsonValue* written = entry->find("written"); written && written->as_array()) {
    for (const auto& digest : *written->as_array()) {
      if (digest.as_string()) out.written.push_back(*digest.as_string());
    }
  }
  return out;
}

json::JsonValue record_value(const AcceptedRevision& record) {
  json::Object o;
  o.insert_or_assign("revision", json::JsonValue(record.revision));
  if (record.key_list_issued) {
    o.insert_or_assign("keyListIssuedAt", json::JsonValue(platform::format_rfc3339(*record.key_list_issued, 3)));
  }
  json::Array written;
  for (const auto& digest : record.written) written.emplace_back(digest);
  o.insert_or_assign("written", json::JsonValue(std::move(written)));
  return json::JsonValue(std::move(o));
}

void remember(AcceptedRevision& record, const GsdEnvelope& envelope) {
  std::string digest = body_digest(envelope.body);
  std::erase(record.written, digest);
  record.written.push_back(std::move(digest));
  if (record.written.size() > AcceptedRevisions::kRememberedBodies) {
    record.written.erase(record.written.begin(),
                         record.written.end() - static_cast<std::ptrdiff_t>(AcceptedRevisions::kRememberedBodies));
  }
}

void raise_to(AcceptedRevision& record, const GsdEnvelope& envelope) {
  const auto issued = issued_time(envelope);
  if (envelope.revision > record.revision) {
    record.revision = envelope.revision;
    record.key_list_issued = issued;
  } else if (envelope.revision == record.revision && issued && (!record.key_list_issued || *issued > *record.key_list_issued)) {
    record.key_list_issued = issued;
  }
}

void save(const fs::path& file, const json::Object& records) {
  std::error_code ec;
  if (file.has_parent_path()) ec = platform::create_private_folders(file.parent_path());
  std::string failure = ec ? ec.message() : std::string();
  if (!ec) {
    if (auto written = platform::write_file_atomic(file, json::to_pretty(json::JsonValue(records)), "json.tmp"); !written) {
      failure = written.error().message;
    }
  }
  if (!failure.empty()) {
    platform::log_warn(kAcceptedLog, "could not keep the highest accepted GSD revision",
                       {{"path", file.string()}, {"error", failure}});
  }
}

}  // namespace

std::string body_digest(std::string_view body) { return platform::hex_encode(platform::sha256(body)); }

AcceptedRevisions::AcceptedRevisions(fs::path file) : file_(std::move(file)) {}

std::optional<AcceptedRevision> AcceptedRevisions::find(std::string_view game, GsdChannel channel) const {
  std::lock_guard lock(file_lock());
  return record_of(read_records(file_), record_key(game, channel));
}

void AcceptedRevisions::note_written(const GsdEnvelope& envelope) const {
  std::lock_guard lock(file_lock());
  json::Object records = read_records(file_);
  const std::string key = record_key(envelope.game, envelope.channel);
  AcceptedRevision record = record_of(records, key).value_or(AcceptedRevision{});
  raise_to(record, envelope);
  remember(record, envelope);
  records.insert_or_assign(key, record_value(record));
  save(file_, records);
}

void AcceptedRevisions::note_found(std::string_view game, GsdChannel channel, std::uint64_t highest,
                                   const std::vector<const GsdEnvelope*>& admitted) const {
  std::lock_guard lock(file_lock());
  json::Object records = read_records(file_);
  const std::string key = record_key(game, channel);
  auto found = record_of(records, key);
  if (found && found->revision >= highest) return;
  AcceptedRevision record = found.value_or(AcceptedRevision{});
  for (const GsdEnvelope* envelope : admitted) {
    raise_to(record, *envelope);
    remember(record, *envelope);
  }
  record.revision = std::max(record.revision, highest);
  records.insert_or_assign(key, record_value(record));
  save(file_, records);
}

GsdResult<void> admit_stored_copy(const std::optional<AcceptedRevision>& record, const GsdEnvelope& envelope,
                                  std::uint64_t highest, bool past_unusable) {
  if (envelope.revision < highest) {
    const bool written =
        record && std::ranges::find(record->written, body_digest(envelope.body)) != record->written.end();
    if (written && past_unusable) return {};
    return std::unexpected(gsd_error::RevisionRollback{envelope.revision, highest});
  }
  const auto issued = issued_time(envelope);
  if (record && record->key_list_issued && issued && *issued < *record->key_list_issued) {
    return std::unexpected(gsd_error::KeyListReplayed{
        envelope.key_list->issued_at, platform::format_rfc3339_auto(*record->key_list_issued, platform::UtcSuffix::offset)});
  }
  return {};
}

}  // namespace qv::gsd
