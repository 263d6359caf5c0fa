#include "qv/shell_core/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace qv::shell_core {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  constexpr std::size_t kPiece = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::uint8_t buffer[kPiece];
  std::size_t offset = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    if (available_in == 0 && offset < stream.size()) {
      next_in = stream.data() + offset;
      available_in = std::min(kPiece, stream.size() - offset);
      offset += available_in;
    }
    std::size_t available_out = kPiece;
    std::uint8_t* next_out = buffer;
    auto result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), buffer, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The stream ended cleanly: its file is complete, whatever follows it is not read.
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (offset == stream.size() && available_in == 0) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> AssetProvider::load(std::string_view key) const {
  const AssetEntry* entry = table_.assets.find(key);
  if (!entry) return std::nullopt;
  return brotli_decode(entry->stream);
}

std::vector<ScriptHash> AssetProvider::policy_hashes(std::string_view key) const {
  std::vector<ScriptHash> out(table_.global_hashes.begin(), table_.global_hashes.end());
  if (const auto* page = table_.page_hashes.find(key)) out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  return out;
}

}  // namespace qv::shell_core
