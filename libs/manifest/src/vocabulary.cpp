#include "qv/manifest/vocabulary.hpp"

#include <fmt/format.h>

#include <span>

namespace qv::manifest {
namespace {

template <typename E, std::size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

std::string join(std::span<const std::string_view> names) {
  std::string out;
  for (const auto name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

std::string_view name_of(PackageKind kind) { return kPackageKindNames[static_cast<std::size_t>(kind)]; }
bool kind_runs_code(PackageKind kind) {
  using K = PackageKind;
  return kind == K::Script || kind == K::Plugin || kind == K::Loader || kind == K::Launcher;
}
std::string_view name_of(Category category) {
  return kCategoryNames[static_cast<std::size_t>(category)];
}
std::string_view name_of(ContentWarning warning) {
  return kContentWarningNames[static_cast<std::size_t>(warning)];
}

std::optional<PackageKind> parse_package_kind(std::string_view text) {
  return lookup<PackageKind>(kPackageKindNames, text);
}
std::optional<Category> parse_category(std::string_view text) {
  return lookup<Category>(kCategoryNames, text);
}
std::optional<ContentWarning> parse_content_warning(std::string_view text) {
  return lookup<ContentWarning>(kContentWarningNames, text);
}

std::string kind_names() { return join(kPackageKindNames); }
std::string category_names() { return join(kCategoryNames); }
std::string content_warning_names() { return join(kContentWarningNames); }

}  // namespace qv::manifest

fmt::format_context::iterator fmt::formatter<qv::manifest::PackageKind>::format(
    qv::manifest::PackageKind kind, fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(qv::manifest::name_of(kind), ctx);
}
