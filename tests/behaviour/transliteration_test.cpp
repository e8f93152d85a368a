// Transliteration through the real loading path: engines built to load a fixture transliteration
// module, a module without the function, or a file that does not exist.
#include <dlfcn.h>

#include "behaviour_support.h"
#include "utf16.h"
#include "utf8.h"

namespace {

using namespace behaviour;

const loaded_module &translit_module() { return loaded_module::shared(TRANSLIT_MODULE_PATH); }

// The fixture's call counter. The fixture is loaded here as well; the converters' dlopen of the same
// file gets this same object.
struct fixture_counter {
    int (*calls)();
    void (*clear)();
};

const fixture_counter &fixture()
{
    static const fixture_counter counter = [] {
        void *handle = dlopen(FIXTURE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(std::string("fixture: ") + dlerror());
        const auto calls = reinterpret_cast<int (*)()>(dlsym(handle, "icv_test_translit_calls"));
        const auto clear = reinterpret_cast<void (*)()>(dlsym(handle, "icv_test_translit_clear_calls"));
        if (!calls || !clear)
            throw std::runtime_error("fixture without its call counter");
        return fixture_counter{calls, clear};
    }();
    return counter;
}

constexpr int translit = ICVF_TRANSLIT;

struct translit_case {
    call_case call;
    int calls;  // expected calls of the transliteration function
};

void check_translit_calls(const std::vector<translit_case> &cases)
{
    for (const translit_case &c : cases) {
        SCOPED_TRACE(c.call.what);
        fixture().clear();
        check_calls(translit_module(), {c.call});
        EXPECT_EQ(fixture().calls(), c.calls) << "calls of transliterate";
    }
}

// The fixture's answers: U+20AC "EUR"; U+00C5 "A" U+030A; U+3280 U+4E00; U+263A "(smile!)", eight
// values; U+00AD nothing; U+2122 declined; U+00A9 reports 36 bytes; U+00DF reports 6 bytes.
TEST(Transliteration, AnswersOfTheModule)
{
    check_translit_calls({
        {{"multi-character result", translit, ucs2be(u"\u20AC"), 64, "EUR", 2, 0, 2}, 1},
        {{"between ordinary characters", translit, ucs2be(u"A\u20ACB"), 64, "AEURB", 2, 0, 6}, 1},
        {{"each character counted", translit, ucs2be(u"\u20AC\u20AC"), 64, "EUREUR", 4, 0, 4}, 2},
        {{"result is a hanzi", translit, ucs2be(u"\u3280"), 64, "\xD2\xBB", 2, 0, 2}, 1},
        {{"result of the full 32 bytes", translit, ucs2be(u"\u263A"), 64, "(smile!)", 2, 0, 2}, 1},
        {{"result GB2312 cannot fully write", translit, ucs2be(u"\u00C5"), 64, "?", 2, 0, 2}, 1},
        {{"empty result writes nothing", translit, ucs2be(u"x\u00ADy"), 64, "xy", 2, 0, 6}, 1},
        {{"empty results with one byte of room", translit, ucs2be(u"\u00AD\u00ADx"), 1, "x", 4, 0, 6}, 2},
        {{"declined", translit, ucs2be(u"\u2122"), 64, "?", 2, 0, 2}, 1},
        {{"reported length above 32 bytes", translit, ucs2be(u"\u00A9"), 64, "?", 2, 0, 2}, 1},
        {{"reported length not a multiple of 4", translit, ucs2be(u"\u00DF"), 64, "?", 2, 0, 2}, 1},
        {{"representable characters are not offered", translit, ucs2be(u"A\u4E2D"), 64, "A\xD6\xD0", 0, 0, 4}, 0},
        {{"illegal characters are not offered", translit, ucs2be({0xD800}), 64, "", failed, EILSEQ, 0}, 0},
        {{"result does not fit", translit, ucs2be(u"A\u20AC"), 3, "A", failed, E2BIG, 2}, 1},
        {{"empty result with the room used up", translit, ucs2be(u"x\u00AD"), 1, "x", failed, E2BIG, 2}, 0},
    });
}

// Drop, then hex, then transliteration: the module is not even asked when an earlier flag decides.
TEST(Transliteration, PrecedenceAmongNonIdenticalFlags)
{
    constexpr int drop = ICVF_DROP_NON_ID;
    constexpr int hex_ni = ICVF_HEX_NON_ID;
    const std::string euro = ucs2be(u"\u20AC");
    check_translit_calls({
        {{"no flag", 0, euro, 64, "?", 2, 0, 2}, 0},
        {{"translit", translit, euro, 64, "EUR", 2, 0, 2}, 1},
        {{"hex + translit", hex_ni | translit, euro, 64, "NI--20NI--AC", 2, 0, 2}, 0},
        {{"drop + translit", drop | translit, euro, 64, "", 2, 0, 2}, 0},
        {{"drop + hex + translit", drop | hex_ni | translit, euro, 64, "", 2, 0, 2}, 0},
        {{"translit + stop", translit | ICVF_STOP_NON_ID, euro, 64, "EUR", 2, 0, 2}, 1},
        {{"stop after a declined translit", translit | ICVF_STOP_NON_ID, ucs2be(u"x\u2122"), 64, "x", failed, EILSEQ, 2}, 1},
        {{"stop after a result GB2312 cannot write", translit | ICVF_STOP_NON_ID, ucs2be(u"\u00C5"), 64, "", failed, EILSEQ, 0}, 1},
    });
}

// GBK as the target, from both sources: the run hands each character GBK lacks to the cycle, which asks
// the module; a character GBK has (U+20AC, its byte 0x80) is never offered.
TEST(Transliteration, TowardsGBK)
{
    struct gbk_case {
        const char *what;
        int flags;
        std::u16string in;
        std::string out;
        std::u16string lacking;   // the characters counted in the result
        std::u16string consumed;  // the input consumed when the call fails
        int calls;
    };
    const std::u16string long_text = std::u16string(40, u'\u570B') + u"\u3280" + std::u16string(40, u'\u4E2D');
    std::string long_out;
    for (int i = 0; i < 40; ++i)
        long_out += "\x87\xF8";
    long_out += "\xD2\xBB";
    for (int i = 0; i < 40; ++i)
        long_out += "\xD6\xD0";
    const gbk_case cases[] = {
        {"U+20AC is GBK's", translit, u"\u20AC", "\x80", u"", u"", 0},
        {"result is a hanzi", translit, u"\u3280", "\xD2\xBB", u"\u3280", u"", 1},
        {"between characters only GBK has", translit, u"\u570B\u263A\u570B", "\x87\xF8(smile!)\x87\xF8", u"\u263A", u"", 1},
        {"inside a long text", translit, long_text, long_out, u"\u3280", u"", 1},
        {"result GBK cannot fully write", translit, u"\u00C5", "?", u"\u00C5", u"", 1},
        {"declined", translit, u"\u2122", "?", u"\u2122", u"", 1},
        {"stop after a declined translit", translit | ICVF_STOP_NON_ID, u"x\u2122", "x", u"", u"x", 1},
    };
    // The text in each source codeset.
    const auto as_utf8 = [](std::u16string_view text) {
        std::string s;
        for (const char16_t u : text)
            icv_test::append_utf8(s, u);
        return s;
    };
    const auto as_ucs2be = [](std::u16string_view text) { return ucs2be(text); };
    const std::pair<const char *, std::string (*)(std::u16string_view)> modules[] = {
        {TRANSLIT_UCS2BE_GBK_MODULE_PATH, as_ucs2be},
        {TRANSLIT_UTF8_GBK_MODULE_PATH, as_utf8},
    };
    for (const auto &[path, encode] : modules) {
        SCOPED_TRACE(path);
        const loaded_module &m = loaded_module::shared(path);
        for (const gbk_case &c : cases) {
            SCOPED_TRACE(c.what);
            fixture().clear();
            const bool fails = !c.consumed.empty();
            check_calls(m, {{c.what, c.flags, encode(c.in), 256, c.out, fails ? failed : encode(c.lacking).size(),
                             EILSEQ, fails ? encode(c.consumed).size() : encode(c.in).size()}});
            EXPECT_EQ(fixture().calls(), c.calls) << "calls of transliterate";
        }
    }
}

// UTF-16 sources with the transliteration module this build makes: a character is offered as its
// scalar value, whatever the byte order; a supplementary character the target lacks, for which the
// module has nothing, becomes "?" (is omitted, stops the call) as one character of four bytes; a lone
// surrogate is illegal and never offered.
TEST(Transliteration, Utf16SourcesWithTheBuildsModule)
{
#if !defined(CJKV_UTF_16LE_GB2312_MODULE_PATH)
    GTEST_SKIP() << "this build makes no transliteration module";
#else
    using icv_test::byte_order;
    struct source {
        const char *name;
        const char *path;
        byte_order order;
        std::string mark;
    };
    const source gb2312_sources[] = {
        {"UTF-16LE", CJKV_UTF_16LE_GB2312_MODULE_PATH, byte_order::little, ""},
        {"UTF-16BE", CJKV_UTF_16BE_GB2312_MODULE_PATH, byte_order::big, ""},
        {"UTF-16 after FF FE", CJKV_UTF_16_GB2312_MODULE_PATH, byte_order::little, "\xFF\xFE"},
        {"UTF-16 without a mark", CJKV_UTF_16_GB2312_MODULE_PATH, byte_order::big, ""},
    };
    struct row {
        const char *what;
        int flags;
        std::u16string in;
        std::string out;
        size_t ret;
        int err;
        size_t in_used;  // bytes of the units, the mark not counted
    };
    constexpr int stop = ICVF_STOP_NON_ID;
    constexpr int drop = ICVF_DROP_NON_ID;
    const std::vector<row> gb2312_rows = {
        {"traditional to simplified", translit, u"\u570B\u4E2D", "\xB9\xFA\xD6\xD0", 2, 0, 4},
        {"several characters for one", translit, u"A\u20AC", "AEUR", 2, 0, 4},
        {"a supplementary character without one", translit, u"\xD840\xDC00" u"x", "?x", 4, 0, 6},
        {"... stops the call", translit | stop, u"x\xD840\xDC00", "x", failed, EILSEQ, 2},
        {"discarding comes first, for it and for 國", translit | drop, u"x\xD840\xDC00\u570B", "x", 6, 0, 8},
        {"U+FFFE, a character without one", translit, u"A\uFFFE", "A?", 2, 0, 4},
        {"a lone surrogate is not offered", translit, u"\u570B\xDC00\u570B", "\xB9\xFA", failed, EILSEQ, 2},
        {"a lone surrogate replaced", translit | ICVF_SUBST_ILLEGAL, u"\u570B\xDC00\u570B", "\xB9\xFA?\xB9\xFA", 4, 0, 6},
    };
    const auto check = [](const source &src, const std::vector<row> &rows) {
        SCOPED_TRACE(src.name);
        std::vector<call_case> calls;
        for (const row &r : rows)
            calls.push_back({r.what, r.flags, src.mark + icv_test::utf16_units(r.in, src.order), 64, r.out, r.ret, r.err,
                             src.mark.size() + r.in_used});
        check_calls(loaded_module::shared(src.path), calls);
    };
    for (const source &src : gb2312_sources)
        check(src, gb2312_rows);
    // Towards GBK, which has 國 and U+20AC: only what it lacks is offered.
    check({"UTF-16LE to GBK", CJKV_UTF_16LE_GBK_MODULE_PATH, byte_order::little, ""}, {
        {"GBK's own characters", translit, u"\u570B\u20AC", "\x87\xF8\x80", 0, 0, 4},
        {"a letter with a mark GBK lacks", translit, u"\u00C5", "A", 2, 0, 2},
        {"a supplementary character GBK lacks", translit, u"\xD840\xDC00", "?", 4, 0, 4},
    });
#endif
}

TEST(Transliteration, SwitchedBetweenCalls)
{
    converter cd(translit_module(), 0);
    const std::string euro = ucs2be(u"\u20AC");
    int on = -1, off = 0;
    expect_outcome(cd.convert(euro, 64), "?", 2, 0, 2);
    ASSERT_EQ(translit_module().iconvctl(cd.state(), ICVCTL_SET_TRANSLIT, &on), 0);
    expect_outcome(cd.convert(euro, 64), "EUR", 2, 0, 2);
    ASSERT_EQ(translit_module().iconvctl(cd.state(), ICVCTL_SET_TRANSLIT, &off), 0);
    expect_outcome(cd.convert(euro, 64), "?", 2, 0, 2);
}

// Without a usable module, transliteration is as if it had never been asked for.
TEST(Transliteration, UnavailableModuleGivesTheDefault)
{
    const char *const paths[] = {NO_MODULE_MODULE_PATH, NO_SYMBOL_MODULE_PATH};
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        const loaded_module m(path);
        check_calls(m, {
            {"translit", translit, ucs2be(u"\u20AC\u00C5x"), 64, "??x", 4, 0, 6},
            {"translit + hex", translit | ICVF_HEX_NON_ID, ucs2be(u"\u20AC"), 64, "NI--20NI--AC", 2, 0, 2},
        });
    }
}

}  // namespace
