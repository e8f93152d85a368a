// What the pairs towards GBK and GB 18030 do that the GB2312 pairs never meet: characters whose output is
// longer than their input (GB 18030's four-byte codes, from two UTF-8 bytes or one UCS-2 unit), and
// GBK's one-byte U+20AC. Every text is converted with every room from one byte to enough, so that the
// room runs out at each character, inside the bulk runs (texts longer than their blocks) and in the
// cycle: the call must write exactly the whole characters that fit and fail with E2BIG in front of the
// first that does not, writing nothing of it.
#include <numeric>

#include "behaviour_support.h"
#include "utf8.h"

namespace {

using namespace behaviour;

// One character: its code point and the bytes the target writes for it.
struct character {
    uint32_t u;
    std::string out;
};

const character A{'A', "A"}, zhong{0x4E2D, "\xD6\xD0"}, wen{0x6587, "\xCE\xC4"};
// Four-byte GB 18030 codes: of two UTF-8 bytes, of three, of four (U+10000 and beyond).
const character u0080{0x0080, "\x81\x30\x81\x30"}, u00c0{0x00C0, "\x81\x30\x86\x38"},
    u00c1{0x00C1, "\x81\x30\x86\x39"}, u9fa6{0x9FA6, "\x82\x35\x8F\x33"}, ufffd{0xFFFD, "\x84\x31\xA4\x37"},
    u10000{0x10000, "\x90\x30\x81\x30"}, u20000{0x20000, "\x95\x32\x82\x36"}, u1f600{0x1F600, "\x94\x39\xFC\x36"},
    u10ffff{0x10FFFF, "\xE3\x32\x9A\x35"};
// GBK: U+20AC is the one byte 0x80; a character GBK has and GB2312 lacks.
const character euro{0x20AC, "\x80"}, guo{0x570B, "\x87\xF8"};

enum class source { utf8, ucs2be };

std::string encode(source from, uint32_t u)
{
    std::string s;
    if (from == source::utf8)
        icv_test::append_utf8(s, u);
    else
        icv_test::put_ucs2be(s, u);
    return s;
}

// `times` copies of `chars`.
std::vector<character> repeated(std::initializer_list<character> chars, size_t times)
{
    std::vector<character> text;
    for (size_t i = 0; i < times; ++i)
        text.insert(text.end(), chars);
    return text;
}

// Converts the text with every room from 1 byte to one more than its output needs.
void check_every_room(const loaded_module &m, source from, const std::vector<character> &text)
{
    std::string in;
    for (const character &c : text)
        in += encode(from, c.u);
    const size_t total = std::accumulate(text.begin(), text.end(), size_t{0},
                                         [](size_t n, const character &c) { return n + c.out.size(); });
    for (size_t room = 1; room <= total + 1; ++room) {
        std::string out;
        size_t used = 0;
        size_t whole = 0;
        while (whole < text.size() && out.size() + text[whole].out.size() <= room) {
            out += text[whole].out;
            used += encode(from, text[whole].u).size();
            ++whole;
        }
        SCOPED_TRACE(::testing::Message() << "room " << room << " of " << total);
        converter cd(m, 0);
        expect_outcome(cd.convert(in, room), out, whole == text.size() ? 0 : failed, E2BIG, used);
        if (::testing::Test::HasFailure())
            return;
    }
}

struct room_case {
    const char *what;
    std::vector<character> text;
};

void check_rooms(const char *module_path, source from, const std::vector<room_case> &cases)
{
    const loaded_module &m = loaded_module::shared(module_path);
    for (const room_case &c : cases) {
        SCOPED_TRACE(c.what);
        check_every_room(m, from, c.text);
    }
}

// The texts of both sources; supplementary characters only from UTF-8.
std::vector<room_case> gb18030_texts(source from)
{
    std::vector<room_case> cases = {
        {"one four-byte code between ASCII", {A, u0080, A}},
        {"four-byte codes alone", {u00c0, u00c1, u9fa6, ufffd}},
        // Longer than the runs' blocks: the room runs out inside a run, after four-byte codes that
        // took more room than their input.
        {"four-byte codes in a row", repeated({u00c0, u00c1, u0080}, 12)},
        {"four-byte codes among hanzi and ASCII", repeated({zhong, u00c0, A, wen, u9fa6, A, A}, 8)},
        {"hanzi after a block of ASCII, then four-byte codes", [] {
             std::vector<character> t = repeated({A}, 40);
             const std::vector<character> rest = repeated({zhong, wen, u00c1, ufffd}, 6);
             t.insert(t.end(), rest.begin(), rest.end());
             return t;
         }()},
    };
    if (from == source::utf8) {
        cases.push_back({"supplementary characters", {u10000, u20000, u1f600, u10ffff}});
        cases.push_back({"supplementary characters among the others", repeated({A, u20000, zhong, u00c0, u1f600}, 8)});
    }
    return cases;
}

TEST(GB18030Target, FourByteCodesFitWholeOrNotAtAll)
{
    {
        SCOPED_TRACE("UTF-8 -> GB18030");
        check_rooms(UTF8_GB18030_MODULE_PATH, source::utf8, gb18030_texts(source::utf8));
    }
    {
        SCOPED_TRACE("UCS-2BE -> GB18030");
        check_rooms(UCS2BE_GB18030_MODULE_PATH, source::ucs2be, gb18030_texts(source::ucs2be));
    }
}

std::vector<room_case> gbk_texts()
{
    return {
        {"the euro alone", {euro}},
        {"the euro between hanzi", {zhong, euro, wen}},
        {"the euro in a long text", repeated({zhong, euro, guo, A, euro, euro, wen}, 8)},
    };
}

TEST(GBKTarget, TheEuroIsTheOneByte80)
{
    {
        SCOPED_TRACE("UTF-8 -> GBK");
        check_rooms(UTF8_GBK_MODULE_PATH, source::utf8, gbk_texts());
    }
    {
        SCOPED_TRACE("UCS-2BE -> GBK");
        check_rooms(UCS2BE_GBK_MODULE_PATH, source::ucs2be, gbk_texts());
    }
}

// U+20AC is a GBK character: none of the flags for characters the target lacks touches it.
TEST(GBKTarget, TheEuroIsNoLackingCharacter)
{
    const std::pair<const char *, source> modules[] = {{UTF8_GBK_MODULE_PATH, source::utf8},
                                                       {UCS2BE_GBK_MODULE_PATH, source::ucs2be}};
    for (const auto &[path, from] : modules) {
        SCOPED_TRACE(path);
        const std::string in = encode(from, 0x20AC) + encode(from, 0xAC00) + encode(from, 0x20AC);
        const size_t lacking = encode(from, 0xAC00).size();
        check_calls(loaded_module::shared(path), {
            {"no flag", 0, in, 64, "\x80?\x80", lacking, 0, in.size()},
            {"hex text", ICVF_HEX_NON_ID, in, 64, "\x80" + std::string(from == source::utf8 ? "NI--EANI--B0NI--80" : "NI--ACNI--00") + "\x80",
             lacking, 0, in.size()},
            {"discarded", ICVF_DROP_NON_ID, in, 64, "\x80\x80", lacking, 0, in.size()},
            {"stop", ICVF_STOP_NON_ID, in, 64, "\x80", failed, EILSEQ, in.size() - lacking - encode(from, 0x20AC).size()},
        });
    }
}

}  // namespace
