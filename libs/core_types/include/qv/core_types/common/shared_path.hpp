#pragma once
// A path that many records hold alike, kept once: copies share one immutable path. Every file of a
// mod version names the version's staging folder; a std::filesystem::path copy splits the folder
// into a heap list of its parts, several hundred bytes a file, where a shared one costs a pointer.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace qv::core_types {

class SharedPath {
 public:
  // The empty path holds nothing: records made empty and filled in after (thousands at once, on
  // several threads) then share no count of references.
  SharedPath() = default;
  SharedPath(std::filesystem::path p) : p_(std::make_shared<const std::filesystem::path>(std::move(p))) {}
  SharedPath(const char* p) : SharedPath(std::filesystem::path(p)) {}
  SharedPath(std::string p) : SharedPath(std::filesystem::path(std::move(p))) {}

  const std::filesystem::path& path() const noexcept { return p_ ? *p_ : no_path(); }
  operator const std::filesystem::path&() const noexcept { return path(); }
  const std::string& native() const noexcept { return path().native(); }
  std::string string() const { return path().string(); }
  bool empty() const noexcept { return path().empty(); }

  friend bool operator==(const SharedPath& a, const SharedPath& b) { return a.path() == b.path(); }

 private:
  static const std::filesystem::path& no_path() noexcept {
    static const std::filesystem::path none;
    return none;
  }
  std::shared_ptr<const std::filesystem::path> p_;
};

}  // namespace qv::core_types
