// Property: however the input is cut into pieces and however small the output buffers are, a
// converter writes the same bytes as one call with ample room followed by one reset, and stops at the
// same place for an illegal character or a final odd byte. Inputs come from a small alphabet that
// reaches every path (hex candidates, byte-order marks, illegal and unmappable characters, NUL) and
// run under every combination of the flags other than transliteration. Seeded, so every run checks
// the same cases.
#include <algorithm>
#include <functional>
#include <utility>

#include "behaviour_support.h"
#include "seeded_choices.h"

namespace {

using namespace behaviour;

const loaded_module &module() { return loaded_module::shared(MODULE_PATH); }

// The composition binding, matching on input (composition_test.cpp has its table).
const loaded_module &match_module() { return loaded_module::shared(MATCH_MODULE_PATH); }

constexpr int flag_bits[] = {
    ICVF_SUBST_ILLEGAL, ICVF_DROP_ILLEGAL, ICVF_HEX_ILLEGAL, ICVF_UNHEX_ILLEGAL,
    ICVF_DROP_NON_ID,   ICVF_HEX_NON_ID,   ICVF_UNHEX_NON_ID,
};
constexpr int flag_combinations = 1 << std::size(flag_bits);
constexpr int inputs_per_combination = 24;

int flags_of(int combination)
{
    int flags = 0;
    for (size_t i = 0; i < std::size(flag_bits); ++i)
        if (combination & (1 << i))
            flags |= flag_bits[i];
    return flags;
}

class generator : public icv_test::seeded_choices {
public:
    using seeded_choices::seeded_choices;

    // Up to 20 tokens, each a single code unit or the beginning of a hex sequence; optionally an odd
    // byte at the end.
    std::string input(bool odd_tail)
    {
        static const char16_t units[] = {
            u'A', u'x', 0x4E2D, 0x6587, 0x3000, 0xE810, 0xFFE5, 0x20AC, 0x00C5, 0xFEFF, 0xD800, 0xDFFF, 0xFFFE, 0,
            u'I', u'L', u'N', u'-', u'0', u'4', u'1', u'F', u'a', u'f', u'G',
        };
        static const std::u16string_view snippets[] = {u"NI--", u"IL--", u"NI-", u"IL-", u"NI", u"IL",
                                                       u"NIL--", u"NNI--"};
        std::u16string text;
        for (size_t n = below(21); n > 0; --n) {
            if (below(3) == 0)
                text += snippets[below(std::size(snippets))];
            else
                text += units[below(std::size(units))];
        }
        std::string bytes = ucs2be(text);
        if (odd_tail && below(8) == 0)
            bytes += static_cast<char>(below(256));
        return bytes;
    }
};

// Where a conversion ended: everything it wrote, including its resets, and the error that stopped it.
struct ending {
    std::string out;
    int err = 0;          // 0, EILSEQ or EINVAL
    size_t stop = 0;      // input consumed in all
    size_t results = 0;   // sum of the successful calls' results

