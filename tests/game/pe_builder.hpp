#pragma once
// Builds small PE images with a version resource for the identification tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::game::testing {

struct PeSpec {
    std::optional<std::array<std::uint16_t, 4>> file_version;  // none: no version resource at all
    std::array<std::uint16_t, 4> product_version{9, 9, 9, 9};
    bool pe32 = false;                 // optional header magic 0x10B instead of 0x20B
    std::uint32_t raw_offset = 0x200;  // file position of the resource section
    bool truncate_after_headers = false;
    std::uint32_t signature = 0xFEEF04BD;
};

class PeBuilder {
public:
    static std::string build(const PeSpec& spec) {
        PeBuilder b;
        return b.make(spec);
    }

private:
    std::vector<std::uint8_t> out_;

    void put16(std::size_t at, std::uint32_t v) {
        grow(at + 2);
        out_[at] = static_cast<std::uint8_t>(v);
        out_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void put32(std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
    void grow(std::size_t n) {
        if (out_.size() < n) out_.resize(n, 0);
    }

    std::string make(const PeSpec& spec) {
        constexpr std::uint32_t kVa = 0x1000;
        const std::size_t pe = 64;
        const std::uint32_t opt_size = spec.pe32 ? 96 + 16 * 8 : 112 + 16 * 8;
        const std::size_t dirs = pe + 24 + (spec.pe32 ? 96 : 112);
        out_.assign(64, 0);
        out_[0] = 'M';
        out_[1] = 'Z';
        put32(60, pe);
        put32(pe, 0x00004550);  // "PE\0\0"
        put16(pe + 4, spec.pe32 ? 0x14C : 0x8664);
        put16(pe + 6, 1);
        put16(pe + 20, opt_size);
        put16(pe + 24, spec.pe32 ? 0x10B : 0x20B);
        put32(dirs - 4, 16);

        // Resource section: type dir → name dir → language dir → data entry → VS_VERSIONINFO.
        std::vector<std::uint8_t> rsrc;
        auto r16 = [&](std::size_t at, std::uint32_t v) {
            if (rsrc.size() < at + 2) rsrc.resize(at + 2, 0);
            rsrc[at] = static_cast<std::uint8_t>(v);
            rsrc[at + 1] = static_cast<std::uint8_t>(v >> 8);
        };
        auto r32 = [&](std::size_t at, std::uint32_t v) {
            r16(at, v & 0xFFFF);
            r16(at + 2, v >> 16);
        };
        if (spec.file_version) {
            r16(14, 1);
            r32(16, 16);
            r32(20, 0x80000000u | 0x18);
            r16(0x18 + 14, 1);
            r32(0x18 + 16, 1);
            r32(0x18 + 20, 0x80000000u | 0x30);
            r16(0x30 + 14, 1);
            r32(0x30 + 16, 0x409);
            r32(0x30 + 20, 0x48);
            const std::size_t vi = 0x58;
            r32(0x48, kVa + vi);
            r32(0x48 + 4, 92);
            r16(vi, 92);
            r16(vi + 2, 52);
            const std::u16string key = u"VS_VERSION_INFO";
            for (std::size_t i = 0; i < key.size(); ++i) r16(vi + 6 + 2 * i, key[i]);
            r16(vi + 6 + 2 * key.size(), 0);
            const std::size_t fixed = vi + 40;
            const auto& f = *spec.file_version;
            const auto& p = spec.product_version;
            r32(fixed, spec.signature);
            r32(fixed + 4, 0x00010000);
            r32(fixed + 8, (std::uint32_t{f[0]} << 16) | f[1]);
            r32(fixed + 12, (std::uint32_t{f[2]} << 16) | f[3]);
            r32(fixed + 16, (std::uint32_t{p[0]} << 16) | p[1]);
            r32(fixed + 20, (std::uint32_t{p[2]} << 16) | p[3]);
            rsrc.resize(fixed + 52, 0);
        } else {
            rsrc.resize(16, 0);  // an empty resource directory
        }
        put32(dirs + 16, kVa);
        put32(dirs + 20, static_cast<std::uint32_t>(rsrc.size()));

        const std::size_t table = pe + 24 + opt_size;
        const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
        grow(table + 40);
        for (int i = 0; i < 8; ++i) out_[table + i] = static_cast<std::uint8_t>(name[i]);
        put32(table + 8, static_cast<std::uint32_t>(rsrc.size()));
        put32(table + 12, kVa);
        put32(table + 16, static_cast<std::uint32_t>(rsrc.size()));
        put32(table + 20, spec.raw_offset);
        if (!spec.truncate_after_headers) {
            grow(spec.raw_offset + rsrc.size());
            std::copy(rsrc.begin(), rsrc.end(), out_.begin() + spec.raw_offset);
        } else {
            grow(0x200);
        }
        return std::string(out_.begin(), out_.end());
    }
};

}  // namespace qv::game::testing
