// The exact JSON forms of the deploy records and journals. Writing keeps the records' field order
// (which a JSON value with sorted keys would lose); reading goes through the JSON parser and then
// checks each record with the reader's messages ("missing field `modRef`").
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "qv/deploy/journal.hpp"
#include "qv/platform/json/parse.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {
namespace {

// ---------------------------------------------------------------- writing

struct Node {
  enum Type { Raw, Str, Arr, Obj } type = Raw;
  std::string text;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;

  static Node raw(std::string t) { return Node{Raw, std::move(t), {}, {}}; }
  static Node str(std::string t) { return Node{Str, std::move(t), {}, {}}; }
  static Node null() { return raw("null"); }
  static Node arr() { return Node{Arr, {}, {}, {}}; }
  static Node obj() { return Node{Obj, {}, {}, {}}; }
  Node& add(std::string key, Node v) {
    members.emplace_back(std::move(key), std::move(v));
    return *this;
  }
};

struct EncodeError {
  std::string message;
};

Node path_node(const Path& p) {
  if (!platform::is_valid_utf8(p.native())) throw EncodeError{"path contains invalid UTF-8 characters"};
  return Node::str(p.native());
}
Node opt_text(const std::optional<std::string>& s) { return s ? Node::str(*s) : Node::null(); }
Node text_or_null(const std::string& s) { return s.empty() ? Node::null() : Node::str(s); }
Node u64(std::uint64_t v) { return Node::raw(std::to_string(v)); }
Node i64(std::int64_t v) { return Node::raw(std::to_string(v)); }
Node method_node(DeployMethod m) { return Node::str(std::string(method_text(m))); }

void write_node(const Node& n, bool pretty, int depth, std::string& out) {
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(d) * 2, ' ');
  };
  switch (n.type) {
    case Node::Raw:
      out += n.text;
      return;
    case Node::Str:
      json::write_string(n.text, out);
      return;
    case Node::Arr:
      out.push_back('[');
      for (std::size_t i = 0; i < n.items.size(); ++i) {
        if (i) out.push_back(',');
        if (pretty) newline(depth + 1);
        write_node(n.items[i], pretty, depth + 1, out);
      }
      if (pretty && !n.items.empty()) newline(depth);
      out.push_back(']');
      return;
    case Node::Obj:
      out.push_back('{');
      for (std::size_t i = 0; i < n.members.size(); ++i) {
        if (i) out.push_back(',');
        if (pretty) newline(depth + 1);
        json::write_string(n.members[i].first, out);
        out += pretty ? ": " : ":";
        write_node(n.members[i].second, pretty, depth + 1, out);
      }
      if (pretty && !n.members.empty()) newline(depth);
      out.push_back('}');
      return;
  }
}

Node generated_node(const GeneratedFile& g) {
  Node bytes = Node::arr();
  for (auto b : g.bytes) bytes.items.push_back(u64(b));
  Node o = Node::obj();
  o.add("key", Node::str(g.key)).add("bytes", std::move(bytes));
  return o;
}

Node desired_node(const DesiredFile& f) {
  Node o = Node::obj();
  o.add("root", Node::str(f.root)).add("rel", Node::str(f.rel)).add("source", path_node(f.source));
  o.add("size", u64(f.size)).add("sha256", opt_text(f.sha256));
  o.add("modRef", text_or_null(f.mod_ref)).add("versionId", text_or_null(f.version_id));
  if (f.method) o.add("method", method_node(*f.method));
  if (f.generated) o.add("generated", generated_node(*f.generated));
  return o;
}

