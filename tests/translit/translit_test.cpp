// The transliteration module cjkv_translit, called the way the engine calls it and through a module
// whose engine loads it from the build tree.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "translit_support.h"

namespace {

using translit_fn = int (*)(uint32_t *, size_t *, const uint32_t *, size_t);

// Far above U+10FFFF, so no real character in an answer can be mistaken for a slot that was never
// written.
constexpr uint32_t UNTOUCHED = 0xDEADBEEF;

// The order of the members matters: they are initialised as declared, and fn needs handle. If the
// load or the symbol lookup fails, fn stays null, and the fixture below turns that into a test
// failure. The library stays loaded as long as the object lives, which keeps fn callable.
struct translit_module {
    void *handle = dlopen(TRANSLIT_MODULE, RTLD_LAZY);
    translit_fn fn = handle ? reinterpret_cast<translit_fn>(dlsym(handle, "transliterate")) : nullptr;
    ~translit_module()
    {
        if (handle)
            dlclose(handle);
    }
};

// One call with a result area larger than the engine's, so that writes past its 8 values show.
struct answer {
    int rc;
    size_t len;
    std::array<uint32_t, 12> area;
};

answer ask(translit_fn fn, uint32_t c, size_t ucs4_len = sizeof(uint32_t))
{
    // A length the module sets is a multiple of 4, which 12345 is not, so finding it afterwards
    // proves that the call left the length alone.
    answer a{0, 12345, {}};
    a.area.fill(UNTOUCHED);
    a.rc = fn(a.area.data(), &a.len, &c, ucs4_len);
    return a;
}

class TranslitCall : public ::testing::Test {
protected:
    translit_module mod;
    // A fatal failure in SetUp makes the framework skip the test body, so no test calls through a
    // null fn.
    void SetUp() override { ASSERT_NE(mod.fn, nullptr) << TRANSLIT_MODULE << ": " << dlerror(); }
};

TEST_F(TranslitCall, AnswersInBytesAndWritesOnlyItsResult)
{
    struct row {
        uint32_t c;
        std::u32string want;
    } rows[] = {
        {0x570B, U"\u56FD"},                // 國 -> 国
        {0x20AC, U"EUR"},                   // €
        {0x3231, U"(\u682A)"},              // ㈱ -> (株)
        {0x222D, U"\u222B\u222B\u222B"},    // ∭ -> ∫∫∫
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << r.c);
        const answer a = ask(mod.fn, r.c);
        ASSERT_NE(a.rc, 0);
        // The length is in bytes: "EUR" is 3 values, so 12. This has to be fatal, because the
        // comparison below reads that many slots.
        ASSERT_EQ(a.len, r.want.size() * 4);
        EXPECT_EQ(std::u32string(a.area.begin(), a.area.begin() + r.want.size()), r.want);
        for (size_t i = r.want.size(); i < a.area.size(); ++i)
            EXPECT_EQ(a.area[i], UNTOUCHED) << "slot " << i;
    }
}

TEST_F(TranslitCall, DeclinesWithoutTouchingItsArguments)
{
    // The last two rows use 國, which does have an entry, so only the wrong length can be the
    // reason for declining.
    struct row {
        const char *what;
        uint32_t c;
        size_t ucs4_len;
    } rows[] = {
        {"ASCII", 'A', 4},
        {"GB2312 ideograph 国", 0x56FD, 4},
        {"GB2312 circled digit ①", 0x2460, 4},
        {"GB2312 pinyin letter ü", 0x00FC, 4},
        {"Hangul syllable 한", 0xD55C, 4},
        {"beyond the BMP", 0x2F800, 4},
        {"beyond Unicode", 0xFFFFFFFF, 4},
        {"a length of 0", 0x570B, 0},
        {"a length of 8", 0x570B, 8},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const answer a = ask(mod.fn, r.c, r.ucs4_len);
        EXPECT_EQ(a.rc, 0);
        EXPECT_EQ(a.len, 12345u);
        EXPECT_EQ(a.area[0], UNTOUCHED);
    }
}

