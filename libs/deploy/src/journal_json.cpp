// Writing the exact JSON forms of the deploy records and journals, keeping the records' field
// order (which a JSON value with sorted keys would lose). Reading is journal_read.cpp.
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "qv/deploy/journal.hpp"
#include "qv/platform/json/write.hpp"
#include "qv/platform/unicode.hpp"

namespace qv::deploy {
namespace {

// ---------------------------------------------------------------- writing

struct NodeMember;

struct Node {
  enum Type { Raw, Str, Arr, Obj } type = Raw;
  std::string text;
  std::vector<Node> items;
  std::vector<NodeMember> members;

  // Defined below the class, where the member type is complete.
  static Node raw(std::string t);
  static Node str(std::string t);
  static Node null();
  static Node arr();
  static Node obj();
  Node& add(std::string key, Node v);
};

struct NodeMember {
  std::string key;
  Node value;
};

Node Node::raw(std::string t) { return Node{Raw, std::move(t), {}, {}}; }
Node Node::str(std::string t) { return Node{Str, std::move(t), {}, {}}; }
Node Node::null() { return raw("null"); }
Node Node::arr() { return Node{Arr, {}, {}, {}}; }
Node Node::obj() { return Node{Obj, {}, {}, {}}; }
Node& Node::add(std::string key, Node v) {
  members.push_back(NodeMember{std::move(key), std::move(v)});
  return *this;
}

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
        json::write_string(n.members[i].key, out);
        out += pretty ? ": " : ":";
        write_node(n.members[i].value, pretty, depth + 1, out);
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

}  // namespace

std::expected<std::string, std::string> encode_journal(const Journal& j) {
  return encode([&] { return journal_node(j); }, true);
}

std::expected<std::string, std::string> encode_pending_deploy(const PendingDeploy& p) {
  return encode([&] { return pending_node(p); }, false);
}

std::expected<std::string, std::string> encode_sidecar(const Sidecar& s) {
  return encode([&] { return sidecar_node(s); }, true);
}


}  // namespace qv::deploy
