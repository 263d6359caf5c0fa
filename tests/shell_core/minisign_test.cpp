#include "qv/shell_core/minisign.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qv/platform/crypto/base64.hpp"
#include "qv/platform/system/atomic_file.hpp"

namespace qv::shell_core::minisign {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(Minisign, SignedDataVerifiesInBothFormsAndAnyChangeIsRefused) {
  auto secret = generate_key();
  auto key = parse_public_key(public_key_file(secret));
  ASSERT_TRUE(key) << key.error();
  const std::string data = "package bytes \x01\x02";
  for (bool prehashed : {true, false}) {
    auto text = sign(secret, bytes(data), "timestamp:1700000000\tfile:quorvel.tar.gz", prehashed);
    auto sig = parse_signature(text);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, prehashed);
    EXPECT_TRUE(verify(*key, *sig, bytes(data)));
    // Given as Base64, as release documents and the key setting carry them.
    auto b64 = parse_signature(platform::base64_encode(text));
    ASSERT_TRUE(b64);
    EXPECT_TRUE(verify(*parse_public_key(platform::base64_encode(public_key_file(secret))), *b64, bytes(data)));

    EXPECT_FALSE(verify(*key, *sig, bytes(data + "x")));
    EXPECT_TRUE(verify_trusted_comment(*key, *sig));
    auto comment = *sig;
    comment.trusted_comment += " changed";
    EXPECT_FALSE(verify(*key, comment, bytes(data)));
    EXPECT_FALSE(verify_trusted_comment(*key, comment));
    auto other = parse_public_key(public_key_file(generate_key()));
    EXPECT_FALSE(verify(*other, *sig, bytes(data)));  // another key id
    EXPECT_FALSE(verify_trusted_comment(*other, *sig));
    auto same_id = *other;
    same_id.key_id = key->key_id;
    EXPECT_FALSE(verify(same_id, *sig, bytes(data)));  // same id, wrong key
    EXPECT_FALSE(verify_trusted_comment(same_id, *sig));
    // The comment of one signature does not go with another signature of the same key.
    auto moved = *parse_signature(sign(secret, bytes("other data"), "timestamp:1700000000\tfile:other"));
    moved.trusted_comment = sig->trusted_comment;
    EXPECT_FALSE(verify_trusted_comment(*key, moved));
  }
}

TEST(Minisign, MalformedFilesAreRefused) {
  for (std::string_view text : {"", "untrusted comment: x\n", "RWQ=", "untrusted comment: x\nRWQ=\n", "not base64 !"}) {
    EXPECT_FALSE(parse_public_key(text)) << text;
    EXPECT_FALSE(parse_signature(text)) << text;
  }
  auto secret = generate_key();
  auto text = sign(secret, bytes("x"), "c");
  auto no_trusted = text.substr(0, text.find("trusted comment:", 20));
  EXPECT_FALSE(parse_signature(no_trusted));
}

// The files of Debian's minisign and ours are the same format, both ways.
TEST(Minisign, AgreesWithTheMinisignTool) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  fs::path dir = fs::temp_directory_path() / ("qv-minisign-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "pkg.bin", std::ios::binary) << std::string(300000, 'q') << "end";
  auto run = [&](const std::string& cmd) { return std::system(("cd '" + dir.string() + "' && " + cmd + " >/dev/null 2>&1").c_str()); };
  ASSERT_EQ(run("minisign -G -W -p tool.pub -s tool.key"), 0);
  ASSERT_EQ(run("minisign -S -s tool.key -m pkg.bin -x tool.sig -t 'release 1.2.3 of pkg.bin'"), 0);
  auto key = parse_public_key(*platform::read_file(dir / "tool.pub"));
  auto sig = parse_signature(*platform::read_file(dir / "tool.sig"));
  ASSERT_TRUE(key && sig);
  EXPECT_TRUE(verify_file(*key, *sig, dir / "pkg.bin"));
  EXPECT_EQ(sig->trusted_comment, "release 1.2.3 of pkg.bin");
  EXPECT_TRUE(verify_trusted_comment(*key, *sig));

  auto secret = generate_key();
  std::ofstream(dir / "ours.pub") << public_key_file(secret);
  auto data = *platform::read_file(dir / "pkg.bin");
  std::ofstream(dir / "ours.sig") << sign(secret, bytes(data), "timestamp:1\tfile:pkg.bin");
  EXPECT_EQ(run("minisign -V -p ours.pub -m pkg.bin -x ours.sig"), 0);
  EXPECT_NE(run("minisign -V -p tool.pub -m pkg.bin -x ours.sig"), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::shell_core::minisign
