// Round trips through GB2312 and back, shared by the round-trip property test and its fuzz target (no
// GoogleTest here): the texts each round trip must give back exactly, the repairs that bring any text
// inside that set, and a driver that converts a text with a loaded module the way a streaming host
// does.
//
// The round trips, each a conversion there with hex text for what the target cannot take and one back
// with its restoration:
//   GB2312 bytes -> UCS-2BE or UTF-8 (ICVF_HEX_ILLEGAL) -> GB2312 (ICVF_UNHEX_ILLEGAL): any bytes,
//     illegal ones and empty cells included;
//   UCS-2BE -> GB2312 (both hex flags) -> UCS-2BE (both restoration flags): any code units, lone
//     surrogates, U+FFFE, U+FFFF, NUL and characters GB2312 lacks included;
//   UTF-8 -> GB2312 (both hex flags) -> UTF-8 (both restoration flags): any bytes, invalid sequences
//     included.
// What a round trip cannot give back is left out: hex text already in the text (restoration would turn
// it into its byte), a text that ends inside a character (the conversion there stops with EINVAL), a
// byte-order mark where the source drops it (UCS-2BE anywhere, UTF-8 at the start) and, for UCS-2BE,
// an odd length.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "converter.h"
#include "icv_module.h"
#include "loaded_module.h"

