// Error-path matrix. Every short input built from the classes of character that take different paths
// (ASCII, NUL, a hanzi, characters GB2312 lacks with and without a transliteration, a byte-order mark,
// both surrogate halves, U+FFFE, the letters of hex text, an odd trailing byte), under every flag word
// that changes behaviour and every output room from 0 to the size of the complete output, is converted
// by the module and checked field by field against a small reference model of the documented behaviour:
// bytes written, result, errno, where *inbuf and *outbuf stopped, that no byte after *outbuf changed,
// and what a following reset writes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "call_record.h"
#include "hex.h"
#include "loaded_module.h"
#include "ucs2be.h"

namespace {

constexpr int drop_nul = ICVF_DROP_NUL;
constexpr int subst_illegal = ICVF_SUBST_ILLEGAL;
constexpr int drop_illegal = ICVF_DROP_ILLEGAL;
constexpr int hex_illegal = ICVF_HEX_ILLEGAL;
constexpr int unhex_illegal = ICVF_UNHEX_ILLEGAL;
constexpr int drop_non_id = ICVF_DROP_NON_ID;
constexpr int hex_non_id = ICVF_HEX_NON_ID;
constexpr int unhex_non_id = ICVF_UNHEX_NON_ID;
constexpr int translit = ICVF_TRANSLIT;

using icv_test::call_record;
using icv_test::failed;
using icv_test::hex;

// ---------------------------------------------------------------------------------------------------
// Inputs

struct token {
    const char *name;
    std::vector<uint16_t> units;
};

const token tokens[] = {
    {"A", {0x0041}},
    {"NUL", {0x0000}},
    {"U+4E2D", {0x4E2D}},  // D6 D0
    {"U+20AC", {0x20AC}},  // not in GB2312; the fixture transliterates it to "EUR"
    {"U+00C5", {0x00C5}},  // not in GB2312; its transliteration has a character GB2312 lacks
    {"BOM", {0xFEFF}},
    {"D800", {0xD800}},
    {"DC00", {0xDC00}},
    {"FFFE", {0xFFFE}},
    {"NI--4", {'N', 'I', '-', '-', '4'}},
    {"IL--f", {'I', 'L', '-', '-', 'f'}},
    {"1", {'1'}},
    {"N", {'N'}},
};
constexpr size_t token_count = std::size(tokens);

struct input {
    std::string bytes;  // UCS-2BE
    std::string name;
};

// Every sequence of `length` tokens, each once without and once with an odd byte at the end.
std::vector<input> inputs_of_length(size_t length)
{
    std::vector<input> all;
    size_t combos = 1;
    for (size_t i = 0; i < length; ++i)
        combos *= token_count;
    for (size_t c = 0; c < combos; ++c) {
        input in;
        size_t rest = c;
        for (size_t i = 0; i < length; ++i) {
            const token &t = tokens[rest % token_count];
            rest /= token_count;
            for (uint16_t u : t.units)
                icv_test::put_ucs2be(in.bytes, u);
            in.name += in.name.empty() ? t.name : std::string(" ") + t.name;
        }
        all.push_back(in);
        in.bytes += '\x4E';
        in.name += in.name.empty() ? "odd byte" : " odd-byte";
        all.push_back(in);
    }
    return all;
}

// ---------------------------------------------------------------------------------------------------
// Reference model

// A call as the model predicts it or the module made it, and what a following reset with ample room
// writes (conversion calls only).
struct outcome {
    call_record call;
    std::string flushed;

    bool operator==(const outcome &) const = default;
};

std::ostream &operator<<(std::ostream &os, const outcome &o)
{
    return os << o.call << ", reset writes [" << hex(o.flushed) << "]";
}

bool is_illegal_unit(uint32_t u)
{
    return u >= 0xFFFE || (u >= 0xD800 && u <= 0xDFFF);
}

int hex_value(uint32_t u)
{
    if (u >= '0' && u <= '9')
        return static_cast<int>(u - '0');
    if (u >= 'A' && u <= 'F')
        return static_cast<int>(u - 'A' + 10);
    if (u >= 'a' && u <= 'f')
        return static_cast<int>(u - 'a' + 10);
    return -1;
}

// "IL--" or "NI--" and two upper-case hex digits for each byte.
std::string hex_text_of(const char *prefix, const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char b : bytes) {
        r += prefix;
        r += digits[b >> 4];
        r += digits[b & 0xF];
    }
    return r;
}

// The GB2312 bytes of the tokens' characters; empty when GB2312 has no identical character.
std::string gb2312_bytes(uint32_t u)
{
    if (u < 0x80)
        return std::string(1, static_cast<char>(u));
    if (u == 0x4E2D)
        return "\xD6\xD0";
    return {};
}

std::string transliteration(uint32_t u)
{
    return u == 0x20AC ? "EUR" : "";  // U+00C5's is abandoned: U+030A is not in GB2312
}