    bool operator==(const ending &) const = default;
};

std::ostream &operator<<(std::ostream &os, const ending &e)
{
    return os << "out [" << hex(e.out) << "] errno " << e.err << " stopped at " << e.stop;
}

void reset_with_small_rooms(converter &cd, generator &g, std::string &out)
{
    for (size_t room = g.below(4);; room += 1 + g.below(4)) {
        const call_record o = cd.reset(room);
        out += o.out;
        if (o.result != failed)
            return;
        ASSERT_EQ(o.err, E2BIG) << o;
    }
}

ending one_call(const loaded_module &m, int flags, const std::string &in)
{
    converter cd(m, flags);
    const call_record o = cd.convert(in, 16 * in.size() + 64);
    ending e{o.out, o.result == failed ? o.err : 0, o.consumed, o.result == failed ? 0 : o.result};
    e.out += cd.reset(64).out;
    return e;
}

// Output room for each call in turn.
using room_plan = std::function<size_t()>;

size_t ample_room(const std::string &in) { return 16 * in.size() + 64; }

// Feeds `in` in pieces ending at the given cuts, each call with the room `rooms` gives: a call that ran
// out of room is repeated with the rest of its input (with room 32 once it makes no progress), a final
// odd byte is carried into the next piece, and an illegal character ends the conversion. The closing
// reset gets small rooms from `g` when given one, else ample room.
ending in_pieces(const loaded_module &m, int flags, const std::string &in, const std::vector<size_t> &cuts,
                 const room_plan &rooms, generator *g)
{
    converter cd(m, flags);
    ending e;
    size_t end = 0;
    size_t next_cut = 0;
    size_t stalled = 0;
    for (;;) {
        if (e.stop == end) {
            if (end == in.size())
                break;
            end = cuts[next_cut++];
            continue;
        }
        const size_t room = stalled > 2 ? std::max<size_t>(32, rooms()) : rooms();
        const call_record o = cd.convert(std::string_view(in).substr(e.stop, end - e.stop), room);
        e.out += o.out;
        e.stop += o.consumed;
        stalled = o.consumed == 0 && o.out.empty() ? stalled + 1 : 0;
        if (stalled > 4) {
            ADD_FAILURE() << "no progress at " << e.stop << " with room 32: " << o;
            break;
        }
        if (o.result != failed) {
            EXPECT_EQ(e.stop, end) << "a successful call consumes all its input";
            e.results += o.result;
            continue;
        }
        if (o.err == E2BIG)
            continue;
        if (o.err == EINVAL && end - e.stop == 1 && end < in.size()) {
            end = cuts[next_cut++];
            continue;
        }
        e.err = o.err;
        break;
    }
    if (g)
        reset_with_small_rooms(cd, *g, e.out);
    else
        e.out += cd.reset(64).out;
    return e;
}

room_plan small_rooms(generator &g)
{
    return [&g] { return g.below(6); };
}

// Cuts between 1 and 8 bytes apart (even distances when `even`), the last at the end of the input.
std::vector<size_t> random_cuts(generator &g, size_t size, bool even)
{
    std::vector<size_t> cuts;
    for (size_t at = 0; at < size;) {
        at = std::min(size, at + (even ? 2 * (1 + g.below(4)) : 1 + g.below(8)));
        cuts.push_back(at);
    }
    return cuts;
}

// Runs `check` for every flag combination on its own run of generated inputs; stops reporting after
// a few failing cases.
template <typename Check>
void for_generated_cases(uint32_t seed, bool odd_tail, Check check)
{
    generator g(seed);
    int failures = 0;
    for (int combination = 0; combination < flag_combinations && failures < 5; ++combination) {
        const int flags = flags_of(combination);
        for (int i = 0; i < inputs_per_combination && failures < 5; ++i) {
            const std::string in = g.input(odd_tail);
            SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << flags << ", input [" << hex(in)
                                              << "]");
            if (!check(flags, in, g))
                ++failures;
        }
    }
}

std::string cuts_text(const std::vector<size_t> &cuts)
{
    std::string s;
    for (size_t c : cuts)
        s += std::to_string(c) + " ";
    return s;
}

TEST(SplitProperty, EvenPiecesAndSmallRoomsGiveTheOneCallOutput)
{
    for_generated_cases(0x5eed0001, true, [](int flags, const std::string &in, generator &g) {
        const ending whole = one_call(module(), flags, in);
        const std::vector<size_t> cuts = random_cuts(g, in.size(), true);
        ending pieces = in_pieces(module(), flags, in, cuts, small_rooms(g), &g);
        pieces.results = whole.results;  // calls that fail with E2BIG do not report their count
        EXPECT_EQ(pieces, whole) << "cuts " << cuts_text(cuts);
        return pieces == whole;
    });
}

TEST(SplitProperty, OddPiecesCarryTheOddByteAndGiveTheOneCallOutput)
{
    for_generated_cases(0x5eed0002, true, [](int flags, const std::string &in, generator &g) {
        const ending whole = one_call(module(), flags, in);
        const std::vector<size_t> cuts = random_cuts(g, in.size(), false);
        ending pieces = in_pieces(module(), flags, in, cuts, small_rooms(g), &g);
        pieces.results = whole.results;
        EXPECT_EQ(pieces, whole) << "cuts " << cuts_text(cuts);
        return pieces == whole;
    });
}

