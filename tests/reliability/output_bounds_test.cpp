// No call of any module changes a byte outside the output it reports. Every module converts inputs of
// every length from 0 to 64 bytes, mixing ASCII (also in stretches long enough for the bulk runs),
// hanzi, characters the target lacks (some with a transliteration of several characters, or of none),
// illegal bytes, NUL, hex text and characters cut by the end of the input, under flag words that reach
// every way of writing a character, into every room from 0 to past the complete output. The room lies
// between guard bytes and is filled with a canary pattern, once with the pattern and once with its
// complement, so that whatever a stray store writes differs from one of them: after each conversion
// call, the reset that follows it (which writes held hex text) and each one-shot conversion, every
// byte from the reported end of the output to the end of the guard after the room, and every guard
// byte before it, must be as it was.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hex.h"
#include "loaded_module.h"

namespace {

using icv_test::hex;

// ---------------------------------------------------------------------------------------------------
// Inputs, as pieces of text in the pair's source codeset

// The pieces of each source codeset: what each becomes is in its comment (→ GB2312 unless stated).
const std::vector<std::string> ucs2be_pieces = {
    std::string("\0A\0b\0c", 6),                      // ASCII
    std::string("\0a\0b\0c\0d\0e\0f\0g\0h\0i\0j\0k\0l\0m\0n\0o\0p\0q\0r", 36),  // a block of ASCII
    std::string("\0\0", 2),                           // NUL
    "\x4E\x2D\x65\x87\x5B\x57",                       // 中文字: two bytes each
    "\x4E\x2D\x65\x87\x5B\x57\x7B\x26\x4E\x2D\x65\x87\x5B\x57\x7B\x26",  // a stretch of hanzi
    "\x56\xFD",                                       // 國: lacking, no transliteration
    "\x20\xAC",                                       // €: lacking, transliterated to EUR
    "\x26\x3A",                                       // ☺: lacking, transliterated to 8 characters
    std::string("\0\xAD", 2),                         // soft hyphen: lacking, transliterated to nothing
    std::string("\0\xC5", 2),                         // Å: its transliteration has a lacking character
    "\x32\x80",                                       // ㊀: transliterated to a hanzi
    "\xD8\x00",                                       // a surrogate: illegal
    "\xFF\xFE",                                       // U+FFFE: illegal
    "\xFE\xFF",                                       // a byte-order mark
    std::string("\0N\0I\0-\0-\0E\0\x32", 12),         // hex text NI--E2
    std::string("\0I\0L\0-\0-\0D\0\x38", 12),         // hex text IL--D8
};

const std::vector<std::string> utf8_pieces = {
    "Abc",
    "abcdefghijklmnopqrstuvwxyz0123",                 // a block of ASCII
    std::string("\0", 1),
    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",           // 中文字
    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6\xE4\xB8\xAD\xE6\x96\x87",  // a stretch of hanzi
    "\xC2\xB7\xCE\x91",                               // ·Α: two-byte characters GB2312 has
    "\xE5\x9C\x8B",                                   // 國
    "\xE2\x82\xAC",                                   // €
    "\xE2\x98\xBA",                                   // ☺
    "\xC2\xAD",                                       // soft hyphen
    "\xC3\x85",                                       // Å
    "\xF0\x9F\x98\x80",                               // 😀: four bytes, lacking
    "\xFF",                                           // illegal bytes
    "\xC0\x80",                                       // an overlong NUL
    "\xED\xA0\x80",                                   // a surrogate
    "\xE4\xB8",                                       // a character cut by what follows
    "\xEF\xBB\xBF",                                   // a byte-order mark
    "NI--E2",
    "IL--FF",
};

// → UCS-2BE and UTF-8, which have every character of GB2312.
const std::vector<std::string> gb2312_pieces = {
    "Abc",
    "abcdefghijklmnopqrstuvwxyz0123",
    std::string("\0", 1),
    "\xD6\xD0\xCE\xC4\xD7\xD6",                       // 中文字
    "\xD6\xD0\xCE\xC4\xD7\xD6\xB7\xFB\xD6\xD0\xCE\xC4\xD7\xD6\xB7\xFB",  // a stretch of hanzi
    "\xA1\xA4\xA6\xA1",                               // ·Α: two bytes of UTF-8 each
    "\x80",                                           // illegal bytes
    "\xFF",
    "\xA1\x41",                                       // a lead byte before ASCII
    "\xAA\xA1",                                       // an empty cell
    "NI--E2",
    "IL--80",
};

struct pair_case {
    const char *binding;
    const std::vector<std::string> *pieces;
    bool to_gb2312;
};

const pair_case pairs[] = {
    {"UCS-2BE%GB2312", &ucs2be_pieces, true},
    {"UTF-8%GB2312", &utf8_pieces, true},
    {"GB2312%UCS-2BE", &gb2312_pieces, false},
    {"GB2312%UTF-8", &gb2312_pieces, false},
};

// Inputs of every length from 0 to 64 bytes: random pieces joined and cut at the length, so that the
// last character is often cut too. One input of each length is a single piece repeated, which keeps
// the bulk runs going to the end.
std::vector<std::string> inputs(const std::vector<std::string> &pieces)
{
    constexpr size_t per_length = 4;
    uint64_t seed = 0x9E3779B97F4A7C15u;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<size_t>(seed >> 33);
    };
    std::vector<std::string> all;
    for (size_t length = 0; length <= 64; ++length) {
        for (size_t k = 0; k < per_length; ++k) {
            std::string text;
            const size_t same = k == 0 ? next() % pieces.size() : SIZE_MAX;
            while (text.size() < length)
                text += pieces[same != SIZE_MAX ? same : next() % pieces.size()];
            text.resize(length);
            all.push_back(text);
        }
    }
    return all;
}