// One conversion call on a fresh converter (`one_shot`: the call of _icv_iconvstr, with its masking of
// the flags, its NUL and truncated-tail rules and its closing reset).
outcome model(const std::string &in, int flags, size_t room, bool one_shot)
{
    if (one_shot)
        flags &= drop_nul | subst_illegal;
    outcome o;
    call_record &c = o.call;
    c.out_left = room;
    const size_t len = in.size();
    size_t pos = 0;
    size_t non_id = 0;
    int err = 0;
    auto unit_at = [&](size_t p) {
        return (uint32_t{static_cast<unsigned char>(in[p])} << 8) | static_cast<unsigned char>(in[p + 1]);
    };
    const bool unhex = (flags & (unhex_illegal | unhex_non_id)) != 0;

    while (pos < len && c.out_left > 0) {
        if (unhex) {
            // A hex sequence is six characters: a prefix chosen by its first letter, two hex digits.
            const char *prefix = nullptr;
            size_t p = pos;
            std::vector<uint32_t> seq;
            bool declined = false;
            bool split = false;
            while (seq.size() < 6 && p < len) {
                if (len - p < 2) {
                    // The input ends inside the next character: a candidate so far is held and the
                    // incomplete character reported, as it is without restoration.
                    split = !seq.empty();
                    declined = !split;
                    break;
                }
                const uint32_t u = unit_at(p);
                if (seq.empty()) {
                    if ((flags & unhex_illegal) && u == 'I')
                        prefix = "IL--";
                    else if ((flags & unhex_non_id) && u == 'N')
                        prefix = "NI--";
                }
                const size_t n = seq.size();
                const bool fits = prefix != nullptr &&
                                  (n < 4 ? u == static_cast<unsigned char>(prefix[n]) : hex_value(u) >= 0);
                if (!fits) {
                    declined = true;
                    break;
                }
                seq.push_back(u);
                p += 2;
            }
            if (!declined && seq.size() == 6) {
                c.out += static_cast<char>(hex_value(seq[4]) * 16 + hex_value(seq[5]));
                --c.out_left;
                pos = p;
                continue;
            }
            if (split) {
                for (uint32_t u : seq)
                    o.flushed += static_cast<char>(u);
                pos = p;
                err = EINVAL;
                break;
            }
            if (!declined) {
                // The input ends inside a sequence: consumed, held, written by the next reset.
                for (uint32_t u : seq)
                    o.flushed += static_cast<char>(u);
                pos = len;
                break;
            }
        }

        std::string group;
        size_t consumed = 2;
        bool illegal = false;
        if (len - pos < 2) {
            if (!one_shot) {
                err = EINVAL;
                break;
            }
            illegal = true;  // one shot: the truncated tail is an illegal character of no bytes
            consumed = len - pos;
        } else {
            const uint32_t u = unit_at(pos);
            if (u == 0xFEFF) {
                pos += 2;
                continue;
            }
            if (is_illegal_unit(u)) {
                illegal = true;
            } else if (u == 0 && one_shot) {
                if (!(flags & drop_nul))
                    break;  // stops in front of the NUL, successfully
            } else if (!gb2312_bytes(u).empty()) {
                group = gb2312_bytes(u);
            } else {
                non_id += 2;
                if (flags & drop_non_id)
                    group = "";
                else if (flags & hex_non_id)
                    group = hex_text_of("NI--", in.substr(pos, 2));
                else if ((flags & translit) && !transliteration(u).empty())
                    group = transliteration(u);
                else
                    group = "?";
            }
        }
        if (illegal) {
            if (flags & drop_illegal) {
                group = "";
            } else if (flags & subst_illegal) {
                group = "?";
            } else if (flags & hex_illegal) {
                group = hex_text_of("IL--", in.substr(pos, 2));
            } else {
                err = len - pos < 2 ? EINVAL : EILSEQ;
                break;
            }
        }
        if (group.size() > c.out_left) {
            err = E2BIG;
            break;
        }
        c.out += group;
        c.out_left -= group.size();
        pos += consumed;
    }
    if (err == 0 && pos < len && c.out_left == 0)
        err = E2BIG;
    c.err = err;
    c.result = err ? failed : non_id;
    c.consumed = pos;
    c.in_left = len - pos;
    return o;
}

// ---------------------------------------------------------------------------------------------------
// Running the module

std::string describe(const input &in, int flags, size_t room)
{
    std::ostringstream os;
    os << "input [" << in.name << "] = [" << hex(in.bytes) << "], flags 0x" << std::hex << flags
       << std::dec << ", room " << room;
    return os.str();
}

