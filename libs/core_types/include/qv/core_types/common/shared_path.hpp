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
  SharedPath() : p_(no_path()) {}
  SharedPath(std::filesystem::path p) : p_(std::make_shared<const std::filesystem::path>(std::move(p))) {}
  SharedPath(const char* p) : SharedPath(std::filesystem::path(p)) {}
  SharedPath(std::string p) : SharedPath(std::filesystem::path(std::move(p))) {}

  const std::filesystem::path& path() const noexcept { return *p_; }
  operator const std::filesystem::path&() const noexcept { return *p_; }
  const std::string& native() const noexcept { return p_->native(); }
  std::string string() const { return p_->string(); }
  bool empty() const noexcept { return p_->empty(); }

  friend bool operator==(const SharedPath& a, const SharedPath& b) { return a.path() == b.path(); }

 private:
  static const std::shared_ptr<const std::filesystem::path>& no_path() {
    static const auto none = std::make_shared<const std::filesystem::path>();
    return none;
  }
  std::shared_ptr<const std::filesystem::path> p_;
};

}  // namespace qv::core_types