// Every answer for every BMP character, checked against the GB2312 codeset the engine really uses:
// a character that GB2312 writes identically has no entry, and every answer is written whole,
// identically, with no "?" in it. Reports the first few offenders of each kind.
TEST_F(TranslitCall, EveryAnswerIsGb2312AndNoGb2312CharacterHasOne)
{
    loaded_module gb(TRANSLIT_TEST_MODULE);
    int entries = 0;
    int faults = 0;
    // One character can add two faults, so the scan may end with 11 rather than 10.
    for (uint32_t c = 0x80; c <= 0xFFFF && faults < 10; ++c) {
        // Surrogate halves are not characters on their own, and the last two code points are
        // noncharacters.
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
            continue;
        const answer a = ask(mod.fn, c);
        if (a.rc == 0)
            continue;
        ++entries;
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c);
        // Flags of 0 leave transliteration off, so the result shows what the codeset itself can
        // write.
        const conversion self = convert(gb, ucs2be(std::u16string(1, static_cast<char16_t>(c))), 0);
        // Both parts are needed: an unwritable character comes out as "?" and counts its 2 input
        // bytes as converted non-identically.
        if (self.result != 2 || self.bytes != "?") {
            ADD_FAILURE() << "GB2312 has this character, yet it has an entry";
            ++faults;
        }
        std::u16string text;
        for (size_t i = 0; i < a.len / 4; ++i)
            text.push_back(static_cast<char16_t>(a.area[i]));
        const conversion written = convert(gb, ucs2be(text), 0);
        // 32 bytes are the 8 values of the engine's result area. A result of 0 means that no
        // character of the answer was replaced on the way.
        if (a.len > 32 || a.len % 4 != 0 || written.result != 0 || written.bytes.find('?') != std::string::npos) {
            ADD_FAILURE() << "answer of " << a.len << " bytes is not all GB2312: " << written.bytes;
            ++faults;
        }
    }
    EXPECT_EQ(faults, 0);
    // Without a lower bound, a module that declined everything would pass, since the loop would
    // find no faults.
    EXPECT_GT(entries, 4000);
    std::printf("cjkv_translit: %d BMP characters have an entry\n", entries);
}

// Through the real loading path: a UCS-2BE%GB2312 module whose engine loads cjkv_translit from the
// build tree, opened with ICVF_TRANSLIT.
class TranslitModule : public ::testing::Test {
protected:
    loaded_module m{TRANSLIT_TEST_MODULE};
};

TEST_F(TranslitModule, SpotChecks)
{
    struct row {
        const char *what;
        std::u16string in;
        std::string out;  // UTF-8 of the GB2312 written
        // Counts input, not output: € becomes three letters but counts 2, and the sentence counts
        // 6 for its three changed characters 體, 說 and 書.
        size_t result;    // input bytes converted non-identically
    } rows[] = {
        {"traditional ideograph", u"國", "国", 2},
        {"traditional ideograph", u"體", "体", 2},
        {"traditional ideograph", u"說", "说", 2},
        {"half-width katakana", u"\uFF71", "ア", 2},
        {"GB2312 has the circled digit", u"①", "①", 0},
        {"GB2312 has the pinyin letters", u"üǘ", "üǘ", 0},
        {"Latin letter with a mark", u"ñ", "n", 2},
        {"Latin ligature letter", u"ß", "ss", 2},
        {"hand-checked symbol", u"€", "EUR", 2},
        {"compatibility decomposition", u"™", "TM", 2},
        {"compatibility ligature", u"\uFB01", "fi", 2},
        {"decomposition of a fraction, slash from Latin-ASCII", u"½", "1/2", 2},
        {"parenthesised ideograph", u"㈱", "(株)", 2},
        {"compatibility ideograph, then simplified", u"\uF900", "岂", 2},
        {"no entry: Hangul", u"한", "?", 2},
        {"no entry: Thai", u"ก", "?", 2},
        {"a sentence", u"繁體中文，說明書", "繁体中文，说明书", 6},
        {"the input's own question mark", u"a?國?", "a?国?", 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // A failed open throws, which ends the test as a failure instead of moving on to the next
        // row.
        const conversion c = convert(m, ucs2be(r.in), ICVF_TRANSLIT);
        EXPECT_EQ(c.result, r.result);
        EXPECT_EQ(gb2312_as_utf8(c.bytes), r.out);
    }
}

TEST_F(TranslitModule, OnlyWithTheFlag)
{
    void *cd = m.open_attr(0, nullptr);
    ASSERT_NE(cd, ICV_OPEN_FAILED);
    EXPECT_EQ(gb2312_as_utf8(convert_with(m, cd, ucs2be(u"國€")).bytes), "??");
    int on = 1;
    // Switches the converter that is already open, so the same input on the same descriptor must
    // now give a different output.
    ASSERT_EQ(m.iconvctl(cd, ICVCTL_SET_TRANSLIT, &on), 0);
    EXPECT_EQ(gb2312_as_utf8(convert_with(m, cd, ucs2be(u"國€")).bytes), "国EUR");
    // This descriptor was opened directly rather than through convert, so nothing else closes it.
    m.close(cd);
}

}  // namespace