TEST(SplitProperty, ResultsOfSplitInputAddUp)
{
    for_generated_cases(0x5eed0003, false, [](int flags, const std::string &in, generator &g) {
        const ending whole = one_call(module(), flags, in);
        if (whole.err != 0)
            return true;  // only calls that all succeed report counts
        const std::vector<size_t> cuts = random_cuts(g, in.size(), true);
        const ending pieces = in_pieces(module(), flags, in, cuts, [&in] { return ample_room(in); }, nullptr);
        EXPECT_EQ(pieces, whole) << "cuts " << cuts_text(cuts);
        EXPECT_EQ(pieces.results, whole.results) << "cuts " << cuts_text(cuts);
        return pieces == whole;
    });
}

// A text of every kind of character the conversion loop takes a different path for (byte-order marks
// first and in the middle, ASCII, hanzi, a character GB2312 lacks, NUL, punctuation, a private-use
// cell, a full-width form), stopped everywhere: split at every byte, and with every first room from
// nothing to the whole output.
TEST(SplitProperty, KnownTextStoppedAnywhere)
{
    const std::string text = icv_test::from_hex("FEFF 0041 4E2D 20AC 0000 6587 FEFF 3000 E810 FFE5");
    const ending whole = one_call(module(), 0, text);
    ASSERT_EQ(hex(whole.out), "41 D6 D0 3F 00 CE C4 A1 A1 D7 FA A3 A4");
    ASSERT_EQ(whole.results, 2u);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE("input split at byte " + std::to_string(cut));
        ending pieces = in_pieces(module(), 0, text, {cut, text.size()}, [&] { return ample_room(text); }, nullptr);
        pieces.results = whole.results;  // the first call fails with EINVAL at an odd cut
        EXPECT_EQ(pieces, whole);
    }
    for (size_t room = 0; room <= whole.out.size(); ++room) {
        SCOPED_TRACE("first call with room " + std::to_string(room));
        bool first = true;
        const room_plan rooms = [&] { return std::exchange(first, false) ? room : ample_room(text); };
        ending pieces = in_pieces(module(), 0, text, {text.size()}, rooms, nullptr);
        pieces.results = whole.results;
        EXPECT_EQ(pieces, whole);
    }
}

// The composition binding holds a candidate sequence across calls, also across a call that ends on an
// odd byte or fails for room: every split into three pieces, with ample and with small rooms, against
// one call.
TEST(SplitProperty, CompositionCandidatesSplitAnywhere)
{
    const std::string inputs[] = {
        ucs2be(u"XYZ"), ucs2be(u"XYW"), ucs2be(u"XXYZ"), ucs2be(u"XYXYZ"), ucs2be(u"ABCDABCX"),
        ucs2be(u"XY\uFEFFZ"), ucs2be(u"QXYQ"), ucs2be(u"X\u20ACYZ"), ucs2be(u"AXYZABC"),
        ucs2be({u'X', u'Y', 0xD800, u'X', u'Y', u'Z'}),
    };
    generator g(0x5eed0004);
    for (const std::string &in : inputs) {
        const ending whole = one_call(match_module(), ICVF_DROP_ILLEGAL, in);
        ASSERT_EQ(whole.err, 0) << hex(in);
        for (size_t i = 0; i <= in.size(); ++i)
            for (size_t j = i; j <= in.size(); ++j) {
                SCOPED_TRACE(::testing::Message() << "input [" << hex(in) << "] cut at " << i << ", " << j);
                ending pieces = in_pieces(match_module(), ICVF_DROP_ILLEGAL, in, {i, j, in.size()},
                                          [&in] { return ample_room(in); }, nullptr);
                pieces.results = whole.results;  // a call that ends on an odd byte fails with EINVAL
                EXPECT_EQ(pieces, whole) << "ample room";
                pieces = in_pieces(match_module(), ICVF_DROP_ILLEGAL, in, {i, j, in.size()}, small_rooms(g), &g);
                pieces.results = whole.results;
                EXPECT_EQ(pieces, whole) << "small rooms";
            }
    }
}

}  // namespace
