// The system's iconv(1) on a real Chinese corpus (the zh_CN translation catalogs as UCS-2BE, and in
// UTF-8 and GB2312 as Python's codecs write it): with GCONV_PATH naming the adapter it writes exactly
// what gbconv writes, for every pair, and what Python's codecs write for the text they and the module
// map alike; glibc's own converter agrees with gbconv on every character both mappings have in common.
//
// The corpus has characters GB2312 lacks. iconv(1) stops at the first of them, with the adapter as
// with glibc's own converter; with "//TRANSLIT" the adapter writes "?" for each (the build tree's
// modules have no transliteration module beside them), as gbconv does then. glibc's own converter is
// compared with -c on both sides, where both omit exactly those characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process.h"

namespace {

const std::string gbconv = GBCONV_PATH;
const std::string corpus = ICV_CORPUS;
const std::string pair_texts = ICV_PAIR_TEXTS;
const std::vector<std::string> with_adapter = {"GCONV_PATH=" ICV_GCONV_DIR, "ICVHOST_MODULE_DIR=" ICV_MODULE_DIR};

test::result run_gbconv(const std::vector<std::string> &args, const std::string &input = corpus)
{
    std::vector<std::string> argv = {gbconv, "-M", ICV_MODULE_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(input);
    return test::run(argv);
}

test::result run_iconv_with_adapter(const std::vector<std::string> &args, const std::string &input = corpus)
{
    std::vector<std::string> argv = {ICV_SYSTEM_ICONV};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(input);
    return test::run(argv, "", with_adapter);
}

struct corpus_case {
    const char *what;
    std::vector<std::string> iconv_args;
    int iconv_status;
    std::vector<std::string> gbconv_args;
    std::string input = corpus;
};

TEST(SystemIconv, WithTheAdapterWritesWhatGbconvWrites)
{
#ifdef ICV_SANITIZED
    GTEST_SKIP() << "the system's iconv cannot load modules built with sanitizers";
#endif
    const std::string utf8 = pair_texts + "/corpus.utf8", gb = pair_texts + "/shared.gb2312";
    const corpus_case cases[] = {
        {"//TRANSLIT", {"-f", "UCS-2BE", "-t", "GB2312//TRANSLIT"}, 0, {"-f", "UCS-2BE", "-t", "GB2312//TRANSLIT"}},
        {"other names", {"-f", "UNICODEBIG", "-t", "EUC-CN//TRANSLIT"}, 0,
         {"-f", "UNICODEBIG", "-t", "EUC-CN//TRANSLIT"}},
        {"-c", {"-c", "-f", "UCS-2BE", "-t", "GB2312"}, 0, {"-c", "-f", "UCS-2BE", "-t", "GB2312"}},
        {"UTF-8", {"-f", "UTF-8", "-t", "GB2312//TRANSLIT"}, 0, {"-f", "UTF-8", "-t", "GB2312//TRANSLIT"}, utf8},
        {"UTF-8, -c", {"-c", "-f", "UTF8", "-t", "EUC-CN"}, 0, {"-c", "-f", "UTF8", "-t", "EUC-CN"}, utf8},
        {"GB2312 to UTF-8", {"-f", "GB2312", "-t", "UTF-8"}, 0, {"-f", "GB2312", "-t", "UTF-8"}, gb},
        {"GB2312 to UCS-2BE", {"-f", "EUC-CN", "-t", "UCS-2BE"}, 0, {"-f", "EUC-CN", "-t", "UCS-2BE"}, gb},
    };
    for (const corpus_case &c : cases) {
        SCOPED_TRACE(c.what);
        const test::result system = run_iconv_with_adapter(c.iconv_args, c.input);
        const test::result ours = run_gbconv(c.gbconv_args, c.input);
        EXPECT_EQ(system.status, c.iconv_status) << system.err;
        EXPECT_EQ(ours.status, 0) << ours.err;
        EXPECT_GT(ours.out.size(), 1000000u);
        EXPECT_TRUE(system.out == ours.out) << "outputs differ, " << system.out.size() << " and "
                                            << ours.out.size() << " bytes";
    }

    // Without a suffix iconv(1) stops at the first character GB2312 lacks, and with //IGNORE (without
    // -c) once the first buffer glibc hands its steps has had one skipped: at the same place, with the
    // adapter as with glibc's own converter, and with the adapter's output up to there.
    const test::result omitted = run_gbconv({"-c", "-f", "UCS-2BE", "-t", "GB2312"});
    for (const char *to : {"GB2312", "GB2312//IGNORE"}) {
        SCOPED_TRACE(to);
        const test::result system = run_iconv_with_adapter({"-f", "UCS-2BE", "-t", to});
        const test::result glibc = test::run({ICV_SYSTEM_ICONV, "-f", "UCS-2BE", "-t", to, corpus}, "", {"GCONV_PATH"});
        EXPECT_EQ(system.status, 1);
        EXPECT_EQ(glibc.status, 1);
        EXPECT_EQ(system.err, glibc.err);
        EXPECT_EQ(system.out.size(), glibc.out.size());
        EXPECT_GT(system.out.size(), 1000u);
        EXPECT_TRUE(omitted.out.compare(0, system.out.size(), system.out) == 0);
    }
}

// Each pair in the codesets' own forms, as Python's codecs write them, through iconv(1) with the
// adapter and through gbconv.
TEST(SystemIconv, EveryPairWritesWhatPythonsCodecsWriteForTextTheyMapAlike)
{
#ifdef ICV_SANITIZED
    GTEST_SKIP() << "the system's iconv cannot load modules built with sanitizers";
#endif
    const char *pairs[][2] = {{"UCS-2BE", "GB2312"}, {"GB2312", "UCS-2BE"}, {"UTF-8", "GB2312"}, {"GB2312", "UTF-8"}};
    const auto file_of = [&](const std::string &codeset) {
        return pair_texts + "/shared." + (codeset == "UCS-2BE" ? "ucs2be" : codeset == "UTF-8" ? "utf8" : "gb2312");
    };
    for (const auto &pair : pairs) {
        SCOPED_TRACE(std::string(pair[0]) + " -> " + pair[1]);
        const std::string input = file_of(pair[0]);
        const std::string expected = test::read_file(file_of(pair[1]));
        ASSERT_GT(expected.size(), 1000000u);
        const test::result system = run_iconv_with_adapter({"-f", pair[0], "-t", pair[1]}, input);
        EXPECT_EQ(system.status, 0) << system.err;
        EXPECT_TRUE(system.out == expected) << system.out.size() << " bytes, expected " << expected.size();
        const test::result ours = run_gbconv({"-f", pair[0], "-t", pair[1]}, input);
        EXPECT_EQ(ours.status, 0) << ours.err;
        EXPECT_TRUE(ours.out == expected) << ours.out.size() << " bytes, expected " << expected.size();
    }
}

struct missing_module_case {
    const char *what;
    std::string dir;      // the module directory the adapter is given
    std::string reason;   // the adapter's one line, after its file name
    const char *from = "UCS-2BE";
    const char *to = "GB2312";
    const char *pair = "UCS-2BE -> GB2312";
};

// The adapter says where it looked for the module, in one line before glibc's own message: glibc takes
// the adapter's step for every pair, in place of its own conversions. (iconv(1) then opens the pairs
// of each name with UTF-8, to say which name it lacks, and the adapter may say so for those too.)
TEST(SystemIconv, WithoutAModuleTheAdapterSaysWhereItLooked)
{
#ifdef ICV_SANITIZED
    GTEST_SKIP() << "the system's iconv cannot load modules built with sanitizers";
#endif
    test::temp_dir empty;
    const std::string in = empty.path().string();
    const missing_module_case cases[] = {
        {"empty directory", in, "no module UCS-2BE%GB2312.so in " + in},
        {"no directory", (empty / "absent").string(),
         "cannot read module directory " + (empty / "absent").string() + ": No such file or directory"},
        {"GB2312 to UCS-2BE", in, "no module GB2312%UCS-2BE.so in " + in, "EUC-CN", "UCS-2BE", "GB2312 -> UCS-2BE"},
        // glibc composes UTF-8 to GB2312 through its internal form and the adapter's UCS-2BE module.
        {"UTF-8 to GB2312", in, "no module UCS-2BE%GB2312.so in " + in, "UTF-8", "GB2312", "UCS-2BE -> GB2312"},
        {"GB2312 to UTF-8", in, "no module GB2312%UTF-8.so in " + in, "GB2312", "UTF8", "GB2312 -> UTF-8"},
        // GB 18030 holds characters beyond the BMP: its steps go through the UTF-8 modules; GBK's through
        // the UCS-2BE ones, as GB2312's.
        {"UTF-16LE to GB18030", in, "no module UTF-8%GB18030.so in " + in, "UTF-16LE", "GB18030", "UTF-8 -> GB18030"},
        // The direct steps to UTF-16LE and UTF-16BE; none to UTF-16, whose mark and order stay glibc's.
        {"GB18030 to UTF-16LE", in, "no module GB18030%UTF-16LE.so in " + in, "GB18030", "UTF-16LE",
         "GB18030 -> UTF-16LE"},
        {"GB2312 to UTF-16BE", in, "no module GB2312%UTF-16BE.so in " + in, "GB2312", "UTF-16BE", "GB2312 -> UTF-16BE"},
        {"GB2312 to UTF-16", in, "no module GB2312%UCS-2BE.so in " + in, "GB2312", "UTF-16", "GB2312 -> UCS-2BE"},
        {"UTF-16 to GB18030", in, "no module UTF-8%GB18030.so in " + in, "UTF-16", "GB18030", "UTF-8 -> GB18030"},
        // No direct step to UCS-2BE, which lacks the supplementary planes: glibc's own UCS-2 step takes
        // "//TRANSLIT" there.
        {"GB18030 to UCS-2BE", in, "no module GB18030%UTF-8.so in " + in, "GB18030", "UCS-2BE", "GB18030 -> UTF-8"},
        {"UTF-16LE to GBK", in, "no module UCS-2BE%GBK.so in " + in, "UTF-16LE", "GBK", "UCS-2BE -> GBK"},
        {"CP936 to UTF-16LE", in, "no module GBK%UTF-16LE.so in " + in, "CP936", "UTF-16LE", "GBK -> UTF-16LE"},
        {"GBK to UCS-2BE", in, "no module GBK%UCS-2BE.so in " + in, "GBK", "UCS-2BE", "GBK -> UCS-2BE"},
    };
    for (const missing_module_case &c : cases) {
        SCOPED_TRACE(c.what);
        const test::result r = test::run({ICV_SYSTEM_ICONV, "-f", c.from, "-t", c.to, ICV_SAMPLE}, "",
                                         {"GCONV_PATH=" ICV_GCONV_DIR, "ICVHOST_MODULE_DIR=" + c.dir});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string line = std::string("ICV-GB2312.so: ") + c.pair + ": " + c.reason + "\n";
        EXPECT_EQ(r.err.substr(0, line.size()), line) << r.err;
        EXPECT_NE(r.err.find("not supported", line.size()), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(line, line.size()), std::string::npos) << "said once: " << r.err;
    }
}

// The module maps A1A4 and A1AA as GB 18030 does, glibc as the older GB 2312 mapping does, and only
// the module has GB 18030's private-use values for D7FA-D7FE.
struct mapping_difference {
    unsigned unit;
    std::string ours;   // gbconv -c
    std::string glibc;  // iconv -c
};
const mapping_difference differences[] = {
    {0x00B7, "\xA1\xA4", ""}, {0x30FB, "", "\xA1\xA4"}, {0x2014, "\xA1\xAA", ""},
    {0x2015, "", "\xA1\xAA"}, {0xE810, "\xD7\xFA", ""}, {0xE814, "\xD7\xFE", ""},
};

TEST(SystemIconv, OwnConverterAgreesOnEveryCharacterBothMappingsShare)
{
    // The corpus without the characters the two mappings differ in.
    const std::string text = test::read_file(corpus);
    std::string shared;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]);
        if (std::none_of(std::begin(differences), std::end(differences),
                         [&](const mapping_difference &d) { return d.unit == unit; }))
            shared.append(text, i, 2);
    }
    ASSERT_LT(shared.size(), text.size()) << "the corpus no longer has any of the differing characters";
    test::temp_dir dir;
    const std::string input = (dir / "shared").string();
    test::write_file(input, shared);

    const test::result system =
        test::run({ICV_SYSTEM_ICONV, "-c", "-f", "UCS-2BE", "-t", "GB2312", input}, "", {"GCONV_PATH"});
    const test::result ours = test::run({gbconv, "-M", ICV_MODULE_DIR, "-c", "-f", "UCS-2BE", "-t", "GB2312", input});
    EXPECT_EQ(system.status, 0) << system.err;
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_GT(ours.out.size(), 1000000u);
    EXPECT_TRUE(system.out == ours.out) << "outputs differ, " << system.out.size() << " and " << ours.out.size()
                                        << " bytes";
    // The corpus does have characters GB2312 lacks: with --subst-non-id in place of -c they are "?".
    const test::result replaced =
        test::run({gbconv, "-M", ICV_MODULE_DIR, "--subst-non-id", "-f", "UCS-2BE", "-t", "GB2312", input});
    EXPECT_GT(std::count(replaced.out.begin(), replaced.out.end(), '?'),
              std::count(ours.out.begin(), ours.out.end(), '?'));

    for (const mapping_difference &d : differences) {
        SCOPED_TRACE(d.unit);
        test::write_file(dir / "one", test::ucs2be({d.unit}));
        const std::string one = (dir / "one").string();
        EXPECT_EQ(test::run({gbconv, "-M", ICV_MODULE_DIR, "-c", "-f", "UCS-2BE", "-t", "GB2312", one}).out, d.ours);
        EXPECT_EQ(test::run({ICV_SYSTEM_ICONV, "-c", "-f", "UCS-2BE", "-t", "GB2312", one}, "", {"GCONV_PATH"}).out,
                  d.glibc);
    }
}

}  // namespace
