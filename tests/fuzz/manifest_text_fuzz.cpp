// libFuzzer target for the manifest's two ways in: the stored manifest text reader and the checks
// of a package's "quorvel.json". Any input must give a manifest or an error, never a crash; what is
// read must write and read back equal, and a manifest handed out must pass its checks again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/manifest/manifest_reader.hpp"
#include "qv/manifest/validation/validate_outcome.hpp"
#include "qv/manifest/writers/manifest_text_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace mf = qv::manifest;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto stored = mf::deserialize_manifest(text)) {
    auto again = mf::deserialize_manifest(mf::write_manifest_json(*stored));
    if (!again || !(*again == *stored)) std::abort();
  }

  auto outcome = mf::parse_manifest_json(text);
  if (outcome.valid != outcome.manifest.has_value()) std::abort();
  if (outcome.manifest) {
    auto again = outcome.manifest->to_json_value();
    if (!again.valid) std::abort();
  }
  return 0;
}