Node deployed_node(const DeployedFile& f) {
  Node o = Node::obj();
  o.add("root", Node::str(f.root)).add("rel", Node::str(f.rel)).add("target", path_node(f.target));
  o.add("source", path_node(f.source)).add("method", method_node(f.method)).add("size", u64(f.size));
  o.add("sha256", opt_text(f.sha256)).add("modifiedMs", f.modified_ms ? i64(*f.modified_ms) : Node::null());
  o.add("modRef", text_or_null(f.mod_ref)).add("versionId", text_or_null(f.version_id));
  o.add("backup", f.backup ? path_node(*f.backup) : Node::null());
  if (f.requested) o.add("requested", method_node(*f.requested));
  if (f.generated) o.add("generated", generated_node(*f.generated));
  return o;
}

template <class C>
Node paths_node(const C& paths) {
  Node a = Node::arr();
  for (const auto& p : paths) a.items.push_back(path_node(p));
  return a;
}

Node journal_node(const Journal& j) {
  Node files = Node::obj();
  for (const auto& [k, f] : j.files) files.add(k, deployed_node(f));
  Node o = Node::obj();
  o.add("formatVersion", u64(j.format_version)).add("installId", Node::str(j.install_id));
  o.add("gameRoot", path_node(j.game_root)).add("deployId", opt_text(j.deploy_id));
  o.add("updatedAt", Node::str(j.updated_at)).add("files", std::move(files));
  o.add("createdDirs", paths_node(j.created_dirs));
  return o;
}

Node op_node(const DeployOp& op) {
  Node o = Node::obj();
  o.add("key", Node::str(op.key)).add("target", path_node(op.target));
  o.add("new", op.new_file ? desired_node(*op.new_file) : Node::null());
  o.add("prev", op.prev ? deployed_node(*op.prev) : Node::null());
  o.add("reason", Node::str(std::string(reason_text(op.reason))));
  return o;
}

Node result_node(const OpResult& r) {
  Node o = Node::obj();
  o.add("key", Node::str(r.key)).add("method", r.method ? method_node(*r.method) : Node::null());
  o.add("backup", r.backup ? path_node(*r.backup) : Node::null());
  o.add("madeBackup", Node::raw(r.made_backup ? "true" : "false"));
  o.add("createdDirs", paths_node(r.created_dirs)).add("staleBackups", paths_node(r.stale_backups));
  o.add("modifiedMs", r.modified_ms ? i64(*r.modified_ms) : Node::null());
  return o;
}

Node pending_node(const PendingDeploy& p) {
  Node ops = Node::arr();
  for (const auto& op : p.ops) ops.items.push_back(op_node(op));
  Node results = Node::arr();
  for (const auto& r : p.results) results.items.push_back(result_node(r));
  Node o = Node::obj();
  o.add("formatVersion", u64(p.format_version)).add("deployId", Node::str(p.deploy_id));
  o.add("installId", Node::str(p.install_id)).add("status", Node::str(std::string(status_text(p.status))));
  o.add("startedAt", Node::str(p.started_at)).add("previous", journal_node(p.previous));
  o.add("ops", std::move(ops)).add("completed", u64(p.completed)).add("results", std::move(results));
  return o;
}

Node sidecar_node(const Sidecar& s) {
  Node roots = Node::obj();
  for (const auto& [k, v] : s.roots) roots.add(k, path_node(v));
  Node sources = Node::obj();
  for (const auto& [k, v] : s.sources) {
    Node r = Node::obj();
    r.add("stagingPath", path_node(v.staging_path)).add("path", Node::str(v.path));
    sources.add(k, std::move(r));
  }
  Node o = Node::obj();
  o.add("profile", opt_text(s.profile)).add("roots", std::move(roots)).add("sources", std::move(sources));
  return o;
}

template <class F>
std::expected<std::string, std::string> encode(F&& build, bool pretty) {
  try {
    Node n = build();
    std::string out;
    write_node(n, pretty, 0, out);
    return out;
  } catch (const EncodeError& e) {
    return std::unexpected(e.message);
  }
}

// ---------------------------------------------------------------- reading

struct Fail {
  std::string message;
};

