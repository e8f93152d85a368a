// Transliteration through the real loading path: engines built to load a fixture transliteration
// module, a module without the function, or a file that does not exist.
#include <dlfcn.h>

#include "behaviour_support.h"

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
