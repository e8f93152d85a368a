// gbconv, the command-line converter: conversion and its options, error reports with byte offsets,
// exit status, output files that are replaced only on success, and output that does not depend on the
// size of the buffers the input is read in.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace fs = std::filesystem;
using test::ucs2be;

namespace {

const std::string gbconv = GBCONV_PATH;
const std::string module_dir = ICV_MODULE_DIR;

// gbconv -M <module_dir> -f UCS-2BE -t GB2312 <args...>
test::result run_gbconv(const std::vector<std::string> &args, const std::string &stdin_path = "")
{
    std::vector<std::string> argv = {gbconv, "-M", module_dir, "-f", "UCS-2BE", "-t", "GB2312"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv, stdin_path);
}

// The system's own converter, as an oracle for text GB2312 has every character of.
std::string system_iconv(const std::string &input)
{
    iconv_t cd = iconv_open("GB2312", "UCS-2BE");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(input.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(input.data());
    size_t left = input.size();
    char *op = out.data();
    size_t room = out.size();
    EXPECT_EQ(iconv(cd, &in, &left, &op, &room), 0u);
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

// "A", U+4E2D, a lone surrogate, U+20AC (GB2312 lacks it), "B".
const std::string mixed = ucs2be({0x41, 0x4E2D, 0xD800, 0x20AC, 0x42});

struct conversion_case {
    const char *what;
    std::string input;
    std::vector<std::string> args;
    std::string out;
    int status;
    const char *err;  // part of standard error, "" for none at all
};

TEST(Cli, ConvertsWithTheBehaviourOptions)
{
    const conversion_case cases[] = {
        {"default", ucs2be({0x41, 0x4E2D, 0x20AC, 0x42}), {}, "A\xD6\xD0?B", 0, ""},
        {"byte-order mark dropped", ucs2be({0xFEFF, 0x41, 0xFEFF}), {}, "A", 0, ""},
        {"stops at illegal input", mixed, {}, "A\xD6\xD0", 1, "illegal input sequence at position 4"},
        {"odd byte at the end", ucs2be("ab") + "\x4E", {}, "ab", 1,
         "incomplete character or shift sequence at end of buffer (position 4)"},
        {"-c", mixed, {"-c"}, "A\xD6\xD0" "B", 0, ""},
        {"//IGNORE", mixed, {"-t", "GB2312//IGNORE"}, "A\xD6\xD0" "B", 0, ""},
        {"--discard-illegal", mixed, {"--discard-illegal"}, "A\xD6\xD0?B", 0, ""},
        {"--subst-illegal", mixed, {"--subst-illegal"}, "A\xD6\xD0??B", 0, ""},
        {"--hex-illegal", mixed, {"--hex-illegal"}, "A\xD6\xD0IL--D8IL--00?B", 0, ""},
        {"--discard-non-id", mixed, {"--discard-non-id"}, "A\xD6\xD0", 1, "illegal input sequence at position 4"},
        {"--hex-non-id", mixed, {"--hex-non-id", "--discard-illegal"}, "A\xD6\xD0NI--20NI--ACB", 0, ""},
        {"//HEX-NON-ID,DISCARD-ILLEGAL", mixed, {"-t", "euc-cn//hex-non-id,discard-illegal"},
         "A\xD6\xD0NI--20NI--ACB", 0, ""},
        {"--unhex-non-id", ucs2be("xNI--41yIL--42"), {"--unhex-non-id"}, "xAyIL--42", 0, ""},
        {"--unhex-illegal", ucs2be("xNI--41yIL--42"), {"--unhex-illegal"}, "xNI--41yB", 0, ""},
        {"hex text held at the end is written", ucs2be("xNI-"), {"--unhex-non-id"}, "xNI-", 0, ""},
    };
    for (const conversion_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        test::write_file(dir / "in", c.input);
        for (bool from_stdin : {false, true}) {
            SCOPED_TRACE(from_stdin ? "standard input" : "file");
            std::vector<std::string> args = c.args;
            if (!from_stdin)
                args.push_back((dir / "in").string());
            const test::result r = run_gbconv(args, from_stdin ? (dir / "in").string() : "");
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.status, c.status);
            if (*c.err == '\0') {
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            }
        }
    }
}

TEST(Cli, SampleConvertsAsTheSystemConverterDoes)
{
    const std::string sample = test::read_file(ICV_SAMPLE);
    const test::result r = run_gbconv({ICV_SAMPLE});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, system_iconv(sample));
    EXPECT_NE(r.out.find("\xC3\xF7\xD4\xC2"), std::string::npos);  // 明月
}

struct error_case {
    const char *what;
    std::vector<std::string> argv;  // after the program name
    const char *err;
};

TEST(Cli, ReportsUsageAndOpenErrorsWithStatus1)
{
    test::temp_dir dir;
    const error_case cases[] = {
        {"no codesets", {"-M", module_dir}, "both -f FROM and -t TO are needed"},
        {"no module", {"-M", module_dir, "-f", "UTF-8", "-t", "GB2312"},
         "cannot convert from `UTF-8' to `GB2312': no module UTF-8%GB2312.so"},
        {"refused name", {"-M", module_dir, "-f", "../../x", "-t", "GB2312"}, "not made of letters"},
        {"unknown flag", {"-M", module_dir, "-f", "UCS-2BE", "-t", "GB2312//FOO"}, "unknown flag \"FOO\""},
        {"no module directory", {"-M", (dir / "absent").string(), "-f", "UCS-2BE", "-t", "GB2312"},
         "cannot read module directory"},
        {"unknown option", {"--bogus"}, "Try `gbconv --help'"},
        {"buffer size 0", {"--buffer-size=0"}, "invalid buffer size `0'"},
        {"output buffer size 0", {"--buffer-size=8,0"}, "invalid buffer size `8,0'"},
        {"output directory missing",
         {"-M", module_dir, "-f", "UCS-2BE", "-t", "GB2312", "-o", (dir / "absent" / "out").string()},
         "cannot create output file"},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {gbconv};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        const test::result r = test::run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST(Cli, HelpVersionAndList)
{
    test::result r = test::run({gbconv, "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *option : {"--from-code", "--to-code", "--output", "--list", "--verbose", "--translit",
                               "--subst-illegal", "--discard-illegal", "--hex-illegal", "--unhex-illegal",
                               "--discard-non-id", "--hex-non-id", "--unhex-non-id", "--buffer-size"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;

    r = test::run({gbconv, "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("gbconv ") + GBCONV_VERSION + "\n");

    r = test::run({gbconv, "-M", module_dir, "-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "UCS-2BE -> GB2312\n");

    test::temp_dir dir;
    fs::copy_file(module_dir + "/UCS-2BE%GB2312.so", dir / "UCS-2BE%GB2312.so");
    test::write_file(dir / "A%B.so", "");
    r = test::run({gbconv, "--module-dir", dir.path().string(), "--list"});
    EXPECT_EQ(r.out, "A -> B\nUCS-2BE -> GB2312\n");
}

TEST(Cli, ConvertsSeveralInputsInOrder)
{
    test::temp_dir dir;
    test::write_file(dir / "one", ucs2be("one "));
    test::write_file(dir / "two", ucs2be("two "));
    test::write_file(dir / "odd", ucs2be("odd") + "\x4E");
    const std::string one = (dir / "one").string(), two = (dir / "two").string(), odd = (dir / "odd").string();

    test::result r = run_gbconv({one, "-", two}, (dir / "two").string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "one two two ");

    // A file that cannot be opened is reported and skipped; the status says so.
    r = run_gbconv({one, (dir / "absent").string(), two});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "one two ");
    EXPECT_NE(r.err.find("cannot open input file `" + (dir / "absent").string() + "'"), std::string::npos);

    // A conversion error ends the run, naming the file and the offset within it.
    r = run_gbconv({one, odd, two});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "one odd");
    EXPECT_NE(r.err.find(odd + ": incomplete character or shift sequence at end of buffer (position 6)"),
              std::string::npos)
        << r.err;
}

mode_t mode_of(const fs::path &p)
{
    struct stat sb;
    stat(p.c_str(), &sb);
    return sb.st_mode & 07777;
}

struct output_file_case {
    const char *what;
    std::string input;
    bool target_exists;
    bool target_is_input;
    int status;
    std::string expected;  // the target's content afterwards
};

TEST(Cli, OutputFileIsReplacedOnlyWhenTheConversionSucceeds)
{
    const std::string good = ucs2be({0x41, 0x4E2D});
    const std::string bad = ucs2be({0x41, 0xDC00, 0x42});
    const std::string old_content = "old content";
    const output_file_case cases[] = {
        {"new file", good, false, false, 0, "A\xD6\xD0"},
        {"existing file", good, true, false, 0, "A\xD6\xD0"},
        {"existing file, failed conversion", bad, true, false, 1, old_content},
        {"output is the input", good, true, true, 0, "A\xD6\xD0"},
        {"output is the input, failed conversion", bad, true, true, 1, bad},
    };
    const mode_t mask = umask(0);
    umask(mask);
    for (const output_file_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        const fs::path input = dir / "input", target = c.target_is_input ? input : dir / "target";
        test::write_file(input, c.input);
        if (c.target_exists && !c.target_is_input)
            test::write_file(target, old_content);
        if (c.target_exists)
            chmod(target.c_str(), 0640);

        const test::result r = run_gbconv({"-o", target.string(), input.string()});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(test::read_file(target), c.expected);
        EXPECT_EQ(mode_of(target), c.target_exists ? 0640 : (0666 & ~mask));
        // Nothing but the input and the target is left behind.
        size_t files = 0;
        for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir.path()))
            ++files;
        EXPECT_EQ(files, c.target_is_input ? 1u : 2u);
    }
}

TEST(Cli, VerboseReportsTheNonIdenticalCountWhateverTheBufferSize)
{
    test::temp_dir dir;
    // Three characters GB2312 lacks (U+20AC, U+00C0, U+00DF), 6 input bytes.
    test::write_file(dir / "in", ucs2be({0x20AC, 0x41, 0x4E2D, 0xC0, 0x42, 0xDF, 0x43}));
    for (const char *size : {"65536", "1", "3", "5,1"}) {
        SCOPED_TRACE(size);
        const test::result r = run_gbconv({"--verbose", std::string("--buffer-size=") + size, (dir / "in").string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "?A\xD6\xD0?B?C");
        EXPECT_NE(r.err.find("non-identical characters: 6 input bytes"), std::string::npos) << r.err;
    }
}

// Text in which characters, byte-order marks, characters GB2312 lacks and hex text cross every
// buffer boundary for some buffer size.
std::string boundary_text()
{
    std::string text = test::read_file(ICV_SAMPLE);
    text += ucs2be({0xFEFF, 0x20AC, 0x4E2D, 0xFEFF, 0x41});
    text += ucs2be("NI--41IL--42NI-4NI--zNNI--43");
    text += ucs2be({0x6587, 0xC0, 0x5B57});
    return text;
}

struct buffer_case {
    const char *what;
    std::string input;
    std::vector<std::string> args;
};

TEST(Cli, OutputDoesNotDependOnTheBufferSizes)
{
    const std::string text = boundary_text();
    const buffer_case cases[] = {
        {"default flags", text, {}},
        {"hex restoration and hex text", text, {"--unhex-non-id", "--unhex-illegal", "--hex-non-id"}},
        {"illegal character ends the run", text + ucs2be({0x41, 0xDFFF, 0x42}), {}},
        {"odd byte at the end", text + "\x4E", {}},
        {"illegal characters as hex text", text + ucs2be({0xD800, 0xFFFE, 0x42}), {"--hex-illegal"}},
    };
    for (const buffer_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        test::write_file(dir / "in", c.input);
        std::vector<std::string> args = c.args;
        args.push_back((dir / "in").string());
        const test::result whole = run_gbconv(args);
        for (size_t in = 1; in <= 20; ++in) {
            for (const char *out : {"", ",1", ",7"}) {
                const std::string size = std::to_string(in) + out;
                SCOPED_TRACE("--buffer-size=" + size);
                std::vector<std::string> sized = args;
                sized.insert(sized.begin(), "--buffer-size=" + size);
                const test::result r = run_gbconv(sized);
                EXPECT_EQ(r.status, whole.status);
                EXPECT_EQ(r.out, whole.out);
                EXPECT_EQ(r.err, whole.err);
            }
        }
    }
}

}  // namespace
