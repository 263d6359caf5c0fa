#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/core/deploy/native_registry_file.hpp"
#include "qv/deploy/backups.hpp"

namespace qv::core {
namespace {

TEST(NativeRegistryFile, CarriesTheKeyTheBytesAndTheirSha256) {
  const std::vector<std::uint8_t> bytes{'a', 'b', 'c'};
  const auto file = build_native_registry_file(bytes);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->key, "native-plugins-v1");
  EXPECT_EQ(file->bytes, bytes);
  EXPECT_EQ(digest_hex(file->sha256), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(deploy::generated_registry_path(file->sha256, "/staging"),
            std::filesystem::path("/staging/generated/"
                                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad/"
                                  "native-plugins.json"));
}

TEST(NativeRegistryFile, OneMebibyteIsAcceptedAndOneByteMoreRefused) {
  std::vector<std::uint8_t> bytes(kNativeRegistryMaxBytes, 'x');
  EXPECT_TRUE(build_native_registry_file(bytes).has_value());
  bytes.push_back('x');
  const auto refused = build_native_registry_file(bytes);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), CoreError::validation("Native registry exceeds 1 MiB"));
}

TEST(NativeRegistryFile, ARegistryOf1048575BytesPlusALineFeedIsGeneratedAndOneByteMoreIsNot) {
  NativeRegistry registry;
  const std::size_t base = write_native_registry_json(registry)->size() - 1;  // without the line feed
  registry.install_id.assign(1'048'575 - base, 'i');
  const auto file = generate_native_registry(registry);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->bytes.size(), 1'048'576u);
  EXPECT_EQ(file->bytes.back(), '\n');

  registry.install_id += 'i';
  const auto refused = generate_native_registry(registry);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_payload().message, "Native registry exceeds 1 MiB");
}

TEST(NativeRegistryFile, TheTargetIsTheSessionFileInTheGameFolder) {
  const DeployTarget target = native_registry_target();
  EXPECT_EQ(target.root, TargetRoot::Game);
  EXPECT_EQ(target.path, "quorvel/session/native-plugins.json");
  EXPECT_EQ(target.key, "quorvel/session/native-plugins.json");
}

}  // namespace
}  // namespace qv::core
