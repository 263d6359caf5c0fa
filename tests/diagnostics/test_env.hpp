#pragma once
// Shared fixtures of the diagnostics tests: a temp folder, environment overrides restored at the
// end of each test, and the planted secrets that must never come out of any report.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace qv::diagnostics::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("qv-diag-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets) environment variables for one scope.
class EnvOverride {
 public:
  EnvOverride(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  ~EnvOverride() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The secrets planted in texts: none of them may appear in anything a report writes or sends.
// (kSignature is the query of a script address, which the page's error locations drop.)
inline constexpr std::string_view kToken = "tok3nVALUEsecret";
inline constexpr std::string_view kJwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyIn0.c2lnbmF0dXJlc2VjcmV0";
inline constexpr std::string_view kKey = "qvp_live9Xy7Wv6Ut5";
inline constexpr std::string_view kSignature = "sig=Zm9vYmFyc2VjcmV0";

// A text carrying every planted secret and the home folder `home`.
inline std::string planted_text(std::string_view home) {
  return std::string("Authorization: Bearer ") + std::string(kToken) + " jwt " + std::string(kJwt) + " key " +
         std::string(kKey) + " path " + std::string(home) + "/game/log.txt";
}

inline void expect_no_secret(std::string_view text, std::string_view home) {
  for (std::string_view secret : {kToken, kJwt, kKey}) {
    EXPECT_EQ(text.find(secret), std::string_view::npos) << "found " << secret << " in:\n" << text;
  }
  if (!home.empty()) {
    EXPECT_EQ(text.find(home), std::string_view::npos) << "found home in:\n" << text;
  }
}

}  // namespace qv::diagnostics::testing
