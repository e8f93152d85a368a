// A module with its shipped pair binding against the same engine reached only through the pair's
// descriptors, call for call, on what the input describes: a conversation with a converter or a
// one-shot conversion (tests/differential/script.h runs both). A difference in anything a call leaves
// for its caller, or a changed byte outside the output a call reports (from its end to the end of the
// room, or before the room), stops the process. The build makes one executable per binding; the text
// is in the binding's source codeset.
//
// Input: the flag word (4 bytes) and a mode byte, then by the mode's bit 0
//   clear: a conversation. Mode bit 1: open with _icv_open and ICVCTL_SET_FLAGS instead of
//     _icv_open_attr; bits 2-3: the closing reset's output (no output, null *outbuf, room), bit 4: it
//     passes a null *inbuf. Then the closing reset's room (1 byte), the number of steps (1 byte, at
//     most 64), 4 bytes per step and the text. Steps by their first byte modulo 8, with a, b, c
//     the other three:
//       0-3  convert the next `a` bytes with `b` bytes of room; c bits 0-3 align the input, bits 4-6 the
//            room, bit 7 keeps the input where it failed with EILSEQ (else the caller steps over two
//            bytes, a UCS-2BE code unit)
//       4    reset: a % 6 chooses null inbuf or null *inbuf and the output, b is the room
//       5    ICVCTL_SET_FLAGS with a | b << 8 | c << 16
//       6    control request a % 9 - 1 (unsupported ones included) with value b
//       7    convert the next `a` bytes with room for all of them
//     The rest of the text then goes with ample room, the closing reset follows.
//   set: a one-shot conversion. Room (2 bytes), alignments (1 byte: input bits 0-3, output 4-7), then
//     the text.
#include <algorithm>

#include "fuzz_support.h"
#include "script.h"

namespace {

const loaded_module &direct_module()
{
    static const loaded_module m(ICV_FUZZ_DIRECT_MODULE);
    return m;
}

const loaded_module &descriptor_module()
{
    static const loaded_module m(ICV_FUZZ_DESCRIPTOR_MODULE);
    return m;
}

differential::reset_form reset_form_of(unsigned choice)
{
    differential::reset_form f;
    f.null_inbuf = choice % 2 == 0;
    f.output = static_cast<differential::reset_form::output_t>(choice / 2 % 3);
    return f;
}

differential::sequence conversation(int flags, uint8_t mode, fuzz::reader &rd)
{
    using differential::step;
    differential::sequence s;
    s.flags = flags;
    s.open_attr = !(mode & 2);
    s.final_form.output = static_cast<differential::reset_form::output_t>(std::min((mode >> 2) & 3, 2));
    s.final_form.null_inbuf = !(mode & 0x10);
    s.final_room = rd.byte();
    const size_t count = rd.byte() % 65;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t kind = rd.byte(), a = rd.byte(), b = rd.byte(), c = rd.byte();
        step st;
        switch (kind % 8) {
        case 4:
            st.kind = step::reset;
            st.form = reset_form_of(a % 6);
            st.room = b;
            break;
        case 5:
            st.kind = step::control;
            st.request = ICVCTL_SET_FLAGS;
            st.value = a | b << 8 | c << 16;
            break;
        case 6:
            st.kind = step::control;
            st.request = a % 9 - 1;
            st.value = b;
            break;
        default:
            st.kind = step::convert;
            st.give = a;
            st.room = kind % 8 == 7 ? differential::ample_room(a) : b;
            st.in_align = c & 0xF;
            st.out_align = (c >> 4) & 7;
            st.skip_illegal = !(c & 0x80);
            break;
        }
        s.steps.push_back(st);
    }
    s.text = rd.rest();
    return s;
}

differential::one_shot one_shot_call(int flags, fuzz::reader &rd)
{
    differential::one_shot c;
    c.flag = flags;
    c.room = rd.u16();
    const uint8_t align = rd.byte();
    c.in_align = align & 0xF;
    c.out_align = align >> 4;
    c.text = rd.rest();
    return c;
}

}  // namespace

// The modules are loaded before fuzzing starts, so that libFuzzer counts their coverage from the first
// run.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    direct_module();
    descriptor_module();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::reader rd(data, size);
    const int flags = static_cast<int>(rd.u32());
    const uint8_t mode = rd.byte();
    differential::twin t(direct_module(), descriptor_module());
    if (mode & 1) {
        const differential::one_shot c = one_shot_call(flags, rd);
        FUZZ_CHECK(run(t, c), "%s\n%s", t.failure().c_str(), describe(c).c_str());
    } else {
        const differential::sequence s = conversation(flags, mode, rd);
        FUZZ_CHECK(run(t, s), "%s\n%s", t.failure().c_str(), describe(s).c_str());
    }
    return 0;
}
