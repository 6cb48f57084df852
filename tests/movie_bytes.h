// Byte-level movie building for the atom reader and face tests: atoms, sample tables and
// whole files with a media-data atom, so that any layout (well-formed or not) can be written.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Files.h"

namespace orvalund_test {

inline std::string U32(uint32_t v) {
    std::string s(4, '\0');
    s[0] = (char)(v >> 24);
    s[1] = (char)(v >> 16);
    s[2] = (char)(v >> 8);
    s[3] = (char)v;
    return s;
}

inline std::string Atom(const char* type, const std::string& payload) {
    return U32((uint32_t)(payload.size() + 8)) + std::string(type, 4) + payload;
}

// An atom whose size field says `size`, whatever its payload.
inline std::string AtomWithSize(uint32_t size, const char* type, const std::string& payload) {
    return U32(size) + std::string(type, 4) + payload;
}

inline std::string Hdlr(const char* componentType, const char* subtype) {
    return Atom("hdlr", U32(0) + std::string(componentType, 4) + std::string(subtype, 4) + U32(0) + U32(0) + U32(0) +
                            std::string("\x04test", 5));
}

inline std::string Stco(const std::vector<uint32_t>& offsets) {
    std::string p = U32(0) + U32((uint32_t)offsets.size());
    for (uint32_t o : offsets) p += U32(o);
    return Atom("stco", p);
}

inline std::string Stsz(const std::vector<uint32_t>& sizes) {
    std::string p = U32(0) + U32(0) + U32((uint32_t)sizes.size());
    for (uint32_t s : sizes) p += U32(s);
    return Atom("stsz", p);
}

inline std::string StszCommon(uint32_t commonSize, uint32_t count) {
    return Atom("stsz", U32(0) + U32(commonSize) + U32(count));
}

// Entries of first chunk (1-based), samples per chunk, description index.
inline std::string Stsc(const std::vector<std::array<uint32_t, 2>>& entries) {
    std::string p = U32(0) + U32((uint32_t)entries.size());
    for (const auto& e : entries) p += U32(e[0]) + U32(e[1]) + U32(1);
    return Atom("stsc", p);
}

// A track: media handler of `media`, a data-handler 'hdlr' and a 'dinf' inside 'minf' (as
// movie writers put them), then the sample table children given.
inline std::string Track(const char* media, const std::string& stblChildren) {
    std::string minf = Atom("vmhd", std::string(12, '\0')) + Hdlr("dhlr", "alis") +
                       Atom("dinf", Atom("dref", U32(0) + U32(1) + Atom("alis", U32(1)))) +
                       Atom("stbl", Atom("stsd", U32(0) + U32(0)) + stblChildren);
    std::string mdia = Atom("mdhd", std::string(24, '\0')) + Hdlr("mhlr", media) + Atom("minf", minf);
    return Atom("trak", Atom("tkhd", std::string(84, '\0')) + Atom("mdia", mdia));
}

// A file that starts with 'ftyp' and one 'mdat' holding n samples; sample i has
// 9 + (i * 7) % 23 bytes, every byte of it (i & 0xFF) ^ 0x5A.
struct MovieData {
    std::string bytes;                 // 'ftyp' + 'mdat'; append 'moov' and more
    std::vector<uint32_t> offsets;     // where each sample starts in the file
    std::vector<uint32_t> sizes;
};

inline MovieData MakeMovieData(int n) {
    MovieData m;
    m.bytes = Atom("ftyp", std::string("qt  ") + U32(0) + std::string("qt  "));
    std::string payload;
    uint32_t at = (uint32_t)m.bytes.size() + 8;
    for (int i = 0; i < n; i++) {
        uint32_t size = 9 + (uint32_t)((i * 7) % 23);
        m.offsets.push_back(at + (uint32_t)payload.size());
        m.sizes.push_back(size);
        payload.append(size, (char)((i & 0xFF) ^ 0x5A));
    }
    m.bytes += Atom("mdat", payload);
    return m;
}

// A file like MakeMovieData's whose samples are the given bytes.
inline MovieData MakeMovieDataFrom(const std::vector<std::string>& samples) {
    MovieData m;
    m.bytes = Atom("ftyp", std::string("qt  ") + U32(0) + std::string("qt  "));
    std::string payload;
    uint32_t at = (uint32_t)m.bytes.size() + 8;
    for (const std::string& sample : samples) {
        m.offsets.push_back(at + (uint32_t)payload.size());
        m.sizes.push_back((uint32_t)sample.size());
        payload += sample;
    }
    m.bytes += Atom("mdat", payload);
    return m;
}

// The sample table of the data in m with k samples per chunk (the last chunk holds the rest):
// 'stsz', 'stsc' (left out when k is 0: one sample per chunk) and 'stco' in the order given by
// `order`, a string of the letters z, c, o.
inline std::string VideoTables(const MovieData& m, int k, const std::string& order = "zco") {
    int n = (int)m.sizes.size();
    int perChunk = k > 0 ? k : 1;
    std::vector<uint32_t> chunks;
    for (int i = 0; i < n; i += perChunk) chunks.push_back(m.offsets[(size_t)i]);
    std::vector<std::array<uint32_t, 2>> entries;
    int full = n / perChunk, rest = n % perChunk;
    if (full > 0) entries.push_back({1, (uint32_t)perChunk});
    if (rest > 0) entries.push_back({(uint32_t)full + 1, (uint32_t)rest});
    std::string out;
    for (char c : order) {
        if (c == 'z') out += Stsz(m.sizes);
        if (c == 'c' && k > 0) out += Stsc(entries);
        if (c == 'o') out += Stco(chunks);
    }
    return out;
}

// The file spec of an existing path.
inline FSSpec SpecForPath(const std::string& path) {
    FSSpec spec{};
    FSRef ref;
    Boolean isDirectory = false;
    if (FSPathMakeRef((const UInt8*)path.c_str(), &ref, &isDirectory) == 0)
        FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr);
    return spec;
}

}  // namespace orvalund_test