std::string describe(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::null:
      return "null";
    case json::Kind::boolean:
      return fmt::format("boolean `{}`", *v.as_bool() ? "true" : "false");
    case json::Kind::unsigned_integer:
      return fmt::format("integer `{}`", *v.as_unsigned());
    case json::Kind::signed_integer:
      return fmt::format("integer `{}`", *v.as_signed());
    case json::Kind::floating: {
      std::string t;
      json::write_double(*v.as_double(), t);
      return fmt::format("floating point `{}`", t);
    }
    case json::Kind::string: {
      std::string t;
      json::write_string(*v.as_string(), t);
      return "string " + t;
    }
    case json::Kind::array:
      return "sequence";
    case json::Kind::object:
      return "map";
  }
  return "null";
}

[[noreturn]] void invalid_type(const json::Value& v, std::string_view expected) {
  throw Fail{fmt::format("invalid type: {}, expected {}", describe(v), expected)};
}
[[noreturn]] void invalid_value(const json::Value& v, std::string_view expected) {
  throw Fail{fmt::format("invalid value: {}, expected {}", describe(v), expected)};
}

class Rec {
 public:
  Rec(const json::Value& v, std::string_view struct_name) {
    o_ = v.as_object();
    if (!o_) invalid_type(v, fmt::format("struct {}", struct_name));
  }
  const json::Value* opt(std::string_view key) const { return o_->find(key); }
  const json::Value& req(std::string_view key) const {
    const json::Value* v = o_->find(key);
    if (!v) throw Fail{fmt::format("missing field `{}`", key)};
    return *v;
  }
  const json::Object& object() const { return *o_; }

 private:
  const json::Object* o_;
};

std::string as_text(const json::Value& v, std::string_view expected = "a string") {
  const std::string* s = v.as_string();
  if (!s) invalid_type(v, expected);
  return *s;
}
Path as_path(const json::Value& v) { return Path(as_text(v, "path string")); }

std::uint64_t as_u64(const json::Value& v, std::string_view expected = "u64") {
  if (auto u = v.as_unsigned()) return *u;
  if (v.as_signed()) invalid_value(v, expected);
  invalid_type(v, expected);
}
std::uint32_t as_u32(const json::Value& v) {
  std::uint64_t u = as_u64(v, "u32");
  if (u > std::numeric_limits<std::uint32_t>::max()) invalid_value(v, "u32");
  return static_cast<std::uint32_t>(u);
}
std::int64_t as_i64(const json::Value& v) {
  if (auto s = v.as_signed()) return *s;
  if (auto u = v.as_unsigned()) {
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) invalid_value(v, "i64");
    return static_cast<std::int64_t>(*u);
  }
  invalid_type(v, "i64");
}
bool as_bool(const json::Value& v) {
  if (auto b = v.as_bool()) return *b;
  invalid_type(v, "a boolean");
}
DeployMethod as_method(const json::Value& v) {
  const std::string* s = v.as_string();
  if (!s) invalid_type(v, "variant identifier");
  auto m = method_from_text(*s);
  if (!m) throw Fail{fmt::format("unknown variant `{}`, expected one of `hardlink`, `symlink`, `copy`", *s)};
  return *m;
}
const json::Array& as_array(const json::Value& v) {
  const json::Array* a = v.as_array();
  if (!a) invalid_type(v, "a sequence");
  return *a;
}
const json::Object& as_map(const json::Value& v) {
  const json::Object* o = v.as_object();
  if (!o) invalid_type(v, "a map");
  return *o;
}

// Absent or null: none.
template <class T, class F>
std::optional<T> optional_of(const json::Value* v, F&& read) {
  if (!v || v->is_null()) return std::nullopt;
  return read(*v);
}
// The key must be there; null reads as empty text.
std::string required_text_or_null(const Rec& r, std::string_view key) {
  const json::Value& v = r.req(key);
  if (v.is_null()) return {};
  return as_text(v);
}

