// The manifest library's sources live beside this file; this unit keeps the library non-empty
// while it grows.
namespace qv::manifest {}