// ---------------------------------------------------------------------------------------------------
// Rooms between guards

class guarded_room {
public:
    static constexpr size_t guard = 16;

    // A room of `size` bytes filled with the canary pattern, or its complement when `inverted`.
    char *prepare(size_t size, bool inverted)
    {
        size_ = size;
        inverted_ = inverted;
        block_.resize(guard + size + guard);
        for (size_t i = 0; i < block_.size(); ++i)
            block_[i] = expected(i);
        return block_.data() + guard;
    }

    // The offset from the start of the room of the first byte outside [start, end) that changed, or
    // SIZE_MAX (also for an end outside the room, which the caller reports apart).
    ptrdiff_t changed_outside(const char *end) const
    {
        const char *const start = block_.data() + guard;
        for (size_t i = 0; i < guard; ++i)
            if (block_[i] != expected(i))
                return static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(guard);
        if (end < start || end > start + size_)
            end = start;
        for (size_t i = static_cast<size_t>(end - block_.data()); i < block_.size(); ++i)
            if (block_[i] != expected(i))
                return static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(guard);
        return no_change;
    }

    static constexpr ptrdiff_t no_change = PTRDIFF_MAX;

private:
    char expected(size_t i) const
    {
        const auto b = static_cast<unsigned char>(0x5A ^ (i * 0x3D));
        return static_cast<char>(inverted_ ? ~b : b);
    }

    std::vector<char> block_;
    size_t size_ = 0;
    bool inverted_ = false;
};

// ---------------------------------------------------------------------------------------------------
// The test

struct flag_word {
    const char *name;
    int flags;
};

constexpr flag_word flag_words[] = {
    {"default", 0},
    {"discard", ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID},
    {"discard-non-id", ICVF_DROP_NON_ID},
    {"subst", ICVF_SUBST_ILLEGAL},
    {"hex", ICVF_HEX_ILLEGAL | ICVF_HEX_NON_ID},
    {"unhex", ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID},
    {"hex-unhex", ICVF_HEX_ILLEGAL | ICVF_HEX_NON_ID | ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID},
    {"translit", ICVF_TRANSLIT | ICVF_SUBST_ILLEGAL},
    {"translit-hex", ICVF_TRANSLIT | ICVF_HEX_ILLEGAL | ICVF_UNHEX_NON_ID},
};

class output_bounds : public testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite()
    {
        // Loaded here first, so that the converters' opens find it without loading it again each time.
        translit_fixture = dlopen(ICV_TRANSLIT_FIXTURE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(translit_fixture, nullptr) << dlerror();
    }
    static void TearDownTestSuite()
    {
        if (translit_fixture)
            dlclose(translit_fixture);
        translit_fixture = nullptr;
    }

    static const loaded_module &module(const pair_case &pair)
    {
        return loaded_module::shared(std::string(ICV_RELIABILITY_MODULE_DIR) + "/" + pair.binding + ".so");
    }

    static void *translit_fixture;
};

