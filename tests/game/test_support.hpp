#pragma once
// Helpers shared by the game library's tests: a temporary folder and a fake environment.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "qv/game/system_env.hpp"

namespace qv::game::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("qv-game-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rest) const { return path_ / rest; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An environment answering from tables.
class FakeEnv : public SystemEnv {
public:
    std::map<std::string, std::string> registry;  // "key|value" → text
    std::map<KnownFolder, fs::path> folders;
    std::vector<ProcessInfo> process_list;
    std::map<std::uint32_t, fs::path> images;
    std::vector<fs::path> steam;
    std::map<char, fs::path> drives;

    void set_registry(const std::string& key, const std::string& value, const std::string& text) {
        registry[key + "|" + value] = text;
    }

    std::optional<std::string> read_registry(std::string_view key, std::string_view value) const override {
        auto it = registry.find(std::string(key) + "|" + std::string(value));
        if (it == registry.end()) return std::nullopt;
        return it->second;
    }
    std::optional<fs::path> known_folder(KnownFolder kind) const override {
        auto it = folders.find(kind);
        if (it == folders.end()) return std::nullopt;
        return it->second;
    }
    std::vector<ProcessInfo> processes() const override { return process_list; }
    std::optional<fs::path> process_image_path(std::uint32_t pid) const override {
        auto it = images.find(pid);
        if (it == images.end()) return std::nullopt;
        return it->second;
    }
    std::vector<fs::path> native_steam_roots() const override { return steam; }
    std::optional<fs::path> drive_root(char letter) const override {
        auto it = drives.find(letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32) : letter);
        if (it == drives.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace qv::game::testing
