// Builds the permission catalogues and the access table of a window from the tables in
// tools/acl_gen/tables, and writes them as constant rows for libs/commands.
//
//   acl_gen <tables folder> <out.cpp>
//
// A manifest table (*.acl) holds one directive per line:
//   manifest <key>
//   commands <name>...            every command gets "allow-<name>" and "deny-<name>" ('_' -> '-')
//   permission <id> allow <cmd>   a permission of another name
//   permission <id> deny <cmd>
//   permission <id> scope <json>...   allows no command, carries allowed scope entries
//   default <member>...           the default group (a permission id, or "<key>:<group>")
//   group <id> every-allow        a named group of every "allow-" permission, in command order
// A grants table (*.grants): "window <label>", then "grant <manifest key> <group or permission>".
// Anything wrong in the tables stops the build with a message naming the file and line.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Permission {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
  bool has_scope = false;
  std::vector<std::string> scope;
};

struct Group {
  std::vector<std::string> members;
};

struct Manifest {
  std::vector<std::string> commands;
  std::map<std::string, Permission> permissions;
  bool has_default = false;
  Group default_group;
  std::map<std::string, Group> groups;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "acl_gen: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string hyphenated(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

void add_permission(Manifest& m, const std::string& id, Permission p, const std::string& where) {
  if (!m.permissions.emplace(id, std::move(p)).second) fail(where, "permission " + id + " given twice");
}

void read_manifest(const fs::path& file, std::map<std::string, Manifest>& manifests) {
  std::ifstream in(file);
  Manifest* m = nullptr;
  std::string key;
  std::vector<std::string> every_allow_groups;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    const std::string where = fmt::format("{}:{}", file.string(), n);
    auto w = words(line);
    if (w.empty() || w[0].starts_with('#')) continue;
    if (w[0] == "manifest" && w.size() == 2) {
      key = w[1];
      if (manifests.contains(key)) fail(where, "manifest " + key + " given twice");
      m = &manifests[key];
      continue;
    }
    if (!m) fail(where, "a directive before \"manifest\"");
    if (w[0] == "commands") {
      for (std::size_t i = 1; i < w.size(); ++i) {
        m->commands.push_back(w[i]);
        add_permission(*m, "allow-" + hyphenated(w[i]), {{w[i]}, {}, false, {}}, where);
        add_permission(*m, "deny-" + hyphenated(w[i]), {{}, {w[i]}, false, {}}, where);
      }
    } else if (w[0] == "permission" && w.size() >= 3) {
      Permission p;
      if (w[2] == "allow" && w.size() == 4) {
        p.allowed = {w[3]};
      } else if (w[2] == "deny" && w.size() == 4) {
        p.denied = {w[3]};
      } else if (w[2] == "scope") {
        p.has_scope = true;
        p.scope.assign(w.begin() + 3, w.end());
      } else {
        fail(where, "unknown permission form");
      }
      add_permission(*m, w[1], std::move(p), where);
    } else if (w[0] == "default") {
      m->has_default = true;
      m->default_group.members.insert(m->default_group.members.end(), w.begin() + 1, w.end());
    } else if (w[0] == "group" && w.size() == 3 && w[2] == "every-allow") {
      every_allow_groups.push_back(w[1]);
    } else {
      fail(where, "unknown directive " + w[0]);
    }
  }
  for (const auto& g : every_allow_groups) {
    auto& group = manifests[key].groups[g];
    for (const auto& c : manifests[key].commands) group.members.push_back("allow-" + hyphenated(c));
  }
}

struct Resolver {
  const std::map<std::string, Manifest>& manifests;

  const Group* group_of(const std::string& key, const std::string& id) const {
    auto m = manifests.find(key);
    if (m == manifests.end()) return nullptr;
    if (id == "default") return m->second.has_default ? &m->second.default_group : nullptr;
    auto g = m->second.groups.find(id);
    return g == m->second.groups.end() ? nullptr : &g->second;
  }

  // Adds the (manifest, command) pairs a member stands for, each once.
  void expand(const std::string& key, const std::string& member, std::vector<std::pair<std::string, std::string>>& out,
              const std::string& where, int depth = 0) const {
    if (depth > 8) fail(where, "groups refer to each other in a loop");
    if (const auto colon = member.rfind(':'); colon != std::string::npos) {
      const std::string ref_key = member.substr(0, colon);
      const Group* g = group_of(ref_key, member.substr(colon + 1));
      if (!g) fail(where, "no group " + member);
      for (const auto& m : g->members) expand(ref_key, m, out, where, depth + 1);
      return;
    }
    const auto& manifest = manifests.at(key);
    auto p = manifest.permissions.find(member);
    if (p == manifest.permissions.end()) fail(where, "no permission " + member + " in " + key);
    for (const auto& c : p->second.allowed) {
      std::pair<std::string, std::string> item{key, c};
      if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
    }
  }