GeneratedFile read_generated(const json::Value& v) {
  Rec r(v, "GeneratedFile");
  for (const auto& m : r.object())
    if (m.key != "key" && m.key != "bytes")
      throw Fail{fmt::format("unknown field `{}`, expected `key` or `bytes`", m.key)};
  GeneratedFile g;
  g.key = as_text(r.req("key"));
  const json::Value& b = r.req("bytes");
  for (const auto& e : as_array(b)) {
    std::uint64_t n = as_u64(e, "u8");
    if (n > 255) invalid_value(e, "u8");
    g.bytes.push_back(static_cast<std::uint8_t>(n));
  }
  return g;
}

DesiredFile read_desired(const json::Value& v) {
  Rec r(v, "DesiredFile");
  DesiredFile f;
  f.root = as_text(r.req("root"));
  f.rel = as_text(r.req("rel"));
  f.source = as_path(r.req("source"));
  f.size = as_u64(r.req("size"));
  f.sha256 = optional_of<std::string>(r.opt("sha256"), [](const json::Value& x) { return as_text(x); });
  f.mod_ref = required_text_or_null(r, "modRef");
  f.version_id = required_text_or_null(r, "versionId");
  f.method = optional_of<DeployMethod>(r.opt("method"), as_method);
  f.generated = optional_of<GeneratedFile>(r.opt("generated"), read_generated);
  return f;
}

DeployedFile read_deployed(const json::Value& v) {
  Rec r(v, "DeployedFile");
  DeployedFile f;
  f.root = as_text(r.req("root"));
  f.rel = as_text(r.req("rel"));
  f.target = as_path(r.req("target"));
  f.source = as_path(r.req("source"));
  f.method = as_method(r.req("method"));
  f.size = as_u64(r.req("size"));
  f.sha256 = optional_of<std::string>(r.opt("sha256"), [](const json::Value& x) { return as_text(x); });
  f.modified_ms = optional_of<std::int64_t>(r.opt("modifiedMs"), as_i64);
  f.mod_ref = required_text_or_null(r, "modRef");
  f.version_id = required_text_or_null(r, "versionId");
  f.backup = optional_of<Path>(r.opt("backup"), as_path);
  f.requested = optional_of<DeployMethod>(r.opt("requested"), as_method);
  f.generated = optional_of<GeneratedFile>(r.opt("generated"), read_generated);
  return f;
}

template <class C>
void read_paths(const json::Value& v, C& out) {
  for (const auto& e : as_array(v)) {
    if constexpr (requires { out.push_back(Path()); }) out.push_back(as_path(e));
    else out.insert(as_path(e));
  }
}

Journal read_journal(const json::Value& v) {
  Rec r(v, "Journal");
  Journal j;
  j.format_version = as_u32(r.req("formatVersion"));
  j.install_id = as_text(r.req("installId"));
  j.game_root = as_path(r.req("gameRoot"));
  j.deploy_id = optional_of<std::string>(r.opt("deployId"), [](const json::Value& x) { return as_text(x); });
  j.updated_at = as_text(r.req("updatedAt"));
  for (const auto& m : as_map(r.req("files"))) j.files[m.key] = read_deployed(m.value);
  if (const json::Value* d = r.opt("createdDirs")) read_paths(*d, j.created_dirs);
  return j;
}

OpReason as_reason(const json::Value& v) {
  std::string s = as_text(v, "variant identifier");
  for (OpReason r : {OpReason::Changed, OpReason::PreserveOriginal, OpReason::DriftRepair, OpReason::MethodChange})
    if (reason_text(r) == s) return r;
  throw Fail{fmt::format(
      "unknown variant `{}`, expected one of `changed`, `preserveOriginal`, `driftRepair`, `methodChange`", s)};
}

