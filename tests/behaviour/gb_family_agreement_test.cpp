// GB2312, GBK and GB 18030 are one family, each keeping the codes of the one before: a GB2312 text read
// as GBK or as GB 18030 gives the same characters, a GBK text read as GB 18030 too, and each character
// of the smaller codeset is written with the same bytes by the larger ones. Checked for every code
// (0x80 and every two-byte code), one call each through the modules to UTF-8 and to UCS-2BE (which must
// read every code as the same character), and again as one text of all the codes through each module,
// which takes the runs' path; the writing the same way from UTF-8 and from UCS-2BE. Where the family
// disagrees, the table of differences pins what each codeset gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "converter.h"
#include "gb18030_text.h"
#include "hex.h"
#include "round_trip.h"
#include "ucs2be.h"
#include "utf8.h"

namespace {

using icv_test::from_hex;
using icv_test::hex;

constexpr size_t failed = static_cast<size_t>(-1);

std::string u_plus(char32_t c)
{
    char s[16];
    std::snprintf(s, sizeof s, "U+%04X", static_cast<unsigned>(c));
    return s;
}

// The Unicode side of a family of modules: how it writes one character, and reads one back.
struct side {
    const char *name;
    std::string (*encode)(char32_t);
    std::optional<char32_t> (*decode)(const std::string &);  // nothing unless exactly one character
};

std::string utf8_of(char32_t c) { return icv_test::utf8(std::u32string(1, c)); }

std::optional<char32_t> one_utf8(const std::string &s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    if (s.empty() || icv_round_trip::utf8_unit(p, s.size()) != s.size())
        return std::nullopt;
    static constexpr unsigned lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = p[0] & lead_bits[s.size()];
    for (size_t k = 1; k < s.size(); ++k)
        c = c << 6 | (p[k] & 0x3F);
    return c;
}

std::string ucs2be_of(char32_t c) { return icv_test::ucs2be({static_cast<uint32_t>(c)}); }

std::optional<char32_t> one_ucs2be(const std::string &s)
{
    if (s.size() != 2)
        return std::nullopt;
    return static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
}

const side utf8_side{"UTF-8", utf8_of, one_utf8};
const side ucs2be_side{"UCS-2BE", ucs2be_of, one_ucs2be};

// The three modules of one direction and side: GB2312, GBK and GB 18030 to it, or from it.
struct family {
    const side &unicode;
    const char *paths[3];
};

constexpr const char *codeset_names[] = {"GB2312", "GBK", "GB18030"};
enum { gb2312, gbk, gb18030 };

const family readers[] = {
    {utf8_side, {GB2312_UTF8_MODULE_PATH, GBK_UTF8_MODULE_PATH, GB18030_UTF8_MODULE_PATH}},
    {ucs2be_side, {GB2312_UCS2BE_MODULE_PATH, GBK_UCS2BE_MODULE_PATH, GB18030_UCS2BE_MODULE_PATH}},
};
const family writers[] = {
    {utf8_side, {UTF8_GB2312_MODULE_PATH, UTF8_GBK_MODULE_PATH, UTF8_GB18030_MODULE_PATH}},
    {ucs2be_side, {UCS2BE_GB2312_MODULE_PATH, UCS2BE_GBK_MODULE_PATH, UCS2BE_GB18030_MODULE_PATH}},
};

// One conversion call with no flags, with ample room, and the reset that ends the text: each call on
// the module's one converter starts from the initial state, as on a fresh one.
struct answer {
    std::string out;
    size_t result;
    int err;
};

answer convert(const char *path, const std::string &in)
{
    // Open for the life of the process, as the modules stay loaded (never destroyed: that would close
    // them after the modules' own static teardown).
    static auto &converters = *new std::map<const char *, std::unique_ptr<icv_test::module_converter>>;
    std::unique_ptr<icv_test::module_converter> &cd = converters[path];
    if (!cd) {
        cd = std::make_unique<icv_test::module_converter>(loaded_module::shared(path), 0);
        if (!cd->is_open())
            throw std::runtime_error(std::string("cannot open ") + path);
    }
    const icv_round_trip::one_call c = icv_round_trip::call_module(cd->m, cd->cd, in, 8 * in.size() + 16);
    const icv_round_trip::one_call reset = icv_round_trip::reset_module(cd->m, cd->cd, 16);
    answer a{c.out, c.result, c.result == failed ? c.err : 0};
    if (!c.sound)
        a.err = -1;
    else if (reset.result == failed || !reset.out.empty())
        a.err = -2;
    return a;
}

// What a module gave, as the tables write it: the bytes, "?" for a character written as the
// module's substitute (a non-identical conversion), or the error.
std::string shown(const answer &a)
{
    if (a.err == EILSEQ)
        return "EILSEQ";
    if (a.err == -1)
        return "pointers and counts disagree";
    if (a.err == -2)
        return "the reset after it failed or wrote something";
    if (a.err != 0)
        return "errno " + std::to_string(a.err);
    if (a.result != 0 && a.out == "?")  // the result counts the input bytes of such characters
        return "?";
    return hex(a.out) + (a.result ? " (" + std::to_string(a.result) + " non-identical)" : "");
}

// 0x80, then every two-byte code 81-FE x 40-7E, 80-FE.
std::vector<std::string> every_code()
{
    std::vector<std::string> codes{"\x80"};
    for (uint32_t cell = 0; cell < icv_gb18030_text::two_byte_codes; ++cell)
        codes.push_back(icv_gb18030_text::two_byte(cell));
    return codes;
}

// What a code gives where the family disagrees: the character each codeset reads (nothing: it is
// illegal there), or the bytes each writes, as shown().
struct read_difference {
    const char *code;
    std::optional<char32_t> chars[3];
};
struct write_difference {
    char32_t c;
    const char *bytes[3];
};

// Where GB2312 and GBK disagree, and GBK and GB 18030: D7FA-D7FE, which GB 2312 leaves empty, are the
// private-use characters GB 18030 gives them also in this project's GB2312, and illegal in GBK; 0x80
// is GBK's euro sign (code page 936's) and illegal in GB 18030, which has it at A2E3.
const read_difference read_differences[] = {
    {"D7FA", {0xE810, std::nullopt, 0xE810}}, {"D7FB", {0xE811, std::nullopt, 0xE811}},
    {"D7FC", {0xE812, std::nullopt, 0xE812}}, {"D7FD", {0xE813, std::nullopt, 0xE813}},
    {"D7FE", {0xE814, std::nullopt, 0xE814}}, {"80", {std::nullopt, 0x20AC, std::nullopt}},
};
const write_difference write_differences[] = {
    {0xE810, {"D7 FA", "?", "D7 FA"}}, {0xE811, {"D7 FB", "?", "D7 FB"}}, {0xE812, {"D7 FC", "?", "D7 FC"}},
    {0xE813, {"D7 FD", "?", "D7 FD"}}, {0xE814, {"D7 FE", "?", "D7 FE"}}, {0x20AC, {"?", "80", "A2 E3"}},
};

std::string shown(const std::optional<char32_t> &c) { return c ? u_plus(*c) : "illegal"; }

// What each codeset reads each code as, through one family.
struct readings {
    std::vector<std::string> codes = every_code();
    std::vector<answer> answers[3];
    std::vector<std::optional<char32_t>> chars[3];  // nothing: illegal
};

readings read_all(const family &f)
{
    readings r;
    for (int cs = gb2312; cs <= gb18030; ++cs)
        for (const std::string &code : r.codes) {
            r.answers[cs].push_back(convert(f.paths[cs], code));
            const answer &a = r.answers[cs].back();
            std::optional<char32_t> c = f.unicode.decode(a.out);
            if (a.err == EILSEQ && a.out.empty())
                c = std::nullopt;
            else if (a.err != 0 || a.result != 0 || !c)
                ADD_FAILURE() << codeset_names[cs] << " to " << f.unicode.name << ", [" << hex(code)
                              << "]: neither one character nor EILSEQ: " << shown(a);
            r.chars[cs].push_back(c);
        }
    return r;
}

const readings &read_all_cached(const family &f)
{
    static std::map<const family *, readings> cache;
    auto it = cache.find(&f);
    if (it == cache.end())
        it = cache.emplace(&f, read_all(f)).first;
    return it->second;
}

// The codes `smaller` reads (as a character); where `larger` reads one of them differently it must
// be in the table of differences, and each difference there must occur.
std::vector<size_t> check_reads_agree(const readings &r, int smaller, int larger)
{
    std::vector<size_t> agreed;
    std::map<std::string, std::string> found;
    for (size_t i = 0; i < r.codes.size(); ++i) {
        if (!r.chars[smaller][i])
            continue;
        if (r.chars[larger][i] == r.chars[smaller][i])
            agreed.push_back(i);
        else
            found[hex(r.codes[i])] = shown(r.chars[smaller][i]) + " / " + shown(r.chars[larger][i]);
    }
    std::map<std::string, std::string> expected;
    for (const read_difference &d : read_differences)
        if (d.chars[smaller] && d.chars[larger] != d.chars[smaller])
            expected[hex(from_hex(d.code))] = shown(d.chars[smaller]) + " / " + shown(d.chars[larger]);
    EXPECT_EQ(found, expected) << "codes " << codeset_names[smaller] << " reads, read differently as "
                               << codeset_names[larger] << " (" << codeset_names[smaller] << " / "
                               << codeset_names[larger] << ")";
    return agreed;
}

// The codes at `indexes` as one text, through each of `codesets`, must give what they gave one by one.
void check_one_text(const family &f, const readings &r, const std::vector<size_t> &indexes,
                    std::initializer_list<int> codesets)
{
    std::string text;
    for (const size_t i : indexes)
        text += r.codes[i];
    for (const int cs : codesets) {
        std::string expected;
        for (const size_t i : indexes)
            expected += r.answers[cs][i].out;
        const answer a = convert(f.paths[cs], text);
        EXPECT_EQ(a.err, 0) << codeset_names[cs] << ": " << shown(a).substr(0, 100);
        EXPECT_TRUE(a.out == expected) << codeset_names[cs] << " to " << f.unicode.name << ": the text of "
                                       << indexes.size() << " codes gives other characters than the codes alone";
    }
}

size_t count_read(const readings &r, int cs)
{
    size_t n = 0;
    for (const std::optional<char32_t> &c : r.chars[cs])
        n += c.has_value();
    return n;
}

// Every code through both families of readers: a GB2312 text read as GBK or GB 18030, a GBK text
// read as GB 18030, and each codeset's reading the same to UTF-8 and to UCS-2BE.
TEST(GbFamilyAgreement, EveryCodeReadAlike)
{
    for (const family &f : readers) {
        SCOPED_TRACE(std::string("to ") + f.unicode.name);
        const readings &r = read_all_cached(f);
        {
            SCOPED_TRACE("GB2312 text read as GBK or GB 18030");
            EXPECT_EQ(count_read(r, gb2312), 7445u + 5) << "GB 2312's characters and D7FA-D7FE";
            const std::vector<size_t> in_gbk = check_reads_agree(r, gb2312, gbk);
            const std::vector<size_t> in_gb18030 = check_reads_agree(r, gb2312, gb18030);
            std::vector<size_t> in_all;
            std::set_intersection(in_gbk.begin(), in_gbk.end(), in_gb18030.begin(), in_gb18030.end(),
                                  std::back_inserter(in_all));
            check_one_text(f, r, in_all, {gb2312, gbk, gb18030});
        }
        {
            SCOPED_TRACE("GBK text read as GB 18030");
            EXPECT_EQ(count_read(r, gbk), 21791u + 1) << "GBK's two-byte characters and 0x80";
            EXPECT_EQ(count_read(r, gb18030), icv_gb18030_text::two_byte_codes) << "every two-byte code";
            check_one_text(f, r, check_reads_agree(r, gbk, gb18030), {gbk, gb18030});
        }
    }
    const readings &utf8 = read_all_cached(readers[0]);
    const readings &ucs2be = read_all_cached(readers[1]);
    for (int cs = gb2312; cs <= gb18030; ++cs) {
        int faults = 0;
        for (size_t i = 0; i < utf8.codes.size() && faults < 5; ++i)
            if (utf8.chars[cs][i] != ucs2be.chars[cs][i]) {
                ADD_FAILURE() << codeset_names[cs] << " [" << hex(utf8.codes[i]) << "]: " << shown(utf8.chars[cs][i])
                              << " to UTF-8, " << shown(ucs2be.chars[cs][i]) << " to UCS-2BE";
                ++faults;
            }
    }
}

// Each character `smaller` reads (through UTF-8: every code the same as through UCS-2BE, above) written
// by `larger` and by `smaller`: the same bytes, apart from the table of differences. The characters
// also as one text through each.
void check_writes_agree(int smaller, int larger)
{
    const readings &r = read_all_cached(readers[0]);
    std::vector<char32_t> chars;
    for (const std::optional<char32_t> &c : r.chars[smaller])
        if (c)
            chars.push_back(*c);
    for (const family &f : writers) {
        SCOPED_TRACE(std::string("from ") + f.unicode.name);
        std::map<std::string, std::string> found;
        std::string text;
        std::string expected[3];
        for (const char32_t c : chars) {
            const std::string in = f.unicode.encode(c);
            const answer a = convert(f.paths[smaller], in);
            const answer b = convert(f.paths[larger], in);
            if (shown(a) != shown(b)) {
                found[u_plus(c)] = shown(a) + " / " + shown(b);
                continue;
            }
            text += in;
            expected[smaller] += a.out;
            expected[larger] += b.out;
        }
        std::map<std::string, std::string> pinned;
        for (const write_difference &d : write_differences)
            if (std::string(d.bytes[smaller]) != "?" && std::string(d.bytes[smaller]) != d.bytes[larger])
                pinned[u_plus(d.c)] = std::string(d.bytes[smaller]) + " / " + d.bytes[larger];
        EXPECT_EQ(found, pinned) << "characters " << codeset_names[smaller] << " has, written differently by "
                                 << codeset_names[larger] << " (" << codeset_names[smaller] << " / "
                                 << codeset_names[larger] << ")";
        for (const int cs : {smaller, larger}) {
            const answer a = convert(f.paths[cs], text);
            EXPECT_EQ(a.err, 0) << codeset_names[cs];
            EXPECT_TRUE(a.out == expected[cs]) << codeset_names[cs] << ": the text of " << chars.size() - found.size()
                                               << " characters gives other bytes than the characters alone";
        }
    }
}

// GB2312's characters as GBK and GB 18030, and GBK's as GB 18030.
TEST(GbFamilyAgreement, EveryCharacterWrittenAlike)
{
    check_writes_agree(gb2312, gbk);
    check_writes_agree(gb2312, gb18030);
    check_writes_agree(gbk, gb18030);
}

}  // namespace
