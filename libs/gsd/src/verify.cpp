#include "qv/gsd/verify.hpp"

#include <fmt/format.h>

#include "qv/gsd/document_reader.hpp"
#include "qv/gsd/model_reader.hpp"

namespace qv::gsd {

GsdResult<VerifiedGsd> verify_envelope(const GsdEnvelope& envelope, const TrustedKeys& trust, bool stored_copy) {
  if (envelope.key_list.has_value() != envelope.key_list_signature.has_value()) {
    return std::unexpected(gsd_error::BadKeyList{"keyList and keyListSignature come together"});
  }
  std::optional<std::pair<KeyList, std::string>> chain;
  if (envelope.key_list) chain.emplace(*envelope.key_list, *envelope.key_list_signature);
  auto key = resolve_signing_key(trust, envelope.key_id, chain, stored_copy);
  if (!key) return std::unexpected(key.error());
  auto sig = decode_signature(envelope.signature);
  if (!sig) return std::unexpected(sig.error());
  if (auto ok = verify_signature(*key, envelope.body, *sig); !ok) return std::unexpected(ok.error());

  auto body = doc::read_gsd_document(envelope.body);
  if (!body) return std::unexpected(gsd_error::BadBody{body.error().to_string()});
  if (body->schema_version > 1) return std::unexpected(gsd_error::UnsupportedSchema{body->schema_version});
  if (body->game != envelope.game) {
    return std::unexpected(gsd_error::EnvelopeMismatch{"game", envelope.game, body->game});
  }
  if (body->revision != envelope.revision) {
    return std::unexpected(gsd_error::EnvelopeMismatch{"revision", std::to_string(envelope.revision),
                                                       std::to_string(body->revision)});
  }
  if (body->channel && *body->channel != envelope.channel) {
    return std::unexpected(gsd_error::EnvelopeMismatch{"channel", std::string(channel_name(envelope.channel)),
                                                       std::string(channel_name(*body->channel))});
  }
  if (!stored_copy && envelope.key_list) note_accepted_key_list(*trust.chain(), envelope.key_list->issued_at);
  return VerifiedGsd{std::move(*body), envelope};
}

GsdResult<void> check_definition_usable(const VerifiedGsd& verified, const platform::Version& current) {
  if (const auto& min = verified.definition.min_app_version) {
    auto required = parse_app_version(*min);
    if (!required) return std::unexpected(gsd_error::BadBody{fmt::format("invalid minAppVersion `{}`", *min)});
    if (current < *required) {
      return std::unexpected(
          gsd_error::AppTooOld{verified.envelope.revision, required->to_string(), current.to_string()});
    }
  }
  if (auto view = model::parse_verified_definition(verified.envelope.body); !view) {
    return std::unexpected(gsd_error::BadBody{view.error().message()});
  }
  return {};
}

}  // namespace qv::gsd