class reliability_matrix : public testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        module = new loaded_module(ICV_RELIABILITY_MODULE);
        // Held open so that the one-shot conversions, which open a converter each, do not load and
        // unload the transliteration module every time.
        translit_fixture = dlopen(ICV_TRANSLIT_FIXTURE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(translit_fixture, nullptr) << dlerror();
    }
    static void TearDownTestSuite()
    {
        if (translit_fixture)
            dlclose(translit_fixture);
        delete module;
        module = nullptr;
    }

    // One conversion call on `cd`, then a reset with ample room, which also returns the converter to
    // its initial state for the next case.
    outcome convert(void *cd, const std::string &in, size_t room) const
    {
        outcome o;
        o.call = icv_test::record_call(
            [cd](const char **ip, size_t *il, char **op, size_t *ol) { return module->iconv(cd, ip, il, op, ol); },
            in, room);

        const call_record reset = icv_test::record_reset(
            [cd](const char **ip, size_t *il, char **op, size_t *ol) { return module->iconv(cd, ip, il, op, ol); },
            64);
        o.flushed = reset.out;
        if (reset.result != 0 || reset.err != icv_test::errno_untouched || !reset.counts_agree ||
            reset.past_output || reset.past_room)
            o.flushed += "<reset failed>";
        return o;
    }

    outcome convert_one_shot(const std::string &in, int flag, size_t room) const
    {
        outcome o;
        o.call = icv_test::record_call(icv_test::one_shot(module->iconvstr, flag), in, room);
        return o;
    }

    // Runs every input of the given lengths in every output room from 0 to the complete output's size.
    void run_matrix(size_t min_length, size_t max_length, bool one_shot) const
    {
        const int flags = GetParam();
        void *cd = nullptr;
        if (!one_shot) {
            cd = module->open_attr(flags, nullptr);
            ASSERT_NE(cd, ICV_OPEN_FAILED);
        }
        int failures = 0;
        size_t cases = 0;
        for (size_t length = min_length; length <= max_length && failures < 10; ++length) {
            for (const input &in : inputs_of_length(length)) {
                const size_t full = model(in.bytes, flags, SIZE_MAX, one_shot).call.out.size();
                for (size_t room = 0; room <= full && failures < 10; ++room) {
                    ++cases;
                    const outcome want = model(in.bytes, flags, room, one_shot);
                    const outcome got = one_shot ? convert_one_shot(in.bytes, flags, room)
                                                 : convert(cd, in.bytes, room);
                    if (got == want)
                        continue;
                    ADD_FAILURE() << describe(in, flags, room) << "\n  expected " << want << "\n  got      "
                                  << got;
                    if (++failures == 10)
                        ADD_FAILURE() << "further cases not run";
                }
                if (failures == 10)
                    break;
            }
        }
        RecordProperty("cases", static_cast<int>(cases));
        if (cd)
            module->close(cd);
    }

    static loaded_module *module;
    static void *translit_fixture;
};

loaded_module *reliability_matrix::module = nullptr;
void *reliability_matrix::translit_fixture = nullptr;

using conversion_call = reliability_matrix;
using one_shot_call = reliability_matrix;

TEST_P(conversion_call, inputs_of_up_to_two_pieces)
{
    run_matrix(0, 2, false);
}

TEST_P(conversion_call, inputs_of_three_pieces)
{
    run_matrix(3, 3, false);
}

TEST_P(one_shot_call, inputs_of_up_to_three_pieces)
{
    run_matrix(0, 3, true);
}

// Every combination of the three illegal-character bits, the three non-identical bits and the two
// restoration bits; bits without a meaning here (ICVF_DROP_NUL outside one-shot mode among them) are
// mixed in and must change nothing.
std::vector<int> conversion_flag_words()
{
    const int unused[] = {0, drop_nul | 0x10000, static_cast<int>(0x800000FCu)};
    std::vector<int> words;
    for (int i = 0; i < 8; ++i)
        for (int n = 0; n < 8; ++n)
            for (int u = 0; u < 4; ++u) {
                int w = (i & 1 ? drop_illegal : 0) | (i & 2 ? subst_illegal : 0) | (i & 4 ? hex_illegal : 0);
                w |= (n & 1 ? drop_non_id : 0) | (n & 2 ? hex_non_id : 0) | (n & 4 ? translit : 0);
                w |= (u & 1 ? unhex_illegal : 0) | (u & 2 ? unhex_non_id : 0);
                words.push_back(w | unused[words.size() % 3]);
            }
    return words;
}

std::string flag_word_name(const testing::TestParamInfo<int> &info)
{
    char name[16];
    std::snprintf(name, sizeof name, "x%08X", static_cast<unsigned>(info.param));
    return name;
}

INSTANTIATE_TEST_SUITE_P(flags, conversion_call, testing::ValuesIn(conversion_flag_words()), flag_word_name);

// One-shot conversion uses only the two lowest bits of its flag word.
INSTANTIATE_TEST_SUITE_P(flags, one_shot_call,
                         testing::Values(0, drop_nul, subst_illegal, drop_nul | subst_illegal,
                                         ~(drop_nul | subst_illegal), -1),
                         flag_word_name);

}  // namespace
