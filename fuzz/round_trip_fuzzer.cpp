// Round trips through GB2312 with hex text and its restoration (tests/support/round_trip.h), through
// the built modules of the four bindings: any text inside a round trip's precondition must come back
// byte for byte, whatever pieces its input arrives in and whatever output rooms the calls get, and the
// text there must be the same as with the whole input in one call.
//
// Input: one byte, then the text. The byte's low two bits choose the round trip:
//   0  GB2312 -> UCS-2BE (ICVF_HEX_ILLEGAL) -> GB2312 (ICVF_UNHEX_ILLEGAL)
//   1  GB2312 -> UTF-8 (ICVF_HEX_ILLEGAL) -> GB2312 (ICVF_UNHEX_ILLEGAL)
//   2  UCS-2BE -> GB2312 (both hex flags) -> UCS-2BE (both restoration flags)
//   3  UTF-8 -> GB2312 (both hex flags) -> UTF-8 (both restoration flags)
// Its upper six bits choose the pieces, from 1 to 32 bytes (bits 2-6 the first conversion's, the
// second's derived from them), and (bit 7) whether every call gets ample room or 0 to 7 bytes, drawn
// from a generator seeded with the byte. The text is repaired into the precondition first: hex text
// of its own broken up, a character cut at the end dropped, and so on.
#include <string>

#include "fuzz_support.h"
#include "hex.h"
#include "round_trip.h"

namespace {

const loaded_module &ucs2be_gb2312() { return loaded_module::shared(ICV_FUZZ_MODULE_UCS_2BE_GB2312); }
const loaded_module &gb2312_ucs2be() { return loaded_module::shared(ICV_FUZZ_MODULE_GB2312_UCS_2BE); }
const loaded_module &utf8_gb2312() { return loaded_module::shared(ICV_FUZZ_MODULE_UTF_8_GB2312); }
const loaded_module &gb2312_utf8() { return loaded_module::shared(ICV_FUZZ_MODULE_GB2312_UTF_8); }

constexpr int hex_both = ICVF_HEX_ILLEGAL | ICVF_HEX_NON_ID;
constexpr int unhex_both = ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID;

struct round_trip {
    const char *name;
    const loaded_module &(*there)();
    int there_flags;
    const loaded_module &(*back)();
    int back_flags;
    void (*repair)(std::string &);
};

const round_trip round_trips[] = {
    {"GB2312 -> UCS-2BE -> GB2312", gb2312_ucs2be, ICVF_HEX_ILLEGAL, ucs2be_gb2312, ICVF_UNHEX_ILLEGAL,
     icv_round_trip::repair_gb2312},
    {"GB2312 -> UTF-8 -> GB2312", gb2312_utf8, ICVF_HEX_ILLEGAL, utf8_gb2312, ICVF_UNHEX_ILLEGAL,
     icv_round_trip::repair_gb2312},
    {"UCS-2BE -> GB2312 -> UCS-2BE", ucs2be_gb2312, hex_both, gb2312_ucs2be, unhex_both,
     icv_round_trip::repair_ucs2be},
    {"UTF-8 -> GB2312 -> UTF-8", utf8_gb2312, hex_both, gb2312_utf8, unhex_both, icv_round_trip::repair_utf8},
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
    ucs2be_gb2312();
    gb2312_ucs2be();
    utf8_gb2312();
    gb2312_utf8();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::reader rd(data, size);
    const uint8_t choice = rd.byte();
    std::string text = rd.rest();
    const round_trip &rt = round_trips[choice & 3];
    rt.repair(text);
    const size_t piece = 1 + (choice >> 2 & 31);
    const size_t back_piece = piece * 7 % 32 + 1;
    const bool small = (choice & 0x80) != 0;
    const std::string shown = icv_test::hex(text, 256);

    const icv_round_trip::streamed whole = icv_round_trip::stream(
        rt.there(), rt.there_flags, text, text.size() + 1, rooms{false, 16 * text.size() + 64, 0});
    FUZZ_CHECK(whole.fault.empty(), "%s, in one call: %s\n  text [%s]", rt.name, whole.fault.c_str(), shown.c_str());
    const icv_round_trip::streamed there = icv_round_trip::stream(
        rt.there(), rt.there_flags, text, piece, rooms{small, 16 * text.size() + 64, choice});
    FUZZ_CHECK(there.fault.empty(), "%s, there in pieces of %zu: %s\n  text [%s]", rt.name, piece,
               there.fault.c_str(), shown.c_str());
    FUZZ_CHECK(there.out == whole.out, "%s: text there in pieces of %zu [%s] differs from one call's [%s]\n  text [%s]",
               rt.name, piece, icv_test::hex(there.out, 256).c_str(), icv_test::hex(whole.out, 256).c_str(),
               shown.c_str());
    const icv_round_trip::streamed back = icv_round_trip::stream(
        rt.back(), rt.back_flags, there.out, back_piece, rooms{small, 16 * there.out.size() + 64, choice ^ 0x5a5au});
    FUZZ_CHECK(back.fault.empty(), "%s, back in pieces of %zu: %s\n  text [%s]\n  there [%s]", rt.name, back_piece,
               back.fault.c_str(), shown.c_str(), icv_test::hex(there.out, 256).c_str());
    FUZZ_CHECK(back.out == text, "%s: came back as [%s]\n  text [%s]\n  there [%s]", rt.name,
               icv_test::hex(back.out, 256).c_str(), shown.c_str(), icv_test::hex(there.out, 256).c_str());
    return 0;
}
