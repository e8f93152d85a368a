// What the runs towards GB 18030 write for a character of four bytes: for the Basic Multilingual Plane
// a second table, one value per code point (the codeset's range lookup, done once at compile time), so
// that a four-byte code costs a run one more read; for the planes beyond it the linear numbers from
// 90 30 81 30 up. Both pairs towards GB 18030 take it, from UTF-8 and from UCS-2BE.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "GB18030.h"

namespace gb18030_target_runs {

// The four bytes of a packed inc as the value that holds them in this order in memory.
constexpr uint32_t in_memory_order(uint32_t inc)
{
    if constexpr (std::endian::native == std::endian::big)
        return inc;
    return inc >> 24 | (inc >> 8 & 0xFF00) | (inc << 8 & 0xFF0000) | inc << 24;
}

// The four bytes of each code point of the Basic Multilingual Plane that has a four-byte code, in
// memory order; 0 for every other one.
struct four_byte_table {
    uint32_t values[0x10000];
};

constexpr four_byte_table make_four_byte_table()
{
    four_byte_table t{};
    for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
        if (unicode_gb18030_pages.code(u) != 0 || (u >= 0xD800 && u <= 0xDFFF))
            continue;
        t.values[u] = in_memory_order(gb18030_four_byte_inc(static_cast<uint32_t>(gb18030_bmp_linear(u))));
    }
    return t;
}

inline constexpr four_byte_table four_bytes = make_four_byte_table();

static_assert(four_bytes.values[0x80] == in_memory_order(0x81308130) &&
              four_bytes.values[0xFFFF] == in_memory_order(0x8431A439) && four_bytes.values[0x4E2D] == 0 &&
              four_bytes.values[0x7F] == 0 && four_bytes.values[0xD800] == 0);

// Writes the four bytes of u, a scalar value with a four-byte code.
inline void put(uint32_t u, unsigned char *out)
{
    uint32_t v;
    if (u <= 0xFFFF) [[likely]]
        v = four_bytes.values[u];
    else
        v = in_memory_order(gb18030_four_byte_inc(gb18030_supplementary_linear + (u - 0x10000)));
    std::memcpy(out, &v, sizeof v);
}

}  // namespace gb18030_target_runs
