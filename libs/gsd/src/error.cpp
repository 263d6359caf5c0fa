#include "qv/gsd/error.hpp"

#include <fmt/format.h>

#include "debug_text.hpp"

namespace qv::gsd {
namespace e = gsd_error;

namespace {
template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;
}  // namespace

GsdError::GsdError(gsd_error::BadKey kind) : kind_(std::in_place_type<gsd_error::BadKey>, std::move(kind)) {}
GsdError::GsdError(gsd_error::UnknownKey kind) : kind_(std::in_place_type<gsd_error::UnknownKey>, std::move(kind)) {}
GsdError::GsdError(gsd_error::MalformedSignature kind)
    : kind_(std::in_place_type<gsd_error::MalformedSignature>, std::move(kind)) {}
GsdError::GsdError(gsd_error::BadSignature kind)
    : kind_(std::in_place_type<gsd_error::BadSignature>, std::move(kind)) {}
GsdError::GsdError(gsd_error::KeyListMissing kind)
    : kind_(std::in_place_type<gsd_error::KeyListMissing>, std::move(kind)) {}
GsdError::GsdError(gsd_error::KeyListUntrusted kind)
    : kind_(std::in_place_type<gsd_error::KeyListUntrusted>, std::move(kind)) {}
GsdError::GsdError(gsd_error::BadKeyList kind) : kind_(std::in_place_type<gsd_error::BadKeyList>, std::move(kind)) {}
GsdError::GsdError(gsd_error::KeyListReplayed kind)
    : kind_(std::in_place_type<gsd_error::KeyListReplayed>, std::move(kind)) {}
GsdError::GsdError(gsd_error::KeyNotValid kind) : kind_(std::in_place_type<gsd_error::KeyNotValid>, std::move(kind)) {}
GsdError::GsdError(gsd_error::BadBody kind) : kind_(std::in_place_type<gsd_error::BadBody>, std::move(kind)) {}
GsdError::GsdError(gsd_error::UnsupportedSchema kind)
    : kind_(std::in_place_type<gsd_error::UnsupportedSchema>, std::move(kind)) {}
GsdError::GsdError(gsd_error::EnvelopeMismatch kind)
    : kind_(std::in_place_type<gsd_error::EnvelopeMismatch>, std::move(kind)) {}
GsdError::GsdError(gsd_error::AppTooOld kind) : kind_(std::in_place_type<gsd_error::AppTooOld>, std::move(kind)) {}
GsdError::GsdError(gsd_error::RevisionRollback kind)
    : kind_(std::in_place_type<gsd_error::RevisionRollback>, std::move(kind)) {}
GsdError::GsdError(gsd_error::NotAvailable kind)
    : kind_(std::in_place_type<gsd_error::NotAvailable>, std::move(kind)) {}
GsdError::GsdError(gsd_error::BadRoot kind) : kind_(std::in_place_type<gsd_error::BadRoot>, std::move(kind)) {}
GsdError::GsdError(gsd_error::Http kind) : kind_(std::in_place_type<gsd_error::Http>, std::move(kind)) {}
GsdError::GsdError(gsd_error::Status kind) : kind_(std::in_place_type<gsd_error::Status>, std::move(kind)) {}
GsdError::GsdError(gsd_error::Io kind) : kind_(std::in_place_type<gsd_error::Io>, std::move(kind)) {}
GsdError::GsdError(const GsdError&) = default;
GsdError::GsdError(GsdError&&) noexcept = default;
GsdError& GsdError::operator=(const GsdError&) = default;
GsdError& GsdError::operator=(GsdError&&) noexcept = default;
GsdError::~GsdError() = default;
bool GsdError::operator==(const GsdError&) const = default;

std::string GsdError::message() const {
  return std::visit(
      overloaded{
          [](const e::BadKey& v) { return fmt::format("invalid public key: {}", v.text); },
          [](const e::UnknownKey& v) { return fmt::format("unknown signing key `{}`", v.key_id); },
          [](const e::MalformedSignature&) { return std::string("signature is not valid base64 Ed25519"); },
          [](const e::BadSignature&) { return std::string("signature verification failed"); },
          [](const e::KeyListMissing&) {
            return std::string("the document has no signing key list (keyList), which this build requires");
          },
          [](const e::KeyListUntrusted&) {
            return std::string("the signing key list is not signed by a trusted root key");
          },
          [](const e::BadKeyList& v) { return fmt::format("invalid signing key list: {}", v.text); },
          [](const e::KeyListReplayed& v) {
            return fmt::format("refusing a signing key list issued {}, older than the one from {} already accepted",
                               v.offered, v.newest);
          },
          [](const e::KeyNotValid& v) {
            return fmt::format("signing key `{}` is not valid now ({})", v.key_id, v.reason);
          },
          [](const e::BadBody& v) { return fmt::format("GSD body is not valid JSON: {}", v.text); },
          [](const e::UnsupportedSchema& v) {
            return fmt::format("GSD schema version {} is not supported by this app", v.version);
          },
          [](const e::EnvelopeMismatch& v) {
            return fmt::format("envelope and body disagree on {}: {} vs {}", v.field, v.envelope, v.body);
          },
          [](const e::AppTooOld& v) {
            return fmt::format("GSD revision {} needs Quorvel VI {} or newer (this is {})", v.revision, v.required,
                               v.current);
          },
          [](const e::RevisionRollback& v) {
            return fmt::format("refusing GSD revision {} older than cached revision {}", v.offered, v.cached);
          },
          [](const e::NotAvailable& v) {
            return fmt::format("no GSD available for `{}` ({}) and no cached copy", v.game, v.channel);
          },
          [](const e::BadRoot& v) { return fmt::format("invalid root `{}`: {}", v.root, v.reason); },
          [](const e::Http& v) { return fmt::format("HTTP error: {}", v.text); },
          [](const e::Status& v) { return fmt::format("server returned {}: {}", v.status, v.body); },
          [](const e::Io& v) { return fmt::format("I/O error on {}: {}", v.path.string(), v.source.message()); },
      },
      kind_);
}

std::string GsdError::debug() const {
  return std::visit(
      overloaded{
          [](const e::BadKey& v) { return fmt::format("BadKey({})", detail::quoted(v.text)); },
          [](const e::UnknownKey& v) { return fmt::format("UnknownKey({})", detail::quoted(v.key_id)); },
          [](const e::MalformedSignature&) { return std::string("MalformedSignature"); },
          [](const e::BadSignature&) { return std::string("BadSignature"); },
          [](const e::KeyListMissing&) { return std::string("KeyListMissing"); },
          [](const e::KeyListUntrusted&) { return std::string("KeyListUntrusted"); },
          [](const e::BadKeyList& v) { return fmt::format("BadKeyList({})", detail::quoted(v.text)); },
          [](const e::KeyListReplayed& v) {
            return fmt::format("KeyListReplayed {{ offered: {}, newest: {} }}", detail::quoted(v.offered), detail::quoted(v.newest));
          },
          [](const e::KeyNotValid& v) {
            return fmt::format("KeyNotValid {{ key_id: {}, reason: {} }}", detail::quoted(v.key_id), detail::quoted(v.reason));
          },
          [](const e::BadBody& v) { return fmt::format("BadBody({})", detail::quoted(v.text)); },
          [](const e::UnsupportedSchema& v) { return fmt::format("UnsupportedSchema({})", v.version); },
          [](const e::EnvelopeMismatch& v) {
            return fmt::format("EnvelopeMismatch {{ field: {}, envelope: {}, body: {} }}", detail::quoted(v.field),
                               detail::quoted(v.envelope), detail::quoted(v.body));
          },
          [](const e::AppTooOld& v) {
            return fmt::format("AppTooOld {{ revision: {}, required: {}, current: {} }}", v.revision,
                               detail::quoted(v.required), detail::quoted(v.current));
          },
          [](const e::RevisionRollback& v) {
            return fmt::format("RevisionRollback {{ offered: {}, cached: {} }}", v.offered, v.cached);
          },
          [](const e::NotAvailable& v) {
            return fmt::format("NotAvailable {{ game: {}, channel: {} }}", detail::quoted(v.game), detail::quoted(v.channel));
          },
          [](const e::BadRoot& v) {
            return fmt::format("BadRoot {{ root: {}, reason: {} }}", detail::quoted(v.root), detail::quoted(v.reason));
          },
          [](const e::Http& v) { return fmt::format("Http({})", detail::quoted(v.text)); },
          [](const e::Status& v) { return fmt::format("Status {{ status: {}, body: {} }}", v.status, detail::quoted(v.body)); },
          [](const e::Io& v) {
            return fmt::format("Io {{ path: {}, source: {} }}", detail::quoted(v.path.string()), detail::quoted(v.source.message()));
          },
      },
      kind_);
}

core_types::CoreError gsd_error_to_core(GsdError error) {
  if (auto* v = error.get_if<e::AppTooOld>()) {
    return core_types::CoreError::conflict(
        fmt::format("this game support definition needs Quorvel VI {} or newer. Update the app.", v->required));
  }
  if (auto* v = error.get_if<e::NotAvailable>()) {
    return core_types::CoreError::not_found("game support definition", fmt::format("{} ({})", v->game, v->channel));
  }
  if (auto* v = error.get_if<e::BadRoot>()) {
    return core_types::CoreError::validation(fmt::format("GSD root `{}`: {}", v->root, v->reason));
  }
  if (auto* v = error.get_if<e::Http>()) return core_types::CoreError::offline(v->text);
  if (auto* v = error.get_if<e::Status>()) {
    if (v->status == 401) return core_types::CoreError::not_signed_in();
    if (v->status == 403) {
      return core_types::CoreError::permission_denied(fmt::format("this GSD channel is not available to you: {}", v->body));
    }
    return core_types::CoreError::platform(v->status, v->body);
  }
  if (auto* v = error.get_if<e::Io>()) return core_types::CoreError::from_io_at_path(v->path.string(), v->source);
  return core_types::CoreError::internal(fmt::format("game support definition: {}", error.message()));
}

}  // namespace qv::gsd

fmt::format_context::iterator fmt::formatter<qv::gsd::GsdError>::format(const qv::gsd::GsdError& e,
                                                                        fmt::format_context& ctx) const {
  return fmt::formatter<std::string_view>::format(e.message(), ctx);
}
