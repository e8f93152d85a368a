// Round trips through GB 18030 and GBK with no flags, through the built modules: GB 18030 holds every
// Unicode scalar value, so any well-formed text must come back byte for byte, whatever pieces its input
// arrives in and whatever output rooms the calls get, and the text there must be the same as with the
// whole input in one call. (round_trip_fuzzer.cpp does the same for GB2312 with hex text.)
//
// Input: two bytes, then the text. The first byte, modulo 5, chooses the round trip:
//   0  UTF-8 -> GB18030 -> UTF-8: the text made well-formed UTF-8 (support/gb18030_text.h)
//   1  GB18030 -> UTF-8 -> GB18030: the text made well-formed GB 18030 by the shape of its codes
//   2  UCS-2BE -> GB18030 -> UCS-2BE: the units UCS-2BE gives back
//   3  GB18030 -> UCS-2BE -> GB18030: well-formed GB 18030 of the BMP characters UCS-2BE gives back
//   4  GBK -> UTF-8 -> GBK: the part of the text the GBK module reads without error
// In the second byte, bits 0-4 are the first conversion's piece size less one (the second's is derived
// from it), and bit 7 gives every call 0 to 7 bytes of room in place of ample room. Made well-formed
// means the illegal units are dropped, a unit the text ends inside too, and an "x" goes in front of a
// first U+FEFF, which a UTF-8 reader drops; the GB 18030 module must then read all of it.
#include <cerrno>
#include <string>

#include "converter.h"
#include "fuzz_support.h"
#include "gb18030_text.h"
#include "hex.h"
#include "round_trip.h"

namespace {

const loaded_module &utf8_gb18030() { return loaded_module::shared(ICV_FUZZ_MODULE_UTF_8_GB18030); }
const loaded_module &gb18030_utf8() { return loaded_module::shared(ICV_FUZZ_MODULE_GB18030_UTF_8); }
const loaded_module &ucs2be_gb18030() { return loaded_module::shared(ICV_FUZZ_MODULE_UCS_2BE_GB18030); }
const loaded_module &gb18030_ucs2be() { return loaded_module::shared(ICV_FUZZ_MODULE_GB18030_UCS_2BE); }
const loaded_module &gbk_utf8() { return loaded_module::shared(ICV_FUZZ_MODULE_GBK_UTF_8); }
const loaded_module &utf8_gbk() { return loaded_module::shared(ICV_FUZZ_MODULE_UTF_8_GBK); }

// The part of `text` before the first unit the GBK module refuses or the text ends inside.
void read_by_gbk(std::string &text)
{
    const icv_test::module_converter cd(gbk_utf8(), 0);
    FUZZ_CHECK(cd.is_open(), "GBK%%UTF-8 does not open");
    const icv_round_trip::one_call c = icv_round_trip::call_module(gbk_utf8(), cd.cd, text, 4 * text.size() + 64);
    FUZZ_CHECK(c.sound, "GBK%%UTF-8: pointers and counts disagree\n  text [%s]", icv_test::hex(text, 256).c_str());
    if (c.result == static_cast<size_t>(-1)) {
        FUZZ_CHECK(c.err == EILSEQ || c.err == EINVAL, "GBK%%UTF-8 failed with errno %d\n  text [%s]", c.err,
                   icv_test::hex(text, 256).c_str());
        text.resize(c.consumed);
    }
}

struct round_trip {
    const char *name;
    const loaded_module &(*there)();
    const loaded_module &(*back)();
    void (*repair)(std::string &);
};

const round_trip round_trips[] = {
    {"UTF-8 -> GB18030 -> UTF-8", utf8_gb18030, gb18030_utf8, icv_gb18030_text::repair_utf8},
    {"GB18030 -> UTF-8 -> GB18030", gb18030_utf8, utf8_gb18030, icv_gb18030_text::repair_gb18030},
    {"UCS-2BE -> GB18030 -> UCS-2BE", ucs2be_gb18030, gb18030_ucs2be, icv_gb18030_text::repair_ucs2be},
    {"GB18030 -> UCS-2BE -> GB18030", gb18030_ucs2be, ucs2be_gb18030, icv_gb18030_text::repair_gb18030_bmp},
    {"GBK -> UTF-8 -> GBK", gbk_utf8, utf8_gbk, read_by_gbk},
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
    rt.repair(text);
    const size_t piece = 1 + (split & 31);
    const size_t back_piece = piece * 7 % 32 + 1;
    const bool small = (split & 0x80) != 0;
    const std::string shown = icv_test::hex(text, 256);
    const size_t ample = 4 * text.size() + 64;

    const icv_round_trip::streamed whole =
        icv_round_trip::stream(rt.there(), 0, text, text.size() + 1, rooms{false, ample, 0});
    FUZZ_CHECK(whole.fault.empty(), "%s, in one call: %s\n  text [%s]", rt.name, whole.fault.c_str(), shown.c_str());
    const icv_round_trip::streamed there = icv_round_trip::stream(rt.there(), 0, text, piece, rooms{small, ample, split});
    FUZZ_CHECK(there.fault.empty(), "%s, there in pieces of %zu: %s\n  text [%s]", rt.name, piece, there.fault.c_str(),
               shown.c_str());
    FUZZ_CHECK(there.out == whole.out, "%s: text there in pieces of %zu [%s] differs from one call's [%s]\n  text [%s]",
               rt.name, piece, icv_test::hex(there.out, 256).c_str(), icv_test::hex(whole.out, 256).c_str(),
               shown.c_str());
    const icv_round_trip::streamed back = icv_round_trip::stream(rt.back(), 0, there.out, back_piece,
                                                                 rooms{small, 4 * there.out.size() + 64, split ^ 0x5a5au});
    FUZZ_CHECK(back.fault.empty(), "%s, back in pieces of %zu: %s\n  text [%s]\n  there [%s]", rt.name, back_piece,
               back.fault.c_str(), shown.c_str(), icv_test::hex(there.out, 256).c_str());
    FUZZ_CHECK(back.out == text, "%s: came back as [%s]\n  text [%s]\n  there [%s]", rt.name,
               icv_test::hex(back.out, 256).c_str(), shown.c_str(), icv_test::hex(there.out, 256).c_str());
    return 0;
}