void *output_bounds::translit_fixture = nullptr;

// What one conversion call wrote, with room to spare.
std::string complete_output(const loaded_module &m, int flags, const std::string &in)
{
    std::vector<char> out(16 * in.size() + 64);
    void *cd = m.open_attr(flags, nullptr);
    const char *ip = in.data();
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    m.iconv(cd, &ip, &il, &op, &ol);
    m.close(cd);
    return std::string(out.data(), static_cast<size_t>(op - out.data()));
}

TEST_P(output_bounds, no_byte_changes_outside_the_reported_output)
{
    const pair_case &pair = pairs[GetParam() / std::size(flag_words)];
    const flag_word &fw = flag_words[GetParam() % std::size(flag_words)];
    const loaded_module &m = module(pair);
    SCOPED_TRACE(std::string(pair.binding) + ", flags " + fw.name);
    if (pair.to_gb2312 && (fw.flags & ICVF_TRANSLIT)) {
        // The transliteration fixture is what the converter uses: € becomes EUR.
        const std::string euro = pair.pieces == &ucs2be_pieces ? "\x20\xAC" : "\xE2\x82\xAC";
        ASSERT_EQ(complete_output(m, fw.flags, euro), "EUR");
    }
    // The one-shot conversion takes only these flags.
    const bool one_shot = (fw.flags & ~ICVF_SUBST_ILLEGAL) == 0;

    guarded_room room;
    size_t calls = 0;
    const auto check = [&](const char *what, const std::string &in, size_t size, const char *start,
                           const char *end, size_t left) {
        ++calls;
        const ptrdiff_t changed = room.changed_outside(end);
        if (end >= start && end <= start + size && static_cast<size_t>(end - start) + left == size &&
            changed == guarded_room::no_change) [[likely]]
            return true;
        ADD_FAILURE() << what << " of [" << hex(in) << "] into a room of " << size
                      << ": output reported up to " << (end - start) << " with " << left
                      << " left; changed byte at offset " << changed;
        return false;
    };

    for (const std::string &in : inputs(*pair.pieces)) {
        // Past the complete output by more than the hex text that a reset may still write.
        const size_t enough = complete_output(m, fw.flags, in).size() + 16;
        for (size_t size = 0; size <= enough; ++size) {
            for (const bool inverted : {false, true}) {
                void *cd = m.open_attr(fw.flags, nullptr);
                ASSERT_NE(cd, ICV_OPEN_FAILED);
                const char *ip = in.data();
                size_t il = in.size();
                char *const start = room.prepare(size, inverted);
                char *op = start;
                size_t ol = size;
                m.iconv(cd, &ip, &il, &op, &ol);
                bool ok = check("conversion", in, size, start, op, ol);

                // The reset after it writes the hex text a restoration still holds.
                char *const reset_start = room.prepare(size, inverted);
                op = reset_start;
                ol = size;
                m.iconv(cd, nullptr, nullptr, &op, &ol);
                ok = check("reset after the conversion", in, size, reset_start, op, ol) && ok;
                m.close(cd);

                if (one_shot) {
                    for (const int flag : {fw.flags, fw.flags | ICVF_DROP_NUL}) {
                        char *const str_start = room.prepare(size, inverted);
                        size_t sl = in.size();
                        size_t dl = size;
                        m.iconvstr(in.data(), &sl, str_start, &dl, flag);
                        const char *const str_end = str_start + (size - dl);
                        ok = check("one-shot conversion", in, size, str_start, str_end, dl) && ok;
                    }
                }
                if (!ok)
                    return;
            }
        }
    }
    RecordProperty("calls", static_cast<int>(calls));
}

std::string case_name(const testing::TestParamInfo<size_t> &info)
{
    std::string name = std::string(pairs[info.param / std::size(flag_words)].binding) + "_" +
                       flag_words[info.param % std::size(flag_words)].name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Modules, output_bounds,
                         testing::Range(size_t{0}, std::size(pairs) * std::size(flag_words)), case_name);

}  // namespace
