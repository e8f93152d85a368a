// What the pairs from GB2312, GBK and GB 18030 towards UTF-16 do at the edges of their runs: UTF-16's
// mark FE FF, written once in front of the first character of a text (the runs leave that character to
// the cycle and write big-endian units after it), and GB 18030's four-byte codes, one unit or, beyond
// the Basic Multilingual Plane, a surrogate pair of four bytes. Every text is converted with every room
// from one byte to enough, so that the room runs out at each character, inside the runs (texts longer
// than their blocks) and in the cycle: the call must write exactly the whole characters that fit (the
// mark with the first) and fail with E2BIG in front of the first that does not, writing nothing of it.
#include <numeric>

#include "behaviour_support.h"
#include "utf16.h"

namespace {

using namespace behaviour;
using icv_test::byte_order;

// One character: its scalar value and its bytes in the source codeset.
struct character {
    uint32_t u;
    std::string in;
};

const character A{'A', "A"}, zhong{0x4E2D, "\xD6\xD0"}, wen{0x6587, "\xCE\xC4"}, dunhao{0x3001, "\xA1\xA2"};
// GBK and GB 18030: a hanzi GB2312 lacks; GBK's one byte 0x80 (U+20AC), which the runs leave to the cycle.
const character guo{0x570B, "\x87\xF8"}, euro{0x20AC, "\x80"};
// GB 18030's four-byte codes: of the Basic Multilingual Plane (U+FFFE and U+FFFF are characters of
// UTF-16), and beyond it.
const character u0080{0x0080, "\x81\x30\x81\x30"}, ufffd{0xFFFD, "\x84\x31\xA4\x37"},
    ufffe{0xFFFE, "\x84\x31\xA4\x38"}, uffff{0xFFFF, "\x84\x31\xA4\x39"}, u10000{0x10000, "\x90\x30\x81\x30"},
    u20000{0x20000, "\x95\x32\x82\x36"}, u1f600{0x1F600, "\x94\x39\xFC\x36"}, u10ffff{0x10FFFF, "\xE3\x32\x9A\x35"};

// A target: the module's path, its byte order and whether it writes the mark.
struct target {
    const char *what;
    const char *path;
    byte_order order;
    bool mark;
};

std::string text_in(const std::vector<character> &text)
{
    std::string in;
    for (const character &c : text)
        in += c.in;
    return in;
}

// `times` copies of `chars`, after `ascii` A's.
std::vector<character> repeated(std::initializer_list<character> chars, size_t times, size_t ascii = 0)
{
    std::vector<character> text(ascii, A);
    for (size_t i = 0; i < times; ++i)
        text.insert(text.end(), chars);
    return text;
}

// Converts the text with every room from 1 byte to one more than its output needs.
void check_every_room(const target &t, const std::vector<character> &text)
{
    const loaded_module &m = loaded_module::shared(t.path);
    const std::string in = text_in(text);
    const std::string mark = t.mark ? "\xFE\xFF" : "";
    std::vector<std::string> outs;
    for (const character &c : text)
        outs.push_back(icv_test::utf16({c.u}, t.order));
    outs.front().insert(0, mark);
    const size_t total = std::accumulate(outs.begin(), outs.end(), size_t{0},
                                         [](size_t n, const std::string &o) { return n + o.size(); });
    for (size_t room = 1; room <= total + 1; ++room) {
        std::string out;
        size_t used = 0;
        size_t whole = 0;
        while (whole < text.size() && out.size() + outs[whole].size() <= room) {
            out += outs[whole];
            used += text[whole].in.size();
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

void check_rooms(const std::vector<target> &targets, const std::vector<room_case> &cases)
{
    for (const target &t : targets) {
        SCOPED_TRACE(t.what);
        for (const room_case &c : cases) {
            SCOPED_TRACE(c.what);
            check_every_room(t, c.text);
        }
    }
}

// Texts every source has: the first character alone (with the mark it needs 4 bytes), and texts longer
// than the runs' blocks, of ASCII blocks and of hanzi.
std::vector<room_case> common_texts()
{
    return {
        {"ASCII alone", {A}},
        {"a hanzi alone", {zhong}},
        {"hanzi and ASCII", repeated({zhong, A, wen, dunhao, A, A}, 8)},
        {"hanzi after two blocks of ASCII", repeated({zhong, wen}, 12, 40)},
        {"a hanzi first, then ASCII", [] {
             std::vector<character> t = repeated({A}, 40);
             t.insert(t.begin(), wen);
             return t;
         }()},
    };
}

const std::vector<target> gb2312_targets = {
    {"GB2312 -> UTF-16LE", GB2312_UTF16LE_MODULE_PATH, byte_order::little, false},
    {"GB2312 -> UTF-16BE", GB2312_UTF16BE_MODULE_PATH, byte_order::big, false},
    {"GB2312 -> UTF-16", GB2312_UTF16_MODULE_PATH, byte_order::big, true},
};
const std::vector<target> gbk_targets = {
    {"GBK -> UTF-16LE", GBK_UTF16LE_MODULE_PATH, byte_order::little, false},
    {"GBK -> UTF-16BE", GBK_UTF16BE_MODULE_PATH, byte_order::big, false},
    {"GBK -> UTF-16", GBK_UTF16_MODULE_PATH, byte_order::big, true},
};
const std::vector<target> gb18030_targets = {
    {"GB18030 -> UTF-16LE", GB18030_UTF16LE_MODULE_PATH, byte_order::little, false},
    {"GB18030 -> UTF-16BE", GB18030_UTF16BE_MODULE_PATH, byte_order::big, false},
    {"GB18030 -> UTF-16", GB18030_UTF16_MODULE_PATH, byte_order::big, true},
};

std::vector<target> all_targets()
{
    std::vector<target> all = gb2312_targets;
    all.insert(all.end(), gbk_targets.begin(), gbk_targets.end());
    all.insert(all.end(), gb18030_targets.begin(), gb18030_targets.end());
    return all;
}

TEST(UTF16Target, FirstCharacterAndMarkFitWholeOrNotAtAll)
{
    check_rooms(all_targets(), common_texts());
}

TEST(UTF16Target, GBKEuroAmongTheRuns)
{
    check_rooms(gbk_targets, {
                                 {"the euro first", {euro, zhong}},
                                 {"the euro among hanzi", repeated({zhong, euro, guo, A, euro, euro, wen}, 8)},
                             });
}

// A supplementary character's four-byte code writes four bytes, as many as its input: after ASCII,
// which writes two bytes per input byte, it may begin at the last input byte that a room lets a run
// take.
TEST(UTF16Target, FourByteCodesFitWholeOrNotAtAll)
{
    check_rooms(gb18030_targets,
                {
                    {"one four-byte code first", {u20000}},
                    {"four-byte codes of the Basic Multilingual Plane", {u0080, ufffd, ufffe, uffff}},
                    {"supplementary characters", {u10000, u20000, u1f600, u10ffff}},
                    {"a supplementary character after blocks of ASCII", repeated({u20000}, 1, 40)},
                    {"four-byte codes in a row after ASCII", repeated({u10ffff, ufffe, u1f600}, 12, 33)},
                    {"four-byte codes among hanzi and ASCII",
                     repeated({A, u20000, zhong, u0080, A, uffff, wen, u1f600, A}, 8)},
                });
}

// The mark begins each text: the first call's output, and the first after a reset, but not a call that
// goes on with the text. UTF-16LE and UTF-16BE write none.
TEST(UTF16Target, MarkOncePerText)
{
    const std::string in = text_in(repeated({zhong, A, wen}, 12, 20));
    const std::u32string text = [] {
        std::u32string t(20, U'A');
        for (int i = 0; i < 12; ++i)
            t += U"\u4E2DA\u6587";
        return t;
    }();
    for (const target &t : all_targets()) {
        SCOPED_TRACE(t.what);
        const std::string units = icv_test::utf16(text, t.order);
        const std::string first = (t.mark ? "\xFE\xFF" : "") + units;
        check_scenarios(loaded_module::shared(t.path),
                        {
                            {"one text in two calls, a reset, another text", 0,
                             {
                                 call(in, 256, first, 0, 0, in.size()),
                                 call(in, 256, units, 0, 0, in.size()),
                                 reset(16, ""),
                                 call(in, 256, first, 0, 0, in.size()),
                             }},
                            {"a reset before the first character fitted", 0,
                             {
                                 call(in, 3, t.mark ? "" : units.substr(0, 2), failed, E2BIG, t.mark ? 0 : 1),
                                 reset(16, ""),
                                 call(in, 256, first, 0, 0, in.size()),
                             }},
                        });
    }
}

}  // namespace