namespace icv_round_trip {

inline bool is_hex_digit(uint32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Breaks up every hex text "IL--" or "NI--" + two hex digits (either case) in a text of `unit`-byte
// big-endian characters (1: ASCII-compatible bytes, GB2312 or UTF-8; 2: UCS-2BE): its second digit
// becomes a character that is neither a hex digit nor the start of a prefix, so that the repair makes
// no new hex text and leaves a near miss ("IL--4G") in its place. In GB2312 and UTF-8 every byte below
// 0x80 is a character of its own, so looking at bytes is looking at characters.
inline void break_hex_text(std::string &text, size_t unit)
{
    const size_t n = text.size() / unit;
    auto at = [&](size_t i) -> uint32_t {
        uint32_t c = 0;
        for (size_t k = 0; k < unit; ++k)
            c = c << 8 | static_cast<unsigned char>(text[i * unit + k]);
        return c;
    };
    static constexpr char breakers[] = {'G', 'g', 'x', '-', 'z'};
    for (size_t i = 0; i + 6 <= n; ++i) {
        const uint32_t first = at(i);
        if ((first != 'I' || at(i + 1) != 'L') && (first != 'N' || at(i + 1) != 'I'))
            continue;
        if (at(i + 2) != '-' || at(i + 3) != '-' || !is_hex_digit(at(i + 4)) || !is_hex_digit(at(i + 5)))
            continue;
        const size_t last = (i + 5) * unit;
        for (size_t k = 0; k + 1 < unit; ++k)
            text[last + k] = '\0';
        text[last + unit - 1] = breakers[i % sizeof breakers];
    }
}

// Length of the GB2312 character or illegal unit at `p`, cut as GBK and GB 18030 text would be: a byte
// 81-FE with a byte 40-7E or 80-FE is two bytes, 81-FE 30-39 81-FE 30-39 four, and every other byte
// one (an ASCII character, 80, FF, or a first byte 81-FE before anything else); 0 when the `left`
// bytes are all a beginning of a longer unit.
inline size_t gb2312_unit(const unsigned char *p, size_t left)
{
    const auto in = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    if (!in(p[0], 0x81, 0xFE))
        return 1;
    if (left < 2)
        return 0;
    if (in(p[1], 0x40, 0x7E) || in(p[1], 0x80, 0xFE))
        return 2;
    if (!in(p[1], 0x30, 0x39))
        return 1;
    if (left < 3)
        return 0;
    if (!in(p[2], 0x81, 0xFE))
        return 1;
    if (left < 4)
        return 0;
    return in(p[3], 0x30, 0x39) ? 4 : 1;
}

// GB2312 (EUC-CN) bytes: every unit is a character or an illegal sequence of its own, so only the end
// needs repair: a unit the text ends inside is dropped, again and again ("81 30 81" ends in one, and
// without its last byte in another).
inline void repair_gb2312(std::string &text)
{
    break_hex_text(text, 1);
    for (bool cut = true; cut;) {
        cut = false;
        const auto *p = reinterpret_cast<const unsigned char *>(text.data());
        for (size_t i = 0; i < text.size();) {
            const size_t len = gb2312_unit(p + i, text.size() - i);
            if (len == 0) {
                text.resize(text.size() - 1);
                cut = true;
                break;
            }
            i += len;
        }
    }
}

// UCS-2BE: an even length, and no byte-order mark (each FE FF unit becomes FF FE, an illegal unit).
inline void repair_ucs2be(std::string &text)
{
    if (text.size() % 2)
        text.pop_back();
    for (size_t i = 0; i < text.size(); i += 2)
        if (text[i] == '\xFE' && text[i + 1] == '\xFF')
            std::swap(text[i], text[i + 1]);
    break_hex_text(text, 2);
}

// Length of the UTF-8 character or illegal sequence at `p` (RFC 3629; an illegal sequence is the
// maximal beginning of a well-formed one, at least one byte); 0 when the `left` bytes are all a
// well-formed beginning of a longer character.
inline size_t utf8_unit(const unsigned char *p, size_t left)
{
    const unsigned b = p[0];
    size_t need;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;  // the second byte's range
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 1;
    }
    for (size_t k = 1; k < need; ++k) {
        if (k == left)
            return 0;
        const unsigned c = p[k];
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
            return k;
    }
    return need;
}

// UTF-8: no byte-order mark at the very start (an "x" goes in front of one, so it stays, as an
// ordinary character, in the text) and no well-formed beginning of a character at the end (dropped,
// again and again: "F0 9F 98 C3" ends in one, and without it in another).
inline void repair_utf8(std::string &text)
{
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text = "x" + text;  // not insert(0, "x"): g++ 12 -O3 takes that for an overlapping copy (-Wrestrict)
    break_hex_text(text, 1);
    for (bool cut = true; cut;) {
        cut = false;
        const auto *p = reinterpret_cast<const unsigned char *>(text.data());
        for (size_t i = 0; i < text.size();) {
            const size_t len = utf8_unit(p + i, text.size() - i);
            if (len == 0) {
                text.resize(i);
                cut = true;
                break;
            }
            i += len;
        }
    }
}

// What a streamed conversion wrote, and why it stopped if it did not get through all its input.
struct streamed {
    std::string out;
    std::string fault;  // empty when every call succeeded or failed only for room or an incomplete piece
    size_t calls = 0;
};

// One call on exact-size copies of the input piece and the output room, so that a sanitizer sees any
// access outside them. Reports a call whose pointers and counts disagree as a fault.
struct one_call {
    size_t result;
    int err;
    size_t consumed;
    size_t in_left;
    std::string out;
    bool sound;
};

inline one_call call_module(const loaded_module &m, void *cd, std::string_view in, size_t room)
{
    const std::unique_ptr<char[]> in_copy(new char[in.empty() ? 1 : in.size()]);
    if (!in.empty())
        std::memcpy(in_copy.get(), in.data(), in.size());
    const std::unique_ptr<char[]> out(new char[room ? room : 1]);
    const char *ip = in_copy.get();
    size_t in_left = in.size();
    char *op = out.get();
    size_t out_left = room;
    errno = 0;
    one_call c;
    c.result = m.iconv(cd, &ip, &in_left, &op, &out_left);
    c.err = errno;
    c.consumed = static_cast<size_t>(ip - in_copy.get());
    c.in_left = in_left;
    const size_t written = static_cast<size_t>(op - out.get());
    c.sound = c.consumed + in_left == in.size() && written + out_left == room && written <= room;
    c.out.assign(out.get(), c.sound ? written : 0);
    return c;
}

inline one_call reset_module(const loaded_module &m, void *cd, size_t room)
{
    const std::unique_ptr<char[]> out(new char[room ? room : 1]);
    char *op = out.get();
    size_t out_left = room;
    errno = 0;
    one_call c{};
    c.result = m.iconv(cd, nullptr, nullptr, &op, &out_left);
    c.err = errno;
    const size_t written = static_cast<size_t>(op - out.get());
    c.sound = written + out_left == room && written <= room;
    c.out.assign(out.get(), c.sound ? written : 0);
    return c;
}

// Converts `in` with a new converter of `m` opened with `flags`, as a streaming host does: the input
// arrives `piece` bytes at a time; a piece that ends inside a character fails with EINVAL and its rest
// is carried into the next one; each call gets the output room `room()` gives, and a call that failed
// for room is made again with the rest of its piece (with more room when it made no progress at all).
// A final reset writes what the converter still holds, again in the rooms `room()` gives. Any other
// failure ends the conversion with a fault.
template <typename Rooms>
streamed stream(const loaded_module &m, int flags, std::string_view in, size_t piece, Rooms &&room)
{
    constexpr size_t failed = static_cast<size_t>(-1);
    streamed s;
    const icv_test::module_converter converter(m, flags);
    if (!converter.is_open()) {
        s.fault = "open failed";
        return s;
    }
    void *const cd = converter.cd;
    auto fail = [&](const std::string &what, size_t at) {
        s.fault = what + " at input byte " + std::to_string(at) + " (call " + std::to_string(s.calls) + ")";
    };
    size_t pos = 0;
    size_t end = piece < in.size() ? piece : in.size();
    size_t least_room = 0;  // raised while calls make no progress
    while (s.fault.empty()) {
        if (pos == end) {
            if (end == in.size())
                break;
            end = end + piece < in.size() ? end + piece : in.size();
            continue;
        }
        size_t r = room();
        if (r < least_room)
            r = least_room;
        const one_call c = call_module(m, cd, in.substr(pos, end - pos), r);
        ++s.calls;
        if (!c.sound) {
            fail("pointers and counts disagree", pos);
            break;
        }
        s.out += c.out;
        pos += c.consumed;
        const bool progress = c.consumed != 0 || !c.out.empty();
        if (c.result != failed) {
            if (c.err != 0)
                fail("errno " + std::to_string(c.err) + " after a successful call", pos);
            else if (pos != end)
                fail("a successful call left input", pos);
            continue;
        }
        if (c.err == E2BIG) {
            least_room = progress ? 0 : (least_room ? 2 * least_room : 16);
            if (least_room > 4096)
                fail("no progress with room 4096", pos);
            continue;
        }
        if (c.err == EINVAL && end < in.size() && c.in_left < 4) {
            end = end + piece < in.size() ? end + piece : in.size();
            continue;
        }
        fail(std::string(c.err == EILSEQ ? "EILSEQ" : c.err == EINVAL ? "EINVAL" : "errno " + std::to_string(c.err)) +
                 " with " + std::to_string(c.in_left) + " bytes of the piece left",
             pos);
    }
    for (size_t least = 0; s.fault.empty();) {
        size_t r = room();
        if (r < least)
            r = least;
        const one_call c = reset_module(m, cd, r);
        ++s.calls;
        if (!c.sound) {
            fail("reset: pointers and counts disagree", pos);
            break;
        }
        s.out += c.out;
        if (c.result != failed)
            break;
        least = least ? 2 * least : 16;
        if (c.err != E2BIG || least > 4096)
            fail("reset failed with errno " + std::to_string(c.err), pos);
    }
    return s;
}

}  // namespace icv_round_trip
