#pragma once
// The error of the definition service and of the evaluation of a definition's roots.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include <fmt/core.h>

#include "qv/core_types/common/error.hpp"

namespace qv::gsd {

namespace gsd_error {
struct BadKey {
  std::string text;
  bool operator==(const BadKey&) const = default;
};
struct UnknownKey {
  std::string key_id;
  bool operator==(const UnknownKey&) const = default;
};
struct MalformedSignature {
  bool operator==(const MalformedSignature&) const = default;
};
struct BadSignature {
  bool operator==(const BadSignature&) const = default;
};
struct KeyListMissing {
  bool operator==(const KeyListMissing&) const = default;
};
struct KeyListUntrusted {
  bool operator==(const KeyListUntrusted&) const = default;
};
struct BadKeyList {
  std::string text;
  bool operator==(const BadKeyList&) const = default;
};
struct KeyListReplayed {
  std::string offered;
  std::string newest;
  bool operator==(const KeyListReplayed&) const = default;
};
struct KeyNotValid {
  std::string key_id;
  std::string reason;
  bool operator==(const KeyNotValid&) const = default;
};
struct BadBody {
  std::string text;
  bool operator==(const BadBody&) const = default;
};
struct UnsupportedSchema {
  std::uint32_t version = 0;
  bool operator==(const UnsupportedSchema&) const = default;
};
struct EnvelopeMismatch {
  std::string field;  // "game", "revision" or "channel"
  std::string envelope;
  std::string body;
  bool operator==(const EnvelopeMismatch&) const = default;
};
struct AppTooOld {
  std::uint64_t revision = 0;
  std::string required;
  std::string current;
  bool operator==(const AppTooOld&) const = default;
};
struct RevisionRollback {
  std::uint64_t offered = 0;
  std::uint64_t cached = 0;
  bool operator==(const RevisionRollback&) const = default;
};
struct NotAvailable {
  std::string game;
  std::string channel;
  bool operator==(const NotAvailable&) const = default;
};
struct BadRoot {
  std::string root;
  std::string reason;
  bool operator==(const BadRoot&) const = default;
};
struct Http {
  std::string text;
  bool operator==(const Http&) const = default;
};
struct Status {
  std::uint16_t status = 0;
  std::string body;
  bool operator==(const Status&) const = default;
};
struct Io {
  std::filesystem::path path;
  std::error_code source;
  bool operator==(const Io&) const = default;
};
}  // namespace gsd_error

class GsdError {
 public:
  using Kind = std::variant<gsd_error::BadKey, gsd_error::UnknownKey, gsd_error::MalformedSignature,
                            gsd_error::BadSignature, gsd_error::KeyListMissing, gsd_error::KeyListUntrusted,
                            gsd_error::BadKeyList, gsd_error::KeyListReplayed, gsd_error::KeyNotValid,
                            gsd_error::BadBody, gsd_error::UnsupportedSchema, gsd_error::EnvelopeMismatch,
                            gsd_error::AppTooOld, gsd_error::RevisionRollback, gsd_error::NotAvailable,
                            gsd_error::BadRoot, gsd_error::Http, gsd_error::Status, gsd_error::Io>;

  // One constructor for each kind, and the copies, moves and comparison, are defined once in
  // the library: inline, each file that passes an error on would instantiate the variant's own
  // for all nineteen kinds.
  GsdError(gsd_error::BadKey kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::UnknownKey kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::MalformedSignature kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::BadSignature kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::KeyListMissing kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::KeyListUntrusted kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::BadKeyList kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::KeyListReplayed kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::KeyNotValid kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::BadBody kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::UnsupportedSchema kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::EnvelopeMismatch kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::AppTooOld kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::RevisionRollback kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::NotAvailable kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::BadRoot kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::Http kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::Status kind);  // NOLINT: implicit from each kind
  GsdError(gsd_error::Io kind);  // NOLINT: implicit from each kind
  GsdError(const GsdError&);
  GsdError(GsdError&&) noexcept;
  GsdError& operator=(const GsdError&);
  GsdError& operator=(GsdError&&) noexcept;
  ~GsdError();

  const Kind& kind() const { return kind_; }
  template <typename K>
  bool is() const {
    return std::holds_alternative<K>(kind_);
  }
  template <typename K>
  const K* get_if() const {
    return std::get_if<K>(&kind_);
  }

  // The fixed English display text with the fields in place.
  std::string message() const;
  // The variant name with its fields: `BadKeyList("x")`, `KeyNotValid { key_id: "k", reason: "r" }`.
  std::string debug() const;

  bool operator==(const GsdError&) const;

 private:
  Kind kind_;
};

template <typename T>
using GsdResult = std::expected<T, GsdError>;

// The one way a definition error becomes a core error.
core_types::CoreError gsd_error_to_core(GsdError error);

}  // namespace qv::gsd

template <>
struct fmt::formatter<qv::gsd::GsdError> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(const qv::gsd::GsdError& e, fmt::format_context& ctx) const;
};
