// Round trips of UTF-16 through the built modules: with no flags through GB 18030, which holds every
// Unicode scalar value, so that any well-formed text comes back; and with hex text through GB2312, so
// that any units come back, lone surrogates included. Whatever pieces the input arrives in and whatever
// output rooms the calls get, the text there must be the same as with the whole input in one call.
//
// Input: two bytes, then the text. The first byte, modulo 8, chooses the round trip:
//   0  UTF-16LE -> GB18030 -> UTF-16LE
//   1  UTF-16BE -> GB18030 -> UTF-16BE
//   2  UTF-16 -> GB18030 -> UTF-16: the text's mark (FE FF, FF FE or none) chooses its order; it comes
//      back as FE FF and big-endian units, or as nothing when it has no character
//   3  GB18030 -> UTF-16LE -> GB18030
//   4  GB18030 -> UTF-16BE -> GB18030
//   5  GB18030 -> UTF-16 -> GB18030
//   6  UTF-16LE -> GB2312 (both hex flags) -> UTF-16LE (both restoration flags)
//   7  UTF-16BE -> GB2312 (both hex flags) -> UTF-16BE (both restoration flags)
// In the second byte, bits 0-4 are the first conversion's piece size less one (the second's is derived
// from it), and bit 7 gives every call 0 to 7 bytes of room in place of ample room. The text is
// repaired into the round trip first: UTF-16 made well-formed (lone surrogates and an odd last byte
// dropped), or for hex text only a high surrogate last dropped and hex text of its own broken up; GB
// 18030 made well-formed by the shape of its codes; and an "x" in front of a first U+FEFF where the
// reader would drop it as a mark.
#include <string>

#include "fuzz_support.h"
#include "gb18030_text.h"
#include "hex.h"
#include "round_trip.h"
#include "utf16.h"

namespace {

using icv_test::byte_order;

const loaded_module &utf16le_gb18030() { return loaded_module::shared(ICV_FUZZ_MODULE_UTF_16LE_GB18030); }
const loaded_module &gb18030_utf16le() { return loaded_module::shared(ICV_FUZZ_MODULE_GB18030_UTF_16LE); }
const loaded_module &utf16be_gb18030() { return loaded_module::shared(ICV_FUZZ_MODULE_UTF_16BE_GB18030); }
const loaded_module &gb18030_utf16be() { return loaded_module::shared(ICV_FUZZ_MODULE_GB18030_UTF_16BE); }
const loaded_module &utf16_gb18030() { return loaded_module::shared(ICV_FUZZ_MODULE_UTF_16_GB18030); }
const loaded_module &gb18030_utf16() { return loaded_module::shared(ICV_FUZZ_MODULE_GB18030_UTF_16); }
const loaded_module &utf16le_gb2312() { return loaded_module::shared(ICV_FUZZ_MODULE_UTF_16LE_GB2312); }
const loaded_module &gb2312_utf16le() { return loaded_module::shared(ICV_FUZZ_MODULE_GB2312_UTF_16LE); }
const loaded_module &utf16be_gb2312() { return loaded_module::shared(ICV_FUZZ_MODULE_UTF_16BE_GB2312); }
const loaded_module &gb2312_utf16be() { return loaded_module::shared(ICV_FUZZ_MODULE_GB2312_UTF_16BE); }

constexpr int hex_both = ICVF_HEX_ILLEGAL | ICVF_HEX_NON_ID;
constexpr int unhex_both = ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID;

uint32_t unit_at(const std::string &text, size_t i, byte_order order)
{
    const auto first = static_cast<unsigned char>(text[i]);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    return order == byte_order::big ? first << 8 | second : second << 8 | first;
}

bool is_high(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Well-formed units: each pair kept, each lone surrogate and an odd last byte dropped. What is kept
// holds surrogates only in pairs, so no new pair forms.
std::string well_formed(const std::string &text, byte_order order)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const uint32_t u = unit_at(text, i, order);
        if (is_high(u) && i + 3 < text.size() && is_low(unit_at(text, i + 2, order))) {
            out.append(text, i, 4);
            i += 2;
        } else if (!is_high(u) && !is_low(u)) {
            out.append(text, i, 2);
        }
    }
    return out;
}

std::string swapped(std::string text)
{
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        std::swap(text[i], text[i + 1]);
    return text;
}

// A first U+FEFF, which UTF-16LE and UTF-16BE drop as their mark, gets an "x" in front.
void guard_first_feff(std::string &text, byte_order order)
{
    if (text.size() >= 2 && unit_at(text, 0, order) == 0xFEFF)
        text = icv_test::utf16({'x'}, order) + text;
}

// Each repair makes the text one that comes back, and returns what must come back.
std::string repair_utf16le(std::string &text)
{
    text = well_formed(text, byte_order::little);
    guard_first_feff(text, byte_order::little);
    return text;
}

std::string repair_utf16be(std::string &text)
{
    text = well_formed(text, byte_order::big);
    guard_first_feff(text, byte_order::big);
    return text;
}

// UTF-16 read as its mark says; without one a first unit FE FF or FF FE would be taken for a mark, so
// it gets an "x" in front. It comes back as FE FF and big-endian units.
std::string repair_utf16(std::string &text)
{
    const std::string_view mark(text.data(), text.size() < 2 ? 0 : 2);
    const bool marked = mark == "\xFE\xFF" || mark == "\xFF\xFE";
    const byte_order order = mark == "\xFF\xFE" ? byte_order::little : byte_order::big;
    std::string body = well_formed(marked ? text.substr(2) : text, order);
    if (!marked && !body.empty() && (unit_at(body, 0, order) == 0xFEFF || unit_at(body, 0, order) == 0xFFFE))
        body = icv_test::utf16({'x'}, order) + body;
    text = std::string(marked ? mark : "") + body;
    if (body.empty())
        return "";
    return "\xFE\xFF" + (order == byte_order::little ? swapped(body) : body);
}