PendingStatus as_status(const json::Value& v) {
  std::string s = as_text(v, "variant identifier");
  if (s == "applying") return PendingStatus::Applying;
  if (s == "rollingBack") return PendingStatus::RollingBack;
  throw Fail{fmt::format("unknown variant `{}`, expected `applying` or `rollingBack`", s)};
}

DeployOp read_op(const json::Value& v) {
  Rec r(v, "DeployOp");
  DeployOp op;
  op.key = as_text(r.req("key"));
  op.target = as_path(r.req("target"));
  op.new_file = optional_of<DesiredFile>(r.opt("new"), read_desired);
  op.prev = optional_of<DeployedFile>(r.opt("prev"), read_deployed);
  op.reason = as_reason(r.req("reason"));
  return op;
}

OpResult read_result(const json::Value& v) {
  Rec r(v, "OpResult");
  OpResult res;
  res.key = as_text(r.req("key"));
  res.method = optional_of<DeployMethod>(r.opt("method"), as_method);
  res.backup = optional_of<Path>(r.opt("backup"), as_path);
  res.made_backup = as_bool(r.req("madeBackup"));
  read_paths(r.req("createdDirs"), res.created_dirs);
  read_paths(r.req("staleBackups"), res.stale_backups);
  res.modified_ms = optional_of<std::int64_t>(r.opt("modifiedMs"), as_i64);
  return res;
}

PendingDeploy read_pending(const json::Value& v) {
  Rec r(v, "PendingDeploy");
  PendingDeploy p;
  p.format_version = as_u32(r.req("formatVersion"));
  p.deploy_id = as_text(r.req("deployId"));
  p.install_id = as_text(r.req("installId"));
  p.status = as_status(r.req("status"));
  p.started_at = as_text(r.req("startedAt"));
  p.previous = read_journal(r.req("previous"));
  for (const auto& e : as_array(r.req("ops"))) p.ops.push_back(read_op(e));
  p.completed = as_u64(r.req("completed"));
  for (const auto& e : as_array(r.req("results"))) p.results.push_back(read_result(e));
  return p;
}

Sidecar read_sidecar(const json::Value& v) {
  Rec r(v, "Sidecar");
  Sidecar s;
  s.profile = optional_of<std::string>(r.opt("profile"), [](const json::Value& x) { return as_text(x); });
  if (const json::Value* roots = r.opt("roots"); roots && !roots->is_null())
    for (const auto& m : as_map(*roots)) s.roots[m.key] = as_path(m.value);
  if (const json::Value* sources = r.opt("sources"); sources && !sources->is_null()) {
    for (const auto& m : as_map(*sources)) {
      Rec sr(m.value, "StagedRef");
      s.sources[m.key] = StagedRef{as_path(sr.req("stagingPath")), as_text(sr.req("path"))};
    }
  }
  return s;
}

template <class T, class F>
std::expected<T, std::string> decode(std::string_view bytes, F&& read) {
  auto v = json::parse(bytes);
  if (!v) return std::unexpected(v.error().to_string());
  try {
    return read(*v);
  } catch (const Fail& f) {
    return std::unexpected(f.message);
  }
}

}  // namespace

std::expected<std::string, std::string> encode_journal(const Journal& j) {
  return encode([&] { return journal_node(j); }, true);
}
std::expected<Journal, std::string> decode_journal(std::string_view bytes) { return decode<Journal>(bytes, read_journal); }
std::expected<std::string, std::string> encode_pending_deploy(const PendingDeploy& p) {
  return encode([&] { return pending_node(p); }, false);
}
std::expected<PendingDeploy, std::string> decode_pending_deploy(std::string_view bytes) {
  return decode<PendingDeploy>(bytes, read_pending);
}
std::expected<std::string, std::string> encode_sidecar(const Sidecar& s) {
  return encode([&] { return sidecar_node(s); }, true);
}
std::expected<Sidecar, std::string> decode_sidecar(std::string_view bytes) { return decode<Sidecar>(bytes, read_sidecar); }

}  // namespace qv::deploy
