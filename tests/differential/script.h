// What a caller does with the two modules, written down as data so that the seeded random test and
// the fuzz target drive them alike and a failure can print what led to it:
//   sequence  a converter opened with a flag word; a text fed to it by steps (conversion calls with
//             chosen input, room and alignments, resets, control requests); then the rest of the text
//             with ample room, a closing reset (repeated with more room while it fails with E2BIG) and
//             close;
//   one_shot  one _icv_iconvstr call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "seeded_choices.h"
#include "twin.h"

namespace differential {

struct step {
    enum kind_t : uint8_t { convert, reset, control } kind = convert;
    size_t give = 0;           // convert: input bytes offered from the caller's position, cut at the end
    size_t room = 0;           // convert, reset: output room
    uint8_t in_align = 0;      // convert: alignment of the first input byte
    uint8_t out_align = 0;     // convert, reset: alignment of the room
    bool skip_illegal = true;  // convert: after EILSEQ the caller steps over the code unit
    reset_form form;           // reset
    int request = 0;           // control
    int value = 0;             // control
};

struct sequence {
    int flags = 0;
    bool open_attr = true;  // false: _icv_open, then ICVCTL_SET_FLAGS
    std::string text;
    std::vector<step> steps;
    reset_form final_form;
    size_t final_room = 64;
};

struct one_shot {
    std::string text;
    size_t room = 0;
    int flag = 0;
    uint8_t in_align = 0;
    uint8_t out_align = 0;
};

// Room that any text fits in: a UCS-2 code unit becomes at most 8 transliterated characters of 2
// bytes, or 12 bytes of hex text.
inline size_t ample_room(size_t input_bytes) { return 8 * input_bytes + 64; }

// What the direct module's calls ran into. A generator is checked with it to reach what it is meant to.
struct tally {
    size_t e2big_full_room = 0;  // E2BIG after writing, with the room used up exactly at a character's end
    size_t e2big_room_left = 0;  // E2BIG after writing, with room left that the next character did not fit
    size_t eilseq = 0;
    size_t einval = 0;
    size_t non_identical = 0;    // successful calls with a non-zero result
    size_t reset_wrote = 0;      // resets that wrote held characters
    size_t reset_e2big = 0;
    size_t oneshot_e2big = 0;
    size_t oneshot_stopped = 0;  // one-shot conversions that succeeded before the end of the input
};

inline void count_convert(tally *t, const observed &o)
{
    if (!t)
        return;
    if (o.failed_with(E2BIG) && o.out_moved > 0)
        ++(o.out_left == 0 ? t->e2big_full_room : t->e2big_room_left);
    t->eilseq += o.failed_with(EILSEQ);
    t->einval += o.failed_with(EINVAL);
    t->non_identical += o.ret != failed && o.ret != 0;
}

// Rooms feed_in_chunks converts a piece with, in turn: most run out inside the piece, the largest fits
// any character's output.
inline constexpr size_t piece_rooms[] = {1, 2, 3, 4, 5, 8, 13, 21, 34};

// Seeded random cases: a base seed (ICV_DIFFERENTIAL_SEED, else the test's own), a seed of its own for
// each numbered case, and the choices a generator makes from it, the same on every machine.
inline uint64_t base_seed(uint64_t default_seed)
{
    if (const char *s = std::getenv("ICV_DIFFERENTIAL_SEED"))
        return std::strtoull(s, nullptr, 0);
    return default_seed;
}

using icv_test::seeded_choices;
using icv_test::splitmix64;

inline uint64_t case_seed(uint64_t base, uint64_t index)
{
    return splitmix64(base + (index + 1) * 0x9E3779B97F4A7C15ull);
}


// A reset with room, repeated with more room while it fails for lack of it.
inline void closing_reset(twin &t, reset_form form, size_t room, tally *counts)
{
    for (int attempt = 0; attempt < 8 && t.ok(); ++attempt) {
        const observed o = t.reset(form, room, static_cast<unsigned>(attempt % 3));
        if (counts && !o.written.empty())
            ++counts->reset_wrote;
        if (!o.failed_with(E2BIG) || form.output != reset_form::room)
            return;
        if (counts)
            ++counts->reset_e2big;
        room = 2 * room + 1;
    }
}

// Runs a sequence on both modules; false at the first difference (twin::failure() tells it).
inline bool run(twin &t, const sequence &s, tally *counts = nullptr)
{
    if (!t.open(s.flags, s.open_attr))
        return false;
    const std::string_view text = s.text;
    size_t pos = 0;
    for (const step &st : s.steps) {
        switch (st.kind) {
        case step::convert: {
            const size_t give = std::min(st.give, text.size() - pos);
            const observed o = t.convert(text.substr(pos, give), st.room, st.in_align, st.out_align);
            count_convert(counts, o);
            if (o.in_moved > 0 && static_cast<size_t>(o.in_moved) <= give)
                pos += static_cast<size_t>(o.in_moved);
            if (o.failed_with(EILSEQ) && st.skip_illegal)
                pos += std::min<size_t>(2, text.size() - pos);
            break;
        }
        case step::reset: {
            const observed o = t.reset(st.form, st.room, st.out_align);
            if (counts) {
                counts->reset_wrote += !o.written.empty();
                counts->reset_e2big += o.failed_with(E2BIG);
            }
            break;
        }
        case step::control:
            t.control(st.request, st.value);
            break;
        }
        if (!t.ok())
            return false;
    }

    // The rest of the text, skipping illegal code units, up to a final odd byte.
    for (size_t calls = 0; pos < text.size() && t.ok(); ++calls) {
        const observed o = t.convert(text.substr(pos), ample_room(text.size() - pos), 0, 0);
        count_convert(counts, o);
        if (o.in_moved < 0 || static_cast<size_t>(o.in_moved) > text.size() - pos)
            break;
        pos += static_cast<size_t>(o.in_moved);
        if (o.failed_with(EILSEQ))
            pos += std::min<size_t>(2, text.size() - pos);
        else if (o.ret == failed || calls > text.size())
            break;
    }
    closing_reset(t, s.final_form, s.final_room, counts);
    t.close();
    return t.ok();
}

inline bool run(twin &t, const one_shot &c, tally *counts = nullptr)
{
    const observed o = t.iconvstr(c.text, c.room, c.flag, c.in_align, c.out_align);
    if (counts) {
        counts->oneshot_e2big += o.failed_with(E2BIG);
        counts->oneshot_stopped += o.ret != failed && o.in_left != 0;
    }
    return t.ok();
}

inline std::string describe(const sequence &s)
{
    char head[96];
    std::snprintf(head, sizeof head, "sequence: flags 0x%08X via %s, %zu steps, text %zu bytes:\n  ",
                  static_cast<unsigned>(s.flags), s.open_attr ? "_icv_open_attr" : "_icv_open + SET_FLAGS",
                  s.steps.size(), s.text.size());
    std::string d = head + hex(s.text, s.text.size()) + "\n";
    for (const step &st : s.steps) {
        switch (st.kind) {
        case step::convert:
            d += "  convert give " + std::to_string(st.give) + " room " + std::to_string(st.room) +
                 " align " + std::to_string(st.in_align) + "/" + std::to_string(st.out_align) +
                 (st.skip_illegal ? "" : " (no skip)") + "\n";
            break;
        case step::reset:
            d += std::string("  reset ") + (st.form.null_inbuf ? "inbuf" : "*inbuf") + " null, output " +
                 std::to_string(st.form.output) + " room " + std::to_string(st.room) + "\n";
            break;
        case step::control:
            d += "  control " + std::to_string(st.request) + " value " + std::to_string(st.value) + "\n";
            break;
        }
    }
    d += "  then the rest, and a reset with output " + std::to_string(s.final_form.output) + " room " +
         std::to_string(s.final_room) + "\n";
    return d;
}

inline std::string describe(const one_shot &c)
{
    char head[96];
    std::snprintf(head, sizeof head, "one-shot: flag 0x%08X room %zu align %u/%u, text %zu bytes:\n  ",
                  static_cast<unsigned>(c.flag), c.room, c.in_align, c.out_align, c.text.size());
    return head + hex(c.text, c.text.size()) + "\n";
}

// Feeds `text` in chunks of `chunk` bytes as a caller reading a stream does: each call gets what the
// previous one left (a cut character, or what did not fit) and, once fewer bytes than the source's
// `longest` character are left of it, the next chunk. After EILSEQ the caller steps over `unit` bytes.
inline void feed_in_chunks(twin &t, std::string_view text, size_t chunk, size_t longest, size_t unit)
{
    size_t pos = 0;
    size_t end = 0;
    size_t turn = 0;
    while (pos < text.size() && t.ok()) {
        if (end - pos < longest)
            end = std::min(text.size(), end + chunk);
        const size_t room = piece_rooms[turn++ % std::size(piece_rooms)];
        const observed o = t.convert(text.substr(pos, end - pos), room, static_cast<unsigned>(pos % 4), 0);
        pos += static_cast<size_t>(std::max<ptrdiff_t>(o.in_moved, 0));
        if (o.failed_with(EILSEQ))
            pos += unit;
        else if (o.failed_with(EINVAL) && end == text.size())
            break;
        end = std::max(end, pos);
    }
    closing_reset(t, reset_form{}, 1, nullptr);
}

}  // namespace differential