  // A group of the manifest, or else one of its permissions.
  std::vector<std::pair<std::string, std::string>> grant(const std::string& key, const std::string& id,
                                                         const std::string& where) const {
    if (!manifests.contains(key)) fail(where, "no manifest " + key);
    std::vector<std::pair<std::string, std::string>> out;
    if (const Group* g = group_of(key, id)) {
      for (const auto& m : g->members) expand(key, m, out, where);
    } else {
      expand(key, id, out, where);
    }
    return out;
  }
};

// The name a page calls a command by.
std::string call_key(const std::string& manifest, const std::string& command) {
  if (manifest == "__app-acl__") return command;
  const std::string group = manifest.starts_with("core:") ? manifest.substr(5) : manifest;
  return "plugin:" + group + "|" + command;
}

std::string literal(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string joined(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += sep;
    out += i;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: acl_gen <tables folder> <out.cpp>\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(argv[1])) files.push_back(e.path());
  std::sort(files.begin(), files.end());

  std::map<std::string, Manifest> manifests;
  for (const auto& f : files) {
    if (f.extension() == ".acl") read_manifest(f, manifests);
  }
  const Resolver resolver{manifests};
  // Every group member must resolve, whether granted or not.
  for (const auto& [key, m] : manifests) {
    std::vector<std::pair<std::string, std::string>> sink;
    for (const auto& member : m.default_group.members) resolver.expand(key, member, sink, key + " default");
    for (const auto& [id, g] : m.groups) {
      for (const auto& member : g.members) resolver.expand(key, member, sink, key + " " + id);
    }
  }

  std::map<std::string, std::map<std::string, std::size_t>> grants;  // window -> key -> count
  for (const auto& f : files) {
    if (f.extension() != ".grants") continue;
    std::ifstream in(f);
    std::string window;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      ++n;
      const std::string where = fmt::format("{}:{}", f.string(), n);
      auto w = words(line);
      if (w.empty() || w[0].starts_with('#')) continue;
      if (w[0] == "window" && w.size() == 2) {
        window = w[1];
      } else if (w[0] == "grant" && w.size() == 3 && !window.empty()) {
        for (const auto& [key, command] : resolver.grant(w[1], w[2], where)) ++grants[window][call_key(key, command)];
      } else {
        fail(where, "expected \"window <label>\" then \"grant <manifest> <group or permission>\"");
      }
    }
  }

  std::string out =
      "// Generated by acl_gen from tools/acl_gen/tables; do not edit.\n"
      "#include \"acl_rows.hpp\"\n\nnamespace qv::commands::acl_rows {\nnamespace {\n\n"
      "constexpr std::string_view manifest_key_rows[] = {\n";
  for (const auto& [key, m] : manifests) out += "    " + literal(key) + ",\n";
  out += "};\n\nconstexpr PermissionRow permission_rows[] = {\n";
  for (const auto& [key, m] : manifests) {
    for (const auto& [id, p] : m.permissions) {
      out += fmt::format("    {{{}, {}, {}, {}, {}, {}}},\n", literal(key), literal(id), literal(joined(p.allowed, " ")),
                         literal(joined(p.denied, " ")), p.has_scope ? "true" : "false",
                         literal(joined(p.scope, "\n")));
    }
  }
  out += "};\n\nconstexpr GroupRow group_rows[] = {\n";
  for (const auto& [key, m] : manifests) {
    if (m.has_default) {
      out += fmt::format("    {{{}, \"default\", true, {}}},\n", literal(key), literal(joined(m.default_group.members, " ")));
    }
    for (const auto& [id, g] : m.groups) {
      out += fmt::format("    {{{}, {}, false, {}}},\n", literal(key), literal(id), literal(joined(g.members, " ")));
    }
  }
  out += "};\n\nconstexpr GrantRow grant_rows[] = {\n";
  for (const auto& [window, keys] : grants) {
    for (const auto& [key, count] : keys) {
      out += fmt::format("    {{{}, {}, {}}},\n", literal(key), literal(window), count);
    }
  }
  out +=
      "};\n\n}  // namespace\n\n"
      "std::span<const std::string_view> manifest_keys() { return manifest_key_rows; }\n"
      "std::span<const PermissionRow> permissions() { return permission_rows; }\n"
      "std::span<const GroupRow> groups() { return group_rows; }\n"
      "std::span<const GrantRow> grants() { return grant_rows; }\n\n"
      "}  // namespace qv::commands::acl_rows\n";

  std::ofstream(argv[2], std::ios::binary | std::ios::trunc) << out;
  return 0;
}
