// The module with the shipped pair binding against the same engine reached only through the
// descriptors (descriptor_pair.cpp), call for call: real text cut into pieces of every small size with
// output rooms that keep running out, and seeded random conversations with the converter (flag words,
// inputs built from the characters that take different paths, piece sizes, rooms, alignments, flag
// changes and resets between calls), and random one-shot conversions. Any difference in what a call
// leaves for its caller fails, and so does a byte written outside the room.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "script.h"
#include "ucs2be.h"

namespace {

using namespace differential;

const loaded_module &direct_module() { return loaded_module::shared(DIRECT_MODULE); }

const loaded_module &descriptor_module() { return loaded_module::shared(DESCRIPTOR_MODULE); }

// The two builds must really be two objects, or every comparison below holds trivially.
TEST(DifferentialModules, AreTwoDistinctlyLoadedObjects)
{
    const loaded_module &a = direct_module();
    const loaded_module &b = descriptor_module();
    ASSERT_NE(a.handle, b.handle);
    for (auto [m, path] : {std::pair{&a, DIRECT_MODULE}, std::pair{&b, DESCRIPTOR_MODULE}}) {
        for (void *entry : {reinterpret_cast<void *>(m->open), reinterpret_cast<void *>(m->iconv)}) {
            Dl_info info{};
            ASSERT_NE(dladdr(entry, &info), 0);
            EXPECT_TRUE(std::filesystem::equivalent(info.dli_fname, path))
                << info.dli_fname << " is not " << path;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Real text

// A text file in a heap block of exactly its size, so that a read past the end of a call's input
// that ends with the file is seen (by AddressSanitizer) even where the input is not copied.
struct corpus {
    std::string name;
    std::unique_ptr<char[]> block;
    size_t size = 0;

    // All of it, or its beginning under memcheck.
    std::string_view text() const
    {
        return {block.get(), work_divisor() == 1 ? size : size / work_divisor() & ~size_t{1}};
    }
};

corpus read_corpus(std::string name, const std::filesystem::path &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path.string());
    const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    corpus c{std::move(name), std::make_unique<char[]>(bytes.size()), bytes.size()};
    std::memcpy(c.block.get(), bytes.data(), bytes.size());
    return c;
}

const std::vector<corpus> &corpora()
{
    static const std::vector<corpus> all = [] {
        std::vector<corpus> v;
        for (const auto &entry : std::filesystem::directory_iterator(SAMPLES_DIR))
            if (entry.path().extension() == ".ucs2be")
                v.push_back(read_corpus(entry.path().filename().string(), entry.path()));
        v.push_back(read_corpus("zh_CN catalogs", ZH_CN_CORPUS));
        return v;
    }();
    return all;
}

// The flag words real text runs under: as opened, transliteration, hex text, and discarding with
// restoration enabled (under which the runs stop in front of anything that may begin hex text).
constexpr int corpus_flags[] = {
    0,
    ICVF_TRANSLIT | ICVF_STOP_NON_ID,
    ICVF_HEX_NON_ID | ICVF_HEX_ILLEGAL,
    ICVF_DROP_NON_ID | ICVF_UNHEX_NON_ID | ICVF_UNHEX_ILLEGAL,
};

// A UCS-2BE stream: characters of two bytes, an illegal one stepped over as one code unit.
void feed_in_chunks(twin &t, std::string_view text, size_t chunk) { feed_in_chunks(t, text, chunk, 2, 2); }

constexpr size_t largest_chunk = 32;

// The part of a text that is fed in chunks of `chunk` bytes: all of a small text; of a large one the
// chunk-th of `largest_chunk` consecutive stretches, so that every chunk size meets real text, the
// sizes together cover all of it, and the test stays quick.
std::string_view stretch_for(std::string_view text, size_t chunk)
{
    if (text.size() < 16 * 1024)
        return text;
    const size_t units = text.size() / 2;
    const size_t first = units * (chunk - 1) / largest_chunk;
    const size_t last = units * chunk / largest_chunk;
    return text.substr(2 * first, chunk == largest_chunk ? std::string_view::npos : 2 * (last - first));
}

class CorpusInPieces : public ::testing::TestWithParam<size_t> {};

TEST_P(CorpusInPieces, SameCallsInBothModules)
{
    const size_t chunk = GetParam();
    twin t(direct_module(), descriptor_module());
    for (const corpus &c : corpora()) {
        for (int flags : corpus_flags) {
            SCOPED_TRACE(c.name + ", flags " + std::to_string(flags));
            ASSERT_TRUE(t.open(flags, true)) << t.failure();
            feed_in_chunks(t, stretch_for(c.text(), chunk), chunk);
            ASSERT_TRUE(t.ok()) << t.failure();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ChunkBytes, CorpusInPieces, ::testing::Range<size_t>(1, largest_chunk + 1),
                         ::testing::PrintToStringParamName());

TEST(CorpusWhole, SameCallsInBothModules)
{
    twin t(direct_module(), descriptor_module());
    for (const corpus &c : corpora()) {
        for (int flags : corpus_flags) {
            SCOPED_TRACE(c.name + ", flags " + std::to_string(flags));
            // One call with room for everything, then the whole text again in rooms that keep running
            // out.
            ASSERT_TRUE(t.open(flags, true)) << t.failure();
            t.convert(c.text(), ample_room(c.text().size()), 1, 3);
            closing_reset(t, reset_form{}, 0, nullptr);
            ASSERT_TRUE(t.open(flags, true)) << t.failure();
            feed_in_chunks(t, c.text(), c.text().size());
            // The one-shot call, whole and with too little room.
            t.iconvstr(c.text(), ample_room(c.text().size()), flags, 0, 0);
            t.iconvstr(c.text(), c.text().size() / 3, flags | ICVF_SUBST_ILLEGAL, 1, 1);
            ASSERT_TRUE(t.ok()) << t.failure();
        }
    }
}

// Hex text and what only looks like its beginning, each placed after ASCII and hanzi whose lengths meet
// every offset of the blocks (16 to 128 bytes) and the window (4096 bytes) that a run under
// restoration is looked ahead for, at the end of the text or before more of it, converted in one call
// and in pieces that cut it anywhere.
TEST(HexTextAtBlockEdges, SameCallsInBothModules)
{
    static constexpr std::string_view hex_texts[] = {
        "IL--41", "NI--E4NI--B8NI--AD", "IL", "NI", "I", "N", "IIL--7F", "NNI--30", "IL-", "NI--4",
    };
    const std::u16string piece = u"\u4E2Dab c\u6587";
    const auto filler = [&](size_t units) {
        std::u16string s;
        while (s.size() < units)
            s += piece;
        s.resize(units);
        return icv_test::ucs2be(s);
    };
    std::vector<size_t> offsets;
    for (size_t n = 0; n <= 70; ++n)
        offsets.push_back(n);
    for (size_t n = 2048 - 40; n <= 2048 + 3; ++n)
        offsets.push_back(n);
    twin t(direct_module(), descriptor_module());
    for (int flags : {int{ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID}, int{ICVF_UNHEX_ILLEGAL},
                      int{ICVF_UNHEX_NON_ID | ICVF_DROP_ILLEGAL}}) {
        for (std::string_view hex : hex_texts) {
            for (size_t offset : offsets) {
                // Nothing after it, one character, half of one, more text.
                for (const std::string &tail : {std::string(), filler(1), filler(1).substr(0, 1), filler(20)}) {
                    SCOPED_TRACE("flags " + std::to_string(flags) + ", \"" + std::string(hex) + "\" after " +
                                 std::to_string(offset) + " units, " + std::to_string(tail.size()) +
                                 " bytes after it");
                    const std::string text = filler(offset) + icv_test::ucs2be(hex) + tail;
                    ASSERT_TRUE(t.open(flags, true)) << t.failure();
                    t.convert(text, ample_room(text.size()), 0, 0);
                    closing_reset(t, reset_form{}, 64, nullptr);
                    if (offset < 50) {
                        for (size_t chunk : {size_t{3}, size_t{34}}) {
                            ASSERT_TRUE(t.open(flags, true)) << t.failure();
                            feed_in_chunks(t, text, chunk);
                        }
                    }
                    ASSERT_TRUE(t.ok()) << t.failure();
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Seeded random conversations

constexpr uint64_t default_seed = 0x11D1FF5EEDull;

class generator : public seeded_choices {
public:
    using seeded_choices::seeded_choices;

    // Any combination of the behaviour flags; half the time without the restoration flags (under which
    // the runs stop at hex text), a third of the time without the discard flags (which hide the
    // others); sometimes with bits that mean nothing, rarely a random word.
    int flag_word()
    {
        static constexpr int bits[] = {ICVF_DROP_NUL,     ICVF_SUBST_ILLEGAL, ICVF_DROP_ILLEGAL,
                                       ICVF_HEX_ILLEGAL,  ICVF_UNHEX_ILLEGAL, ICVF_DROP_NON_ID,
                                       ICVF_HEX_NON_ID,   ICVF_UNHEX_NON_ID,  ICVF_TRANSLIT,
                                       ICVF_STOP_NON_ID};
        if (one_in(64))
            return static_cast<int>(next());
        int flags = 0;
        const size_t chosen = below(1u << std::size(bits));
        for (size_t i = 0; i < std::size(bits); ++i)
            if (chosen & (size_t{1} << i))
                flags |= bits[i];
        if (one_in(2))
            flags &= ~(ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID);
        if (one_in(3))
            flags &= ~(ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID);
        if (one_in(4)) {
            constexpr uint32_t meaningful = 0xFF03;
            flags |= static_cast<int>(static_cast<uint32_t>(next()) & ~meaningful);
        }
        return flags;
    }

    // UCS-2BE text of random tokens; sometimes an odd byte at the end.
    std::string text(size_t max_tokens = 24)
    {
        std::string s;
        for (size_t n = below(max_tokens + 1); n > 0; --n)
            token(s);
        if (one_in(8))
            s += static_cast<char>(below(256));
        return s;
    }

    sequence conversation()
    {
        sequence s;
        s.flags = flag_word();
        s.open_attr = !one_in(4);
        s.text = text();
        for (size_t n = below(13); n > 0; --n)
            s.steps.push_back(next_step(s.text.size()));
        s.final_form = reset_shape();
        s.final_room = pick({size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{64}});
        return s;
    }

    one_shot one_shot_call()
    {
        one_shot c;
        c.text = text();
        const size_t n = c.text.size();
        c.room = pick({size_t{0}, size_t{1}, size_t{2}, size_t{3}, below(24), n / 2, n / 2 + 1, n, n + 1,
                       below(2 * n + 2), ample_room(n)});
        c.flag = flag_word();
        c.in_align = static_cast<uint8_t>(below(16));
        c.out_align = static_cast<uint8_t>(below(16));
        return c;
    }

private:
    static void put(std::string &s, uint32_t unit) { icv_test::put_ucs2be(s, unit); }
    static void put(std::string &s, std::string_view ascii) { s += icv_test::ucs2be(ascii); }

    void ascii_run(std::string &s, size_t length)
    {
        for (size_t i = 0; i < length; ++i) {
            if (one_in(40))
                put(s, pick({0x00u, 0x09u, 0x0Au, 0x1Bu, 0x7Fu}));
            else
                put(s, static_cast<uint32_t>(0x20 + below(0x5F)));
        }
    }

    void token(std::string &s)
    {
        // In GB2312: hanzi, punctuation, full-width forms, Greek, Cyrillic, the private-use character.
        static constexpr uint32_t in_gb2312[] = {0x4E2D, 0x6587, 0x5B57, 0x7B26, 0x8F6C, 0x6362, 0x554A,
                                                 0x9F44, 0x00B7, 0x2014, 0x2026, 0x3000, 0x3001, 0x300A,
                                                 0xFF01, 0xFF21, 0xFF5E, 0x0391, 0x03C9, 0x0410, 0x044F,
                                                 0xE810, 0xFFE5, 0x00A4};
        // Not in GB2312: with a transliteration (traditional hanzi, Latin letters with marks, symbols)
        // and without (Hangul, kana middle dot, a C1 control).
        static constexpr uint32_t lacking[] = {0x570B, 0x8A9E, 0x5011, 0x9F8D, 0x00C5, 0x00E9, 0x00DF, 0x20AC,
                                               0x00A9, 0x00BD, 0xFB01, 0x2460, 0xAC00, 0xD7A3, 0x30FB, 0x0080,
                                               0x00A0, 0x1E9E, 0x2603};
        static constexpr std::string_view hex_texts[] = {
            "IL--D8", "NI--20", "NI--4a", "IL--ff", "NI--e4NI--b8NI--ad", "NI--4G", "NI-", "IL--",
            "NNI--42", "IL--NI--20", "NI--", "IL--0", "NI", "IL--7F", "NI--00", "IL--IL--41",
            "IL", "I", "N", "IIL--7F",
        };
        switch (below(16)) {
        case 0:
        case 1:
        case 2: {
            // Long ASCII runs, often with lengths about a multiple of 16 code units.
            const size_t length =
                one_in(2) ? 16 * (1 + below(4)) + below(3) - 1 : 16 + below(80);
            ascii_run(s, length);
            break;
        }
        case 3:
            ascii_run(s, 1 + below(15));
            break;
        case 4:
        case 5:
            for (size_t n = 1 + below(6); n > 0; --n)
                put(s, pick(in_gb2312));
            break;
        case 6:
            put(s, static_cast<uint32_t>(0x4E00 + below(0x9FA6 - 0x4E00)));
            break;
        case 7:
            put(s, pick(lacking));
            break;
        case 8:
            put(s, 0x0000);
            break;
        case 9:
            put(s, pick({0xFEFFu, 0xFFFEu, 0xFFFFu}));
            break;
        case 10:
            put(s, static_cast<uint32_t>(0xD800 + below(0x800)));
            break;
        case 11:
        case 12:
            put(s, pick(hex_texts));
            break;
        case 13:
            // Restorable hex text in the middle of an ASCII run.
            ascii_run(s, below(20));
            put(s, pick(hex_texts));
            ascii_run(s, 16 + below(20));
            break;
        default:
            put(s, static_cast<uint32_t>(below(0x10000)));
            break;
        }
    }

    // Input offered to a call: part of a code unit, a few, and about 16 code units.
    size_t piece_size()
    {
        return pick({size_t{1}, size_t{2}, size_t{3}, 1 + below(9), 10 + below(31), size_t{32}, size_t{33},
                     34 + below(100)});
    }

    // Room for a call offered `g` bytes: tiny rooms, and rooms that are full exactly at the end of a
    // character when the input is all ASCII (g / 2) or all two-byte characters (g), and one byte off.
    size_t room_for(size_t g)
    {
        return pick({size_t{1}, size_t{2}, size_t{3}, 4 + below(17), size_t{16}, size_t{32}, g / 2, g / 2 + 1,
                     g / 2 - (g >= 2), g, g + 1});
    }

    reset_form reset_shape()
    {
        reset_form f;
        f.null_inbuf = !one_in(3);
        f.output = one_in(4) ? pick({reset_form::no_output, reset_form::null_outbuf}) : reset_form::room;
        return f;
    }

    step next_step(size_t text_size)
    {
        step st;
        const size_t what = below(100);
        if (what < 12) {
            st.kind = step::reset;
            st.form = reset_shape();
            st.room = pick({size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64}, below(20)});
            st.out_align = static_cast<uint8_t>(below(16));
            return st;
        }
        if (what < 27) {
            st.kind = step::control;
            switch (below(8)) {
            case 0:
                st.request = pick({ICVCTL_SET_DISCARD, ICVCTL_SET_TRANSLIT});
                st.value = static_cast<int>(below(3));
                break;
            case 1:
                // The queries, and requests that do not exist.
                st.request = pick({int{ICVCTL_GET_FLAGS}, int{ICVCTL_GET_DISCARD}, int{ICVCTL_GET_TRANSLIT},
                                   int{ICVCTL_GET_INFO}, 0, 8, -1});
                break;
            default:
                st.request = ICVCTL_SET_FLAGS;
                st.value = flag_word();
                break;
            }
            return st;
        }
        st.kind = step::convert;
        st.give = one_in(20) ? 0 : one_in(8) ? text_size : piece_size();
        st.room = one_in(16) ? 0 : one_in(8) ? ample_room(st.give) : room_for(std::min(st.give, text_size));
        st.in_align = static_cast<uint8_t>(below(16));
        st.out_align = static_cast<uint8_t>(below(16));
        st.skip_illegal = !one_in(8);
        return st;
    }

};

// Cases are numbered across the blocks; each case has a seed of its own derived from the base seed
// and its number, so a failure names the one case to look at.
constexpr size_t blocks = 8;
constexpr size_t conversations_per_block = 12'500;
constexpr size_t one_shots_per_block = 6'250;
constexpr size_t cases_per_block = conversations_per_block + one_shots_per_block;

class RandomCases : public ::testing::TestWithParam<size_t> {};

template <typename Case>
void report_difference(twin &t, const Case &c, uint64_t base, size_t index, uint64_t seed)
{
    ADD_FAILURE() << "base seed 0x" << std::hex << base << std::dec << ", case " << index << " of block "
                  << index / cases_per_block << " (seed 0x" << std::hex << seed << std::dec
                  << "; ICV_DIFFERENTIAL_SEED sets the base)\n"
                  << t.failure() << "\n"
                  << describe(c);
}

TEST_P(RandomCases, SameCallsInBothModules)
{
    const uint64_t base = base_seed(default_seed);
    const size_t first = GetParam() * cases_per_block;
    tally counts;
    // Case `index` of the block, made by `make` from the case's generator; false at a difference.
    const auto one_case = [&](size_t index, auto make) {
        const uint64_t seed = case_seed(base, first + index);
        generator g(seed);
        const auto c = make(g);
        twin t(direct_module(), descriptor_module());
        if (run(t, c, &counts))
            return true;
        report_difference(t, c, base, first + index, seed);
        return false;
    };
    for (size_t i = 0; i < conversations_per_block / work_divisor(); ++i)
        if (!one_case(i, [](generator &g) { return g.conversation(); }))
            return;
    for (size_t i = 0; i < one_shots_per_block / work_divisor(); ++i)
        if (!one_case(conversations_per_block + i, [](generator &g) { return g.one_shot_call(); }))
            return;
    // The generator must keep reaching the situations it is there for.
    EXPECT_GT(counts.e2big_full_room, 0u);
    EXPECT_GT(counts.e2big_room_left, 0u);
    EXPECT_GT(counts.eilseq, 0u);
    EXPECT_GT(counts.einval, 0u);
    EXPECT_GT(counts.non_identical, 0u);
    EXPECT_GT(counts.reset_wrote, 0u);
    EXPECT_GT(counts.reset_e2big, 0u);
    EXPECT_GT(counts.oneshot_e2big, 0u);
    EXPECT_GT(counts.oneshot_stopped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Block, RandomCases, ::testing::Range<size_t>(0, blocks),
                         ::testing::PrintToStringParamName());

}  // namespace
