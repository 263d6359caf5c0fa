#pragma once
// An operating-system I/O failure as the deploy engine sees it: either an errno value or an error
// without a code that carries only a kind and a text.
#include <expected>
#include <string>

namespace qv::deploy {

enum class IoKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  StorageFull,
  CrossesDevices,
  Unsupported,
  Other,
};

struct IoError {
  int code = 0;  // errno; 0 for an error without a code
  IoKind kind = IoKind::Other;
  std::string text;  // only for an error without a code
  // The bytes were written, and flushing the file to disk failed (the file system reports a
  // write-back error to the descriptor that wrote them, so writing and flushing are one call).
  bool flushing = false;
  // The link that stood on the way to the path below a folder whose links are not followed (the
  // game folder, the staging root): the call was refused there (ELOOP) and nothing was touched.
  std::string link;

  static IoError from_errno(int err);
  static IoError from_kind(IoKind kind, std::string text);

  // "No such file or directory (os error 2)" for a coded error, else the text; for a link on the
  // way, the sentence that names it.
  std::string message() const;
};

template <class T>
using IoResult = std::expected<T, IoError>;

IoKind kind_of_errno(int err);

// errno classification of the file operations.
bool is_busy(const IoError& e);              // ETXTBSY, EBUSY only
bool is_link_unavailable(const IoError& e);  // EXDEV, EPERM, ENOTSUP, or kind crosses devices / unsupported
bool is_too_many_links(const IoError& e);    // EMLINK
bool is_storage_full(const IoError& e);      // ENOSPC, EDQUOT, or kind storage full
bool is_not_found(const IoError& e);
bool is_already_exists(const IoError& e);
bool is_permission_denied(const IoError& e);  // EACCES, EPERM, or kind permission denied

}  // namespace qv::deploy
