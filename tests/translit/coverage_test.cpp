// How much of real text still comes out as "?" with ICVF_TRANSLIT: the machine's zh_TW and zh_CN
// translation catalogs as UCS-2BE (built by tools/build_corpus.py before this test runs), converted by
// the module whose engine loads cjkv_translit, beside the system iconv's "GB2312//TRANSLIT".
//
// A "?" in the output stands for a lost character unless the input had it: the input's own "?" are
// ASCII and subtracted, and no transliteration contains "?" (the module asserts that of its data).
// The share is taken of the input's non-ASCII characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "translit_support.h"

namespace {

std::string read_file(const char *path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

size_t question_marks(const std::string &s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '?')); }

struct corpus_counts {
    size_t non_ascii = 0;
    size_t input_question_marks = 0;
};

corpus_counts count_input(const std::string &ucs2)
{
    corpus_counts n;
    for (size_t i = 0; i + 1 < ucs2.size(); i += 2) {
        const unsigned u = static_cast<unsigned char>(ucs2[i]) << 8 | static_cast<unsigned char>(ucs2[i + 1]);
        n.non_ascii += u >= 0x80;
        n.input_question_marks += u == '?';
    }
    return n;
}

// The system iconv over the whole input; an unconvertible character that it cannot transliterate
// either, it skips and counts (it does not stop): not even a "?" comes from it, so one is written for
// it, which counts as lost below.
std::string system_translit(const std::string &ucs2)
{
    icv_test::system_iconv cd("GB2312//TRANSLIT", "UCS-2BE");
    return cd.convert_replacing(ucs2, 2, "?");
}

// The characters written as "?", most frequent first.
std::string most_lost(const loaded_module &m, const std::string &ucs2, size_t how_many)
{
    std::map<unsigned, size_t> lost;
    std::map<unsigned, bool> seen;
    for (size_t i = 0; i + 1 < ucs2.size(); i += 2) {
        const unsigned u = static_cast<unsigned char>(ucs2[i]) << 8 | static_cast<unsigned char>(ucs2[i + 1]);
        if (u < 0x80)
            continue;
        auto [it, fresh] = seen.try_emplace(u, false);
        if (fresh)
            it->second = convert(m, ucs2.substr(i, 2), ICVF_TRANSLIT).bytes == "?";
        if (it->second)
            ++lost[u];
    }
    std::vector<std::pair<size_t, unsigned>> order;
    for (auto [u, n] : lost)
        order.emplace_back(n, u);
    std::sort(order.rbegin(), order.rend());
    std::string text;
    char buf[32];
    for (size_t k = 0; k < order.size() && k < how_many; ++k) {
        std::snprintf(buf, sizeof buf, " U+%04X x%zu", order[k].second, order[k].first);
        text += buf;
    }
    return text;
}

struct lost_share {
    size_t lost;
    double percent;
};

lost_share share(const std::string &out, const corpus_counts &n)
{
    const size_t lost = question_marks(out) - n.input_question_marks;
    return {lost, 100.0 * static_cast<double>(lost) / static_cast<double>(n.non_ascii)};
}

class Coverage : public ::testing::TestWithParam<std::pair<const char *, const char *>> {};

TEST_P(Coverage, ShareOfNonAsciiWrittenAsQuestionMark)
{
    const auto [locale, path] = GetParam();
    const std::string text = read_file(path);
    const corpus_counts n = count_input(text);
    ASSERT_GT(n.non_ascii, 1000u) << path;

    loaded_module m(TRANSLIT_TEST_MODULE);
    const conversion ours = convert(m, text, ICVF_TRANSLIT);
    ASSERT_NE(ours.result, static_cast<size_t>(-1)) << "errno " << ours.error;
    const conversion plain = convert(m, text, 0);
    const lost_share with = share(ours.bytes, n);
    const lost_share without = share(plain.bytes, n);
    const lost_share system = share(system_translit(text), n);

    std::printf("%s catalogs: %zu non-ASCII characters written as \"?\":\n"
                "  ICVF_TRANSLIT (cjkv_translit)  %6zu  %6.3f%%\n"
                "  flags 0                        %6zu  %6.3f%%\n"
                "  system iconv GB2312//TRANSLIT  %6zu  %6.3f%%\n"
                "  most often lost:%s\n",
                locale, n.non_ascii, with.lost, with.percent, without.lost, without.percent, system.lost,
                system.percent, most_lost(m, text, 8).c_str());
    RecordProperty("translit_lost_percent", std::to_string(with.percent));
    RecordProperty("system_translit_lost_percent", std::to_string(system.percent));

    EXPECT_LT(with.percent, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Catalogs, Coverage,
                         ::testing::Values(std::pair{"zh_TW", CORPUS_ZH_TW}, std::pair{"zh_CN", CORPUS_ZH_CN}),
                         [](const auto &info) { return std::string(info.param.first); });

}  // namespace
