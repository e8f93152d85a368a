// The system's iconv(1) on a real Chinese corpus (the zh_CN translation catalogs as UCS-2BE): with
// GCONV_PATH naming the adapter it writes exactly what gbconv writes, and glibc's own converter
// agrees with gbconv on every character both mappings have in common.
//
// The corpus has characters GB2312 lacks. The module writes "?" for them, through either program,
// while glibc's own converter stops at the first of them, so glibc is compared with -c on both sides,
// where both omit exactly those characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process.h"

namespace {

const std::string gbconv = GBCONV_PATH;
const std::string corpus = ICV_CORPUS;
const std::vector<std::string> with_adapter = {"GCONV_PATH=" ICV_GCONV_DIR, "ICVHOST_MODULE_DIR=" ICV_MODULE_DIR};

test::result run_gbconv(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {gbconv, "-M", ICV_MODULE_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(corpus);
    return test::run(argv);
}

test::result run_iconv_with_adapter(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {ICV_SYSTEM_ICONV};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(corpus);
    return test::run(argv, "", with_adapter);
}

struct corpus_case {
    const char *what;
    std::vector<std::string> iconv_args;
    int iconv_status;
    std::vector<std::string> gbconv_args;
};

TEST(SystemIconv, WithTheAdapterWritesWhatGbconvWrites)
{
#ifdef ICV_SANITIZED
    GTEST_SKIP() << "the system's iconv cannot load modules built with sanitizers";
#endif
    const corpus_case cases[] = {
        {"default", {"-f", "UCS-2BE", "-t", "GB2312"}, 0, {"-f", "UCS-2BE", "-t", "GB2312"}},
        {"other names", {"-f", "UNICODEBIG", "-t", "EUC-CN"}, 0, {"-f", "UNICODEBIG", "-t", "EUC-CN"}},
        {"-c", {"-c", "-f", "UCS-2BE", "-t", "GB2312"}, 0, {"-c", "-f", "UCS-2BE", "-t", "GB2312"}},
        // iconv(1) reports the omitted characters of //IGNORE as an error; gbconv does not.
        {"//IGNORE", {"-f", "UCS-2BE", "-t", "GB2312//IGNORE"}, 1, {"-f", "UCS-2BE", "-t", "GB2312//IGNORE"}},
    };
    for (const corpus_case &c : cases) {
        SCOPED_TRACE(c.what);
        const test::result system = run_iconv_with_adapter(c.iconv_args);
        const test::result ours = run_gbconv(c.gbconv_args);
        EXPECT_EQ(system.status, c.iconv_status) << system.err;
        EXPECT_EQ(ours.status, 0) << ours.err;
        EXPECT_GT(ours.out.size(), 1000000u);
        EXPECT_TRUE(system.out == ours.out) << "outputs differ, " << system.out.size() << " and "
                                            << ours.out.size() << " bytes";
    }
}

struct missing_module_case {
    const char *what;
    std::string dir;      // the module directory the adapter is given
    std::string reason;   // the adapter's one line, after its file name
};

// The adapter says where it looked for the module, in one line before glibc's own message.
TEST(SystemIconv, WithoutAModuleTheAdapterSaysWhereItLooked)
{
#ifdef ICV_SANITIZED
    GTEST_SKIP() << "the system's iconv cannot load modules built with sanitizers";
#endif
    test::temp_dir empty;
    const missing_module_case cases[] = {
        {"empty directory", empty.path().string(), "no module UCS-2BE%GB2312.so in " + empty.path().string()},
        {"no directory", (empty / "absent").string(),
         "cannot read module directory " + (empty / "absent").string() + ": No such file or directory"},
    };
    for (const missing_module_case &c : cases) {
        SCOPED_TRACE(c.what);
        const test::result r = test::run({ICV_SYSTEM_ICONV, "-f", "UCS-2BE", "-t", "GB2312", ICV_SAMPLE}, "",
                                         {"GCONV_PATH=" ICV_GCONV_DIR, "ICVHOST_MODULE_DIR=" + c.dir});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string line = "ICV-UCS2BE-GB2312.so: " + c.reason + "\n";
        EXPECT_EQ(r.err.substr(0, line.size()), line) << r.err;
        EXPECT_NE(r.err.find("not supported", line.size()), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("ICV-UCS2BE-GB2312", line.size()), std::string::npos) << "said once: " << r.err;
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
    // The corpus does have characters GB2312 lacks: without -c they are "?".
    const test::result replaced = test::run({gbconv, "-M", ICV_MODULE_DIR, "-f", "UCS-2BE", "-t", "GB2312", input});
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
