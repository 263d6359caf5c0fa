#include "qv/deploy/io_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qv::deploy {

IoKind kind_of_errno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return IoKind::NotFound;
    case EACCES:
    case EPERM:
      return IoKind::PermissionDenied;
    case EEXIST:
      return IoKind::AlreadyExists;
    case ENOSPC:
    case EDQUOT:
      return IoKind::StorageFull;
    case EXDEV:
      return IoKind::CrossesDevices;
    case ENOTSUP:
      return IoKind::Unsupported;
    default:
      return IoKind::Other;
  }
}

IoError IoError::from_errno(int err) { return IoError{err, kind_of_errno(err), {}, false, {}}; }

IoError IoError::from_kind(IoKind kind, std::string text) { return IoError{0, kind, std::move(text), false, {}}; }

std::string IoError::message() const {
  if (!link.empty()) return fmt::format("the link {} on its way is not followed", link);
  if (code == 0) return text;
  char buf[256];
  const char* m = strerror_r(code, buf, sizeof buf);
  return fmt::format("{} (os error {})", m, code);
}

// Linux has no sharing or lock violations, and a denied access is a permission that stays denied:
// the busy errors are the system's own "in use" answers, a running program's file or a busy mount.
bool is_busy(const IoError& e) { return e.code == ETXTBSY || e.code == EBUSY; }

bool is_link_unavailable(const IoError& e) {
  if (e.code == 0) return e.kind == IoKind::CrossesDevices || e.kind == IoKind::Unsupported;
  return e.code == EXDEV || e.code == EPERM || e.code == ENOTSUP || e.code == EOPNOTSUPP;
}

bool is_too_many_links(const IoError& e) { return e.code == EMLINK; }

bool is_storage_full(const IoError& e) {
  if (e.code == 0) return e.kind == IoKind::StorageFull;
  return e.code == ENOSPC || e.code == EDQUOT;
}

bool is_not_found(const IoError& e) { return e.kind == IoKind::NotFound; }
bool is_already_exists(const IoError& e) { return e.kind == IoKind::AlreadyExists; }
bool is_permission_denied(const IoError& e) { return e.kind == IoKind::PermissionDenied; }

}  // namespace qv::deploy
