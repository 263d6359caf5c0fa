#include "qv/backend/studio/studio_record_writers.hpp"

#include <cmath>

#include "qv/backend/shared/issue_severity_json.hpp"
#include "qv/backend/shared/value_writers.hpp"
#include "qv/backend/studio/studio_records.hpp"
#include "qv/core_types/common/ui_json.hpp"
#include "qv/platform/json/write.hpp"

namespace qv::backend {

namespace {

using manifest::JsonTextObject;

void write_key(JsonTextObject& o, std::string_view key) { core_types::write_json_key(o, key); }

void write_text(JsonTextObject& o, std::string_view key, std::string_view value) {
  manifest::manifest_json_write_string_field(o, key, value);
}

json::JsonValue nullable(const std::optional<std::string>& text) { return text ? json::JsonValue(*text) : json::JsonValue(); }

void write_version_file(const DraftFile& f, std::string& out) {
  JsonTextObject file(out);
  write_text(file, "id", f.id);
  write_text(file, "role", f.role);
  write_text(file, "filename", f.filename);
  core_types::write_json_u64_field(file, "sizeBytes", f.size_bytes);
  write_text(file, "scanStatus", f.scan_status);
  write_text(file, "state", f.state);
  file.close();
}

void write_upload_file(const UploadFileState& f, std::string& out) {
  JsonTextObject o(out);
  write_text(o, "uploadId", f.upload_id);
  write_text(o, "role", f.role);
  write_text(o, "filename", f.filename);
  core_types::write_json_u64_field(o, "sentBytes", f.sent_bytes);
  core_types::write_json_u64_field(o, "totalBytes", f.total_bytes);
  UploadPhase::serialize(o, f.state);
  manifest::manifest_json_write_nullable_field(o, "error", f.error);
  o.close();
}

json::JsonValue upload_file_value(const UploadFileState& f) {
  json::Object o;
  o.insert_or_assign("uploadId", json::JsonValue(f.upload_id));
  o.insert_or_assign("role", json::JsonValue(f.role));
  o.insert_or_assign("filename", json::JsonValue(f.filename));
  o.insert_or_assign("sentBytes", json::JsonValue(f.sent_bytes));
  o.insert_or_assign("totalBytes", json::JsonValue(f.total_bytes));
  UploadPhase::to_value(o, f.state);
  o.insert_or_assign("error", nullable(f.error));
  return json::JsonValue(std::move(o));
}

void write_scan(const std::optional<VersionScan>& scan, std::string& out) {
  if (!scan) {
    out += "null";
    return;
  }
  JsonTextObject o(out);
  ScanVerdict::serialize(o, scan->verdict);
  write_key(o, "engines");
  core_types::ui_json_write_list(scan->engines, out, [](const ScanEngine& e, std::string& text) {
    JsonTextObject engine(text);
    write_text(engine, "engine", e.engine);
    ScanVerdict::serialize(engine, e.verdict);
    manifest::manifest_json_write_nullable_field(engine, "signature", e.signature);
    engine.close();
  });
  o.close();
}

json::JsonValue string_list_value(const std::vector<std::string>& list) {
  json::Array a;
  for (const auto& s : list) a.emplace_back(s);
  return json::JsonValue(std::move(a));
}

}  // namespace

void ScanVerdict::serialize(JsonTextObject& object, ScanVerdict verdict) { write_text(object, "verdict", verdict.text()); }

void ScanVerdict::put_field(json::Object& object, ScanVerdict verdict) {
  object.insert_or_assign("verdict", json::JsonValue(verdict.text()));
}

void UploadPhase::serialize(JsonTextObject& object, UploadPhase phase) { write_text(object, "state", phase.text()); }

void UploadPhase::to_value(json::Object& object, UploadPhase phase) {
  object.insert_or_assign("state", json::JsonValue(phase.text()));
}

void VersionState::serialize(JsonTextObject& object, VersionState state) { write_text(object, "status", state.text()); }

void VersionScan::to_value(json::Object& object, const std::optional<VersionScan>& scan) {
  if (!scan) {
    object.insert_or_assign("scan", json::JsonValue());
    return;
  }
  json::Object value;
  ScanVerdict::put_field(value, scan->verdict);
  json::Array engines;
  for (const auto& e : scan->engines) {
    json::Object engine;
    engine.insert_or_assign("engine", json::JsonValue(e.engine));
    ScanVerdict::put_field(engine, e.verdict);
    engine.insert_or_assign("signature", nullable(e.signature));
    engines.emplace_back(std::move(engine));
  }
  value.insert_or_assign("engines", json::JsonValue(std::move(engines)));
  object.insert_or_assign("scan", json::JsonValue(std::move(value)));
}

void VersionReview::serialize(JsonTextObject& object, const std::optional<VersionReview>& review) {
  write_key(object, "review");
  std::string& out = object.out();
  if (!review) {
    out += "null";
    return;
  }
  JsonTextObject o(out);
  write_key(o, "decision");
  if (review->decision) {
    json::write_string(review->decision->text(), out);
  } else {
    out += "null";
  }
  manifest::manifest_json_write_nullable_field(o, "note", review->note);
  manifest::manifest_json_write_string_list_field(o, "reasonCodes", review->reason_codes);
  o.close();
}

void UploadFileState::serialize_list(JsonTextObject& object, const std::vector<UploadFileState>& files) {
  write_key(object, "files");
  core_types::ui_json_write_list(files, object.out(), write_upload_file);
}

void UploadFileState::list_to_value(json::Object& object, const std::vector<UploadFileState>& files) {
  json::Array list;
  list.reserve(files.size());
  for (const auto& f : files) list.push_back(upload_file_value(f));
  object.insert_or_assign("files", json::JsonValue(std::move(list)));
}

void VersionReview::to_value(json::Object& object, const std::optional<VersionReview>& review) {
  if (!review) {
    object.insert_or_assign("review", json::JsonValue());
    return;
  }
  json::Object value;
  value.insert_or_assign("decision", review->decision ? json::JsonValue(review->decision->text()) : json::JsonValue());
  value.insert_or_assign("note", nullable(review->note));
  value.insert_or_assign("reasonCodes", string_list_value(review->reason_codes));
  object.insert_or_assign("review", json::JsonValue(std::move(value)));
}

void write_nullable_u32_field(JsonTextObject& object, std::string_view key, const std::optional<std::uint32_t>& value) {
  core_types::write_json_opt_u64_field(object, key, value ? std::optional<std::uint64_t>(*value) : std::nullopt);
}

void StudioVersion::serialize(const StudioVersion& v, std::string& out) {
  JsonTextObject o(out);
  write_text(o, "id", v.id);
  manifest::manifest_json_write_nullable_field(o, "version", v.version);
  write_text(o, "channel", v.channel.text());
  VersionState::serialize(o, v.status);
  write_text(o, "changelog", v.changelog);
  write_text(o, "gameBuilds", v.game_builds);
  core_types::write_json_u64_field(o, "sizeBytes", v.size_bytes);
  core_types::write_json_u64_field(o, "downloads", v.downloads);
  write_text(o, "createdAt", v.created_at);
  manifest::manifest_json_write_nullable_field(o, "publishedAt", v.published_at);
  manifest::manifest_json_write_nullable_field(o, "yankReason", v.yank_reason);
  if (!v.files.empty()) {
    write_key(o, "files");
    core_types::ui_json_write_list(v.files, out, write_version_file);
  }
  o.close();
}

void write_studio_media_item(const StudioMediaItem& m, std::string& out) {
  JsonTextObject o(out);
  write_text(o, "id", m.id);
  write_text(o, "url", m.url);
  write_nullable_u32_field(o, "width", m.width);
  write_nullable_u32_field(o, "height", m.height);
  manifest::manifest_json_write_nullable_field(o, "caption", m.caption);
  manifest::manifest_json_write_bool_field(o, "featured", m.featured);
  o.close();
}

void write_studio_media_list(std::span<const StudioMediaItem> items, std::string& out) {
  core_types::ui_json_write_list(items, out, write_studio_media_item);
}

void write_studio_member(const StudioMember& member, std::string& out) {
  JsonTextObject o(out);
  write_text(o, "userId", member.user_id);
  write_text(o, "handle", member.handle);
  manifest::manifest_json_write_nullable_field(o, "displayName", member.display_name);
  manifest::manifest_json_write_nullable_field(o, "avatarUrl", member.avatar_url);
  write_text(o, "role", json::name_of(member.role));
  manifest::manifest_json_write_bool_field(o, "pending", member.pending);
  o.close();
}

void write_publication_status_field(JsonTextObject& o, PublicationStatus status) {
  write_text(o, "status", publication_status_name(status));
}

void write_latest_version_field(JsonTextObject& o, const std::optional<StudioLatestVersion>& latest) {
  write_key(o, "latestVersion");
  if (!latest) {
    o.out() += "null";
    return;
  }
  JsonTextObject version(o.out());
  write_text(version, "id", latest->id);
  write_text(version, "version", latest->version);
  VersionState::serialize(version, latest->status);
  version.close();
}

void write_rating_field(JsonTextObject& o, const Rating& rating) {
  write_key(o, "rating");
  write_rating(rating, o.out());
}

void write_studio_project_list_item_fields(JsonTextObject& o, const StudioProjectListItem& p) {
  write_text(o, "id", p.id);
  write_text(o, "ref", p.ref);
  write_text(o, "name", p.name);
  write_text(o, "summary", p.summary);
  write_publication_status_field(o, p.status);
  manifest::manifest_json_write_nullable_field(o, "thumbnailUrl", p.thumbnail_url);
  write_latest_version_field(o, p.latest_version);
  core_types::write_json_u64_field(o, "downloads", p.downloads);
  write_rating_field(o, p.rating);
  write_text(o, "updatedAt", p.updated_at);
}

std::string studio_project_list_to_json(std::span<const StudioProjectListItem> items) {
  std::string out;
  core_types::ui_json_write_list(items, out, [](const StudioProjectListItem& p, std::string& text) {
    JsonTextObject o(text);
    write_studio_project_list_item_fields(o, p);
    o.close();
  });
  return out;
}

void write_studio_links(const StudioLinks& links, std::string& out) {
  JsonTextObject o(out);
  manifest::manifest_json_write_optional_field(o, "homepage", links.homepage);
  manifest::manifest_json_write_optional_field(o, "source", links.source);
  manifest::manifest_json_write_optional_field(o, "issues", links.issues);
  manifest::manifest_json_write_optional_field(o, "discord", links.discord);
  manifest::manifest_json_write_optional_field(o, "donate", links.donate);
  o.close();
}

void StudioLinks::to_value(json::Object& body, const std::optional<StudioLinks>& links) {
  if (!links) {
    body.insert_or_assign("links", json::JsonValue());
    return;
  }
  json::Object o;
  const std::pair<std::string_view, const std::optional<std::string>*> all[] = {
      {"homepage", &links->homepage}, {"source", &links->source}, {"issues", &links->issues},
      {"discord", &links->discord},   {"donate", &links->donate}};
  for (const auto& [key, value] : all) {
    if (*value) o.insert_or_assign(std::string(key), json::JsonValue(**value));
  }
  body.insert_or_assign("links", json::JsonValue(std::move(o)));
}

std::string version_status_to_json(const VersionStatus& s) {
  std::string out;
  JsonTextObject o(out);
  write_text(o, "id", s.id);
  manifest::manifest_json_write_nullable_field(o, "version", s.version);
  VersionState::serialize(o, s.status);
  write_key(o, "steps");
  core_types::ui_json_write_list(s.steps, out, [](const VersionStep& step, std::string& text) {
    JsonTextObject st(text);
    write_text(st, "key", step.key.text());
    write_text(st, "state", step.state.text());
    manifest::manifest_json_write_nullable_field(st, "message", step.message);
    manifest::manifest_json_write_nullable_field(st, "at", step.at);
    st.close();
  });
  write_key(o, "validation");
  core_types::ui_json_write_list(s.validation, out, [](const VersionValidationIssue& issue, std::string& text) {
    JsonTextObject i(text);
    write_severity_field(i, issue.severity);
    write_text(i, "path", issue.path);
    write_text(i, "message", issue.message);
    i.close();
  });
  write_key(o, "scan");
  write_scan(s.scan, out);
  VersionReview::serialize(o, s.review);
  o.close();
  return out;
}

json::JsonValue version_status_to_value(const VersionStatus& s) {
  json::Object o;
  o.insert_or_assign("id", json::JsonValue(s.id));
  o.insert_or_assign("version", nullable(s.version));
  o.insert_or_assign("status", json::JsonValue(s.status.text()));
  json::Array steps;
  for (const auto& step : s.steps) {
    json::Object st;
    st.insert_or_assign("key", json::JsonValue(step.key.text()));
    st.insert_or_assign("state", json::JsonValue(step.state.text()));
    st.insert_or_assign("message", nullable(step.message));
    st.insert_or_assign("at", nullable(step.at));
    steps.emplace_back(std::move(st));
  }
  o.insert_or_assign("steps", json::JsonValue(std::move(steps)));
  // The event's emitter and the status records speak of this writer as
  // VersionValidationIssue::to_value; the shared value writers, which own it, name it
  // put_validation_field, and it stays there under that name.
  put_validation_field(o, s.validation);
  VersionScan::to_value(o, s.scan);
  VersionReview::to_value(o, s.review);
  return json::JsonValue(std::move(o));
}

std::string upload_state_to_json(const UploadState& s) {
  std::string out;
  JsonTextObject o(out);
  write_text(o, "uploadId", s.upload_id);
  write_text(o, "versionId", s.version_id);
  core_types::write_json_u64_field(o, "sentBytes", s.sent_bytes);
  core_types::write_json_u64_field(o, "totalBytes", s.total_bytes);
  UploadPhase::serialize(o, s.state);
  manifest::manifest_json_write_nullable_field(o, "error", s.error);
  if (!s.files.empty()) UploadFileState::serialize_list(o, s.files);
  o.close();
  return out;
}

json::JsonValue upload_state_to_value(const UploadState& s) {
  json::Object o;
  o.insert_or_assign("uploadId", json::JsonValue(s.upload_id));
  o.insert_or_assign("versionId", json::JsonValue(s.version_id));
  o.insert_or_assign("sentBytes", json::JsonValue(s.sent_bytes));
  o.insert_or_assign("totalBytes", json::JsonValue(s.total_bytes));
  UploadPhase::to_value(o, s.state);
  o.insert_or_assign("error", nullable(s.error));
  if (!s.files.empty()) UploadFileState::list_to_value(o, s.files);
  return json::JsonValue(std::move(o));
}

std::string studio_analytics_to_json(const StudioAnalytics& a) {
  std::string out;
  JsonTextObject o(out);
  write_text(o, "from", a.from);
  write_text(o, "to", a.to);
  write_key(o, "totals");
  {
    JsonTextObject t(out);
    core_types::write_json_u64_field(t, "downloads", a.totals.downloads);
    core_types::write_json_u64_field(t, "uniqueInstalls", a.totals.unique_installs);
    core_types::write_json_u64_field(t, "followers", a.totals.followers);
    t.close();
  }
  write_key(o, "series");
  core_types::ui_json_write_list(a.series, out, [](const AnalyticsPoint& p, std::string& text) {
    JsonTextObject po(text);
    write_text(po, "date", p.date);
    core_types::write_json_u64_field(po, "downloads", p.downloads);
    core_types::write_json_u64_field(po, "uniqueInstalls", p.unique_installs);
    po.close();
  });
  write_key(o, "byVersion");
  core_types::ui_json_write_list(a.by_version, out, [](const VersionDownloads& v, std::string& text) {
    JsonTextObject vo(text);
    write_text(vo, "version", v.version);
    core_types::write_json_u64_field(vo, "downloads", v.downloads);
    vo.close();
  });
  // The two optional lists are left out when the service sent none, by the records' own rule; the
  // analytics operation speaks of them as null in its result. The page reads them as optional.
  if (a.rating_distribution) {
    write_key(o, "ratingDistribution");
    core_types::ui_json_write_list(*a.rating_distribution, out, [](std::uint64_t n, std::string& text) { json::write_unsigned(n, text); });
  }
  if (a.top_countries) {
    write_key(o, "topCountries");
    core_types::ui_json_write_list(*a.top_countries, out, [](const CountryDownloads& c, std::string& text) {
      JsonTextObject co(text);
      write_text(co, "code", c.code);
      write_text(co, "name", c.name);
      core_types::write_json_u64_field(co, "downloads", c.downloads);
      co.close();
    });
  }
  o.close();
  return out;
}

}  // namespace qv::backend