std::string repair_gb18030(std::string &text)
{
    icv_gb18030_text::repair_gb18030(text);
    return text;
}

// Behind UTF-16's mark a first U+FEFF is a character: only well-formed codes.
std::string repair_gb18030_marked(std::string &text)
{
    text = icv_gb18030_text::kept_units(text, [](std::string_view) { return true; });
    return text;
}

// Units for hex text: an even length, no high surrogate last (the text would end inside a pair), no
// hex text of its own (restoration would turn it into its byte), no U+FEFF first.
std::string repair_for_hex(std::string &text, byte_order order)
{
    if (text.size() % 2)
        text.pop_back();
    while (text.size() >= 2 && is_high(unit_at(text, text.size() - 2, order)))
        text.resize(text.size() - 2);
    std::string be = order == byte_order::big ? text : swapped(text);
    icv_round_trip::break_hex_text(be, 2);
    text = order == byte_order::big ? be : swapped(be);
    guard_first_feff(text, order);
    return text;
}

std::string repair_for_hex_le(std::string &text) { return repair_for_hex(text, byte_order::little); }
std::string repair_for_hex_be(std::string &text) { return repair_for_hex(text, byte_order::big); }

struct round_trip {
    const char *name;
    const loaded_module &(*there)();
    int there_flags;
    const loaded_module &(*back)();
    int back_flags;
    std::string (*repair)(std::string &);
};

const round_trip round_trips[] = {
    {"UTF-16LE -> GB18030 -> UTF-16LE", utf16le_gb18030, 0, gb18030_utf16le, 0, repair_utf16le},
    {"UTF-16BE -> GB18030 -> UTF-16BE", utf16be_gb18030, 0, gb18030_utf16be, 0, repair_utf16be},
    {"UTF-16 -> GB18030 -> UTF-16", utf16_gb18030, 0, gb18030_utf16, 0, repair_utf16},
    {"GB18030 -> UTF-16LE -> GB18030", gb18030_utf16le, 0, utf16le_gb18030, 0, repair_gb18030},
    {"GB18030 -> UTF-16BE -> GB18030", gb18030_utf16be, 0, utf16be_gb18030, 0, repair_gb18030},
    {"GB18030 -> UTF-16 -> GB18030", gb18030_utf16, 0, utf16_gb18030, 0, repair_gb18030_marked},
    {"UTF-16LE -> GB2312 -> UTF-16LE", utf16le_gb2312, hex_both, gb2312_utf16le, unhex_both, repair_for_hex_le},
    {"UTF-16BE -> GB2312 -> UTF-16BE", utf16be_gb2312, hex_both, gb2312_utf16be, unhex_both, repair_for_hex_be},
};

// The rooms of a conversion's calls: ample, or small ones from a linear congruential generator.
struct rooms {
    bool small;
    size_t ample;
    uint32_t state;
    size_t operator()()
    {
        if (!small)
            return ample;
        state = state * 1664525u + 1013904223u;
        return state >> 29;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Loaded before fuzzing starts, so that libFuzzer counts the modules' coverage from the first run.
    for (const round_trip &rt : round_trips) {
        rt.there();
        rt.back();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::reader rd(data, size);
    const round_trip &rt = round_trips[rd.byte() % (sizeof round_trips / sizeof round_trips[0])];
    const uint8_t split = rd.byte();
    std::string text = rd.rest();
    const std::string expected = rt.repair(text);
    const size_t piece = 1 + (split & 31);
    const size_t back_piece = piece * 7 % 32 + 1;
    const bool small = (split & 0x80) != 0;
    const std::string shown = icv_test::hex(text, 256);
    const size_t ample = 16 * text.size() + 64;

    const icv_round_trip::streamed whole = icv_round_trip::stream(rt.there(), rt.there_flags, text, text.size() + 1,
                                                                  rooms{false, ample, 0});
    FUZZ_CHECK(whole.fault.empty(), "%s, in one call: %s\n  text [%s]", rt.name, whole.fault.c_str(), shown.c_str());
    const icv_round_trip::streamed there =
        icv_round_trip::stream(rt.there(), rt.there_flags, text, piece, rooms{small, ample, split});
    FUZZ_CHECK(there.fault.empty(), "%s, there in pieces of %zu: %s\n  text [%s]", rt.name, piece, there.fault.c_str(),
               shown.c_str());
    FUZZ_CHECK(there.out == whole.out, "%s: text there in pieces of %zu [%s] differs from one call's [%s]\n  text [%s]",
               rt.name, piece, icv_test::hex(there.out, 256).c_str(), icv_test::hex(whole.out, 256).c_str(),
               shown.c_str());
    const icv_round_trip::streamed back =
        icv_round_trip::stream(rt.back(), rt.back_flags, there.out, back_piece,
                               rooms{small, 16 * there.out.size() + 64, split ^ 0x5a5au});
    FUZZ_CHECK(back.fault.empty(), "%s, back in pieces of %zu: %s\n  text [%s]\n  there [%s]", rt.name, back_piece,
               back.fault.c_str(), shown.c_str(), icv_test::hex(there.out, 256).c_str());
    FUZZ_CHECK(back.out == expected, "%s: came back as [%s], expected [%s]\n  text [%s]\n  there [%s]", rt.name,
               icv_test::hex(back.out, 256).c_str(), icv_test::hex(expected, 256).c_str(), shown.c_str(),
               icv_test::hex(there.out, 256).c_str());
    return 0;
}
