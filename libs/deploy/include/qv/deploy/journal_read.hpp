#pragma once
// The two readers behind decode_journal and decode_pending_deploy, apart, for the tests and the
// fuzz target that hold them to the same answers. Everything else calls the decoders of
// journal.hpp.
//
// The quick reader takes only the exact bytes our encoders write (their key order, layout and
// escapes) and builds the records straight from them; on anything else it gives none and the
// decoders hand the same bytes to the record reader of the JSON layer, which has the last word
// on every value and every error message.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/deploy/journal.hpp"

namespace qv::deploy {

// The journal read by the quick reader, or none when the text is not exactly as encode_journal_to
// writes it (then only the record reader knows whether it is a journal at all).
std::optional<Journal> quick_decode_journal(std::string_view bytes);
// The same for the pending journal, as encode_pending_deploy_to writes it.
std::optional<PendingDeploy> quick_decode_pending_deploy(std::string_view bytes);

// The record reader alone.
std::expected<Journal, std::string> decode_journal_generic(std::string_view bytes);
std::expected<PendingDeploy, std::string> decode_pending_deploy_generic(std::string_view bytes);

}  // namespace qv::deploy
