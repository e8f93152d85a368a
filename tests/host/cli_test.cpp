// gbconv, the command-line converter: conversion and its options, error reports with byte offsets,
// exit status, output files that are replaced only on success (and devices and FIFOs that are written
// as they are), the warning when no transliteration module can be used, and output that does not
// depend on the size of the buffers the input is read in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "system_iconv.h"
#include "utf16.h"

// The tests run the gbconv program as a child process on input written to a temporary directory
// and compare its standard output, standard error, exit status and, for -o, the directory's
// contents with what a table row expects. Conversions go through run_pair, directly or by way of
// run_gbconv; a test that needs another module directory, other users or signals builds its own
// argument list. Instead of fixed text, some tests take their expectation from the system's
// converter or from a run with the default buffers. Little is shared beyond constants, but the
// umask and signal dispositions of the test process are changed for a moment and put back. The
// parts about iconv(1) and about installed transliteration modules are compiled only when the
// build defines their macros.
extern char **environ;

namespace fs = std::filesystem;
using test::ucs2be;

namespace {

// The build passes the path of the program in a macro. It should be more than the bare word
// gbconv, because ReportsUsageAndOpenErrorsWithStatus1 checks that this string does not occur in
// reports that themselves begin with "gbconv: ".
const std::string gbconv = GBCONV_PATH;
// Holds one shared object for each pair, named FROM%TO.so. Tests that need a smaller module
// directory build the source path as module_dir + "/" + name + ".so" and copy the file from here.
const std::string module_dir = ICV_MODULE_DIR;
// What `gbconv -l` shows for the build's modules, in the order of their file names.
const std::string build_modules_listed =
    "GB18030 -> UCS-2BE\nGB18030 -> UTF-16\nGB18030 -> UTF-16BE\nGB18030 -> UTF-16LE\nGB18030 -> UTF-8\n"
    "GB2312 -> UCS-2BE\nGB2312 -> UTF-16\nGB2312 -> UTF-16BE\nGB2312 -> UTF-16LE\nGB2312 -> UTF-8\n"
    "GBK -> UCS-2BE\nGBK -> UTF-16\nGBK -> UTF-16BE\nGBK -> UTF-16LE\nGBK -> UTF-8\n"
    "UCS-2BE -> GB18030\nUCS-2BE -> GB2312\nUCS-2BE -> GBK\n"
    "UTF-16 -> GB18030\nUTF-16 -> GB2312\nUTF-16 -> GBK\nUTF-16BE -> GB18030\nUTF-16BE -> GB2312\nUTF-16BE -> GBK\n"
    "UTF-16LE -> GB18030\nUTF-16LE -> GB2312\nUTF-16LE -> GBK\n"
    "UTF-8 -> GB18030\nUTF-8 -> GB2312\nUTF-8 -> GBK\n";

// The result carries no byte-order mark; a case that needs one puts it in front itself, as
// "\xFE\xFF" + utf16be(text). A character beyond the BMP becomes a surrogate pair, so
// U"A\U00020000" gives 41 00 40 D8 00 DC here and 00 41 D8 40 DC 00 from utf16be.
std::string utf16le(std::u32string_view text) { return icv_test::utf16(text, icv_test::byte_order::little); }
std::string utf16be(std::u32string_view text) { return icv_test::utf16(text, icv_test::byte_order::big); }

// gbconv -M <module_dir> -f FROM -t TO <args...>
test::result run_pair(const std::string &from, const std::string &to, const std::vector<std::string> &args,
                      const std::string &stdin_path = "")
{
    // The options of a case come after the standard -f and -t, so a case can carry a -t of its
    // own: {"-t", "GB2312//IGNORE"} yields "-t GB2312 -t GB2312//IGNORE", and the expected results
    // rely on the last one taking effect. Putting args first would undo such cases.
    std::vector<std::string> argv = {gbconv, "-M", module_dir, "-f", from, "-t", to};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv, stdin_path);
}

// gbconv -M <module_dir> -f UCS-2BE -t GB2312 <args...>
test::result run_gbconv(const std::vector<std::string> &args, const std::string &stdin_path = "")
{
    return run_pair("UCS-2BE", "GB2312", args, stdin_path);
}

// The system's own converter, as an oracle for text GB2312 has every character of.
std::string system_iconv(const std::string &input, const char *to = "GB2312", const char *from = "UCS-2BE")
{
    // The target comes before the source, the order iconv_open uses and the reverse of run_pair's.
    // The defaults fit the sample file; boundary_text_utf8 passes only another target to get the
    // same text in UTF-8.
    icv_test::system_iconv cd(to, from);
    const std::optional<std::string> out = cd.convert(input);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a refusal is recorded as a
    // failure and the caller goes on with an empty string.
    EXPECT_TRUE(out) << "the system's converter refused the text";
    return out.value_or("");
}

// "A", U+4E2D, a lone surrogate, U+20AC (GB2312 lacks it), "B".
const std::string mixed = ucs2be({0x41, 0x4E2D, 0xD800, 0x20AC, 0x42});

// A row for the pair UCS-2BE to GB2312. Each row is run twice, with the input as a named file and
// on standard input, and must give the same output and status both times.
struct conversion_case {
    const char *what;
    std::string input;
    std::vector<std::string> args;
    std::string out;
    int status;
    const char *err;  // part of standard error, "" for none at all
};

// Positions are byte offsets into the input. In `mixed` the units start at 0 (U+0041), 2 (U+4E2D),
// 4 (the lone surrogate D800), 6 (U+20AC) and 8 (U+0042). A run without options therefore stops at
// position 4, and one that discards illegal input gets as far as 6. The --discard-non-id row still
// stops at 4, since a lone surrogate is illegal input and not a character the target lacks.
TEST(Cli, ConvertsWithTheBehaviourOptions)
{
    // Some expected strings are split, as in "A\xD6\xD0" "B", because a hexadecimal escape takes
    // in every hex digit that follows: "\xD0B" would be read as one escape with the value D0B. No
    // split is needed before "?" or "N", which are not hex digits. Hex text spells out each input
    // byte by itself, so U+20AC becomes NI--20NI--AC and the illegal D800 becomes IL--D8IL--00.
    const conversion_case cases[] = {
        {"default: a character GB2312 lacks ends the run", ucs2be({0x41, 0x4E2D, 0x20AC, 0x42}), {}, "A\xD6\xD0", 1,
         "cannot convert the character at position 4: the target codeset lacks it"},
        {"--subst-non-id", ucs2be({0x41, 0x4E2D, 0x20AC, 0x42}), {"--subst-non-id"}, "A\xD6\xD0?B", 0, ""},
        {"//SUBST-NON-ID", ucs2be({0x41, 0x4E2D, 0x20AC, 0x42}), {"-t", "GB2312//subst-non-id"}, "A\xD6\xD0?B", 0,
         ""},
        {"byte-order mark dropped", ucs2be({0xFEFF, 0x41, 0xFEFF}), {}, "A", 0, ""},
        {"stops at illegal input", mixed, {}, "A\xD6\xD0", 1, "illegal input sequence at position 4"},
        {"odd byte at the end", ucs2be("ab") + "\x4E", {}, "ab", 1,
         "incomplete character or shift sequence at end of buffer (position 4)"},
        {"-c", mixed, {"-c"}, "A\xD6\xD0" "B", 0, ""},
        {"//IGNORE: exit status 1 when something was omitted", mixed, {"-t", "GB2312//IGNORE"}, "A\xD6\xD0" "B", 1,
         "characters that cannot be converted were omitted"},
        {"//IGNORE with nothing to omit", ucs2be("ab"), {"-t", "GB2312//IGNORE"}, "ab", 0, ""},
        {"-c and //IGNORE", mixed, {"-c", "-t", "GB2312//IGNORE"}, "A\xD6\xD0" "B", 0, ""},
        {"-c leaves hex text to --hex-non-id", mixed, {"-c", "--hex-non-id"}, "A\xD6\xD0NI--20NI--ACB", 0, ""},
        {"-c leaves illegal input to --subst-illegal", mixed, {"-c", "--subst-illegal"}, "A\xD6\xD0?B", 0, ""},
        {"--discard-illegal", mixed, {"--discard-illegal", "--subst-non-id"}, "A\xD6\xD0?B", 0, ""},
        {"--discard-illegal, then a character GB2312 lacks", mixed, {"--discard-illegal"}, "A\xD6\xD0", 1,
         "cannot convert the character at position 6"},
        {"--subst-illegal", mixed, {"--subst-illegal", "--subst-non-id"}, "A\xD6\xD0??B", 0, ""},
        {"--hex-illegal", mixed, {"--hex-illegal", "--subst-non-id"}, "A\xD6\xD0IL--D8IL--00?B", 0, ""},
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
            // A copy, because the file name is added for one of the two runs only; the run on
            // standard input must have no file operand.
            std::vector<std::string> args = c.args;
            if (!from_stdin)
                args.push_back((dir / "in").string());
            const test::result r = run_gbconv(args, from_stdin ? (dir / "in").string() : "");
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.status, c.status);
            // An empty string is found in any text, so a search could not show that nothing was
            // reported. Rows without a message compare standard error as a whole instead.
            if (*c.err == '\0') {
                EXPECT_EQ(r.err, "");
            } else {
                // A search and not a comparison, because the same row serves both runs and a
                // report about a named file has that name in front of the message, as
                // ConvertsSeveralInputsInOrder checks.
                EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            }
        }
    }
}

// Like conversion_case, with the pair as part of the row. The names may be aliases (utf8, CP936,
// UNICODEBIG), and `to` may carry flags after "//", so the rows cover name lookup as well as
// conversion.
struct pair_case {
    const char *what;
    const char *from;
    const char *to;
    std::string input;
    std::vector<std::string> args;
    std::string out;
    int status;
    const char *err;  // part of standard error, "" for none at all
};

// The other modules through the same options and flag names; positions are byte offsets whatever
// the width of the characters.
TEST(Cli, ConvertsEveryPairWithItsFlags)
{
    // Three bytes in UTF-8 (E4 B8 AD) but two in GB2312. That is why an error right after "A" and
    // this character is expected at position 4 when the input is UTF-8 and at position 3 when it
    // is GB2312.
    const std::string zhong_utf8 = test::utf8(U"\u4E2D");  // 中, D6 D0 in GB2312
    const pair_case cases[] = {
        {"UTF-8: characters GB2312 lacks", "UTF-8", "GB2312", test::utf8(U"A\u4E2D\u20AC\u00C4\U0001F600B"),
         {"--subst-non-id"}, "A\xD6\xD0???B", 0, ""},
        {"UTF-8: a character GB2312 lacks ends the run", "UTF-8", "GB2312", test::utf8(U"A\u4E2D\U0001F600B"), {},
         "A\xD6\xD0", 1, "cannot convert the character at position 4: the target codeset lacks it"},
        {"UTF-8: -c omits illegal and lacking characters alike", "UTF-8", "GB2312",
         test::utf8(U"A\U0001F600") + "\xC3(" + test::utf8(U"\u4E2D"), {"-c"}, "A(\xD6\xD0", 0, ""},
        {"UTF-8: byte-order mark at the start only", "utf8", "EUC-CN", test::utf8(U"\uFEFFA\uFEFF"), {"--subst-non-id"},
         "A?", 0, ""},
        {"UTF-8: hex text", "UTF-8", "GB2312//HEX-NON-ID,HEX-ILLEGAL", test::utf8(U"A\u20AC") + "\xFF" "B", {},
         "ANI--E2NI--82NI--ACIL--FFB", 0, ""},
        {"UTF-8: illegal sequence", "UTF-8", "GB2312", "A" + zhong_utf8 + "\xC3(", {}, "A\xD6\xD0", 1,
         "illegal input sequence at position 4"},
        {"UTF-8: incomplete character", "UTF-8", "GB2312", "A" + zhong_utf8 + "\xE4\xB8", {}, "A\xD6\xD0", 1,
         "incomplete character or shift sequence at end of buffer (position 4)"},
        {"UTF-8: -c", "UTF-8", "GB2312", "A\xFF\xE2\x82\xAC" "B", {"-c"}, "AB", 0, ""},
        {"UTF-8: a cut sequence is one illegal character", "UTF-8", "GB2312", "A\xE2\x82" "B",
         {"--subst-illegal"}, "A?B", 0, ""},
        {"GB2312 to UTF-8", "GB2312", "UTF-8", "A\xD6\xD0\xA1\xA4", {}, "A" + zhong_utf8 + "\xC2\xB7", 0, ""},
        {"GB2312 to UTF-8: hex text restored", "GB2312", "UTF-8//UNHEX-NON-ID,UNHEX-ILLEGAL",
         "xNI--E2NI--82NI--ACyIL--FF", {}, "x\xE2\x82\xACy\xFF", 0, ""},
        {"GB2312 to UTF-8: illegal sequence", "GB2312", "UTF-8", "A\xD6\xD0\xA1" "A", {}, "A" + zhong_utf8, 1,
         "illegal input sequence at position 3"},
        {"GB2312 to UTF-8: incomplete character", "EUC-CN", "UTF8", "A\xD6\xD0\xD6", {}, "A" + zhong_utf8, 1,
         "incomplete character or shift sequence at end of buffer (position 3)"},
        {"GB2312 to UCS-2BE", "GB2312", "UCS-2BE", "A\xD6\xD0", {}, ucs2be({0x41, 0x4E2D}), 0, ""},
        {"GB2312 to UCS-2BE: hex text restored", "CN-GB", "UNICODEBIG", "NI--4ENI--2DIL--00", {"--unhex-non-id"},
         "\x4E\x2D" + ucs2be("IL--00"), 0, ""},
        {"GB2312 to UCS-2BE: illegal byte as hex text", "GB2312", "UCS-2BE", "A\xFF" "B", {"--hex-illegal"},
         ucs2be("AIL--FFB"), 0, ""},
        {"GB2312 to UCS-2BE: illegal units replaced", "GB2312", "UCS-2BE", "A\x81\x40\xA1\nB", {"--subst-illegal"},
         ucs2be("A??\nB"), 0, ""},
        // A character cut by the end of the input is illegal when an option says what becomes of one.
        {"UTF-8: cut at the end, hex text", "UTF-8", "GB2312", "a\xE4\xB8", {"--hex-illegal"}, "aIL--E4IL--B8", 0, ""},
        {"UTF-8: cut at the end, replaced", "UTF-8", "GB2312", "a\xE4\xB8", {"--subst-illegal"}, "a?", 0, ""},
        {"UTF-8: cut at the end, discarded", "UTF-8", "GB2312", "a\xE4\xB8", {"--discard-illegal"}, "a", 0, ""},
        {"UTF-8: cut at the end, -c", "UTF-8", "GB2312", "a\xE4\xB8", {"-c"}, "a", 0, ""},
        {"UTF-8: cut at the end, //IGNORE", "UTF-8", "GB2312//IGNORE", "a\xE4\xB8", {}, "a", 1,
         "characters that cannot be converted were omitted"},
        {"UTF-8: cut at the end, discarding wins", "UTF-8", "GB2312", "a\xE4\xB8",
         {"--hex-illegal", "--discard-illegal"}, "a", 0, ""},
        {"UCS-2BE: odd byte at the end, hex text", "UCS-2BE", "GB2312", ucs2be("ab") + "\x4E", {"--hex-illegal"},
         "abIL--4E", 0, ""},
        {"UTF-8 to GBK: cut at the end, hex text", "UTF-8", "CP936", "a\xE4\xB8", {"--hex-illegal"}, "aIL--E4IL--B8", 0,
         ""},
        {"UCS-2BE to GB18030: odd byte at the end, hex text", "UCS-2BE", "GB18030", ucs2be("ab") + "\x4E",
         {"--hex-illegal"}, "abIL--4E", 0, ""},
        {"GB18030 to UTF-8: cut at the end, hex text", "GB18030", "UTF-8", "a\x81\x30\x81", {"--hex-illegal"},
         "aIL--81IL--30IL--81", 0, ""},
        {"GB2312 to UCS-2BE: cut at the end, hex text", "GB2312", "UCS-2BE", "a\xD6", {"--hex-illegal"},
         ucs2be("aIL--D6"), 0, ""},
        {"GB2312 to UCS-2BE: cut at the end, replaced", "GB2312", "UCS-2BE", "a\xD6", {"--subst-illegal"},
         ucs2be("a?"), 0, ""},
        {"GB2312 to UTF-8: held hex text comes before the cut character", "GB2312", "UTF-8", "xNI--4\xD6",
         {"--unhex-non-id", "--hex-illegal"}, "xNI--4IL--D6", 0, ""},
        // UTF-16: a mark at the start chooses the order of UTF-16 and is dropped, none is big-endian;
        // UTF-16 writes FE FF and big-endian units, UTF-16LE and UTF-16BE no mark.
        {"UTF-16: little-endian after FF FE", "UTF-16", "GB2312", "\xFF\xFE\x2D\x4E", {}, "\xD6\xD0", 0, ""},
        {"UTF-16: big-endian after FE FF", "UTF16", "GB2312", "\xFE\xFF\x4E\x2D", {}, "\xD6\xD0", 0, ""},
        {"UTF-16: big-endian without a mark, U+FEFF inside is a character", "UTF-16", "GB18030", "\x4E\x2D\xFE\xFF",
         {}, "\xD6\xD0\x84\x31\x95\x33", 0, ""},
        {"UTF-16LE: a surrogate pair", "UTF-16LE", "GB18030", utf16le(U"A\U00020000"), {}, "A\x95\x32\x82\x36", 0,
         ""},
        {"UTF-16LE: a lone surrogate is illegal", "UTF-16LE", "GB2312",
         icv_test::utf16_units(u"A\xDC00\x4E2D", icv_test::byte_order::little), {}, "A", 1,
         "illegal input sequence at position 2"},
        {"UTF-16LE: a lone surrogate as hex text, then the unit after it", "UTF16LE", "GB2312",
         icv_test::utf16_units(u"A\xD800\x4E2D", icv_test::byte_order::little), {"--hex-illegal"},
         "AIL--00IL--D8\xD6\xD0", 0, ""},
        {"UTF-16LE: a high surrogate at the end", "UTF-16LE", "GB18030",
         icv_test::utf16_units(u"A\xD840", icv_test::byte_order::little), {}, "A", 1,
         "incomplete character or shift sequence at end of buffer (position 2)"},
        {"UTF-16BE: U+FFFE is a character GB2312 lacks", "UTF-16BE", "GB2312", utf16be(U"A\uFFFE"), {"--hex-non-id"},
         "ANI--FFNI--FE", 0, ""},
        {"UTF-16BE: odd byte at the end, hex text", "UTF16BE", "GB2312", utf16be(U"ab") + "\x4E", {"--hex-illegal"},
         "abIL--4E", 0, ""},
        {"GB2312 to UTF-16: the mark, then big-endian", "GB2312", "UTF-16", "A\xD6\xD0", {},
         "\xFE\xFF" + utf16be(U"A\u4E2D"), 0, ""},
        {"GB18030 to UTF-16LE: no mark, a surrogate pair", "GB18030", "UTF-16LE", "A\x95\x32\x82\x36", {},
         utf16le(U"A\U00020000"), 0, ""},
        {"GBK to UTF-16BE", "CP936", "UnicodeBigUnmarked", "\x80\x81\x40", {}, utf16be(U"\u20AC\u4E02"), 0, ""},
        {"GB2312 to UTF-16LE: cut at the end, hex text", "GB2312", "UTF-16LE", "a\xD6", {"--hex-illegal"},
         utf16le(U"aIL--D6"), 0, ""},
        {"GB2312 to UTF-16: cut at the end, hex text after the mark", "GB2312", "UTF-16", "a\xD6", {"--hex-illegal"},
         "\xFE\xFF" + utf16be(U"aIL--D6"), 0, ""},
        // UTF-16's mark stands once in front of the text, also when the cut character is all of it.
        {"GB2312 to UTF-16: cut at the end replaced, no second mark", "GB2312", "UTF-16", "a\xD6", {"--subst-illegal"},
         "\xFE\xFF" + utf16be(U"a?"), 0, ""},
        {"GB2312 to UTF-16: only a cut character, as hex text", "GB2312", "UTF-16", "\xD6", {"--hex-illegal"},
         "\xFE\xFF" + utf16be(U"IL--D6"), 0, ""},
        {"GB2312 to UTF-16: only a cut character, replaced", "GB2312", "UTF-16", "\xD6", {"--subst-illegal"},
         "\xFE\xFF" + utf16be(U"?"), 0, ""},
    };
    for (const pair_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        test::write_file(dir / "in", c.input);
        std::vector<std::string> args = c.args;
        // The input goes in as a named file here; reading from standard input is left to the test
        // above, which uses one pair.
        args.push_back((dir / "in").string());
        const test::result r = run_pair(c.from, c.to, args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        if (*c.err == '\0') {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
}

// A text, with the form it must take in GB2312. The middle form is checked too, so that two
// mistakes that cancel each other out do not pass.
struct round_trip_case {
    const char *what;
    std::string text;
    std::string hex;  // the GB2312 text between
};

// UTF-8 with characters GB2312 lacks survives GB2312 as hex text, and its restoration gives back the
// same bytes, whatever the buffers each run reads in.
TEST(Cli, TextSurvivesARoundTripThroughGB2312AsHexText)
{
    // In the second row FF gives IL--FF, the whole E4 B8 AD gives D6 D0, the cut E4 B8 gives
    // IL--E4IL--B8, "a" stays, and C0 80 gives IL--C0IL--80. The NI and IL prefixes keep lacking
    // characters apart from illegal bytes, and the way back needs both --unhex flags to restore
    // them all.
    const round_trip_case cases[] = {
        {"characters GB2312 lacks", test::utf8(U"\u20AC \U0001F600 \u00C4 \u4E2D\u6587\n"),
         "NI--E2NI--82NI--AC NI--F0NI--9FNI--98NI--80 NI--C3NI--84 \xD6\xD0\xCE\xC4\n"},
        // A stray FF, 中, 中 cut after two bytes, "a", an overlong NUL.
        {"and ill-formed bytes", "\xFF" "\xE4\xB8\xAD" "\xE4\xB8" "a" "\xC0\x80",
         "IL--FF\xD6\xD0IL--E4IL--B8aIL--C0IL--80"},
        {"and a character cut by the end of the input", "a\xE4\xB8", "aIL--E4IL--B8"},
    };
    for (const round_trip_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        const std::string in = (dir / "in.txt").string(), mid = (dir / "mid.gb2312").string(),
                          back = (dir / "back.txt").string();
        test::write_file(in, c.text);
        // A group such as IL--FF is six bytes long, so buffers of 5 bytes or 1 byte cut every
        // group somewhere, while 65536 takes in the whole text at once. The expected bytes are the
        // same for all three.
        for (const char *size : {"65536", "1", "5"}) {
            SCOPED_TRACE(std::string("--buffer-size=") + size);
            const std::string buffers = std::string("--buffer-size=") + size;
            // The first run writes `mid`, which the second reads, so their order matters. Only
            // status 0 is demanded even for ill-formed input, because HEX-ILLEGAL turns what would
            // end the run into text.
            test::result r = run_pair("UTF-8", "GB2312//HEX-NON-ID,HEX-ILLEGAL", {buffers, "-o", mid, in});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(test::read_file(mid), c.hex);
            r = run_pair("GB2312", "UTF-8//UNHEX-NON-ID,UNHEX-ILLEGAL", {buffers, "-o", back, mid});
            EXPECT_EQ(r.status, 0) << r.err;
            // Compares bytes, since the restored text may be ill-formed UTF-8. Unlike EXPECT_EQ,
            // EXPECT_TRUE on a comparison prints neither of the two strings when it fails.
            EXPECT_TRUE(test::read_file(back) == c.text);
        }
    }
}

// UTF-16 text, a character beyond the Basic Multilingual Plane among it, comes back from GB 18030 byte
// for byte, whatever the buffers cut (inside a unit, between the units of a pair).
TEST(Cli, UTF16TextSurvivesARoundTripThroughGB18030)
{
    // U+FEFF stands in the middle of the text because a mark at the start of UTF-16 input is
    // dropped and could not come back as a character. Beginning with U+20000 puts a surrogate pair
    // at the very first bytes, and U+FFFF checks that a noncharacter gets through as well.
    const std::u32string text = U"\U00020000 \u4E2D\u6587\uFEFF\U0001F600\uFFFF\n";
    const struct {
        const char *codeset;
        std::string bytes;
    } cases[] = {
        {"UTF-16LE", utf16le(text)},
        {"UTF-16BE", utf16be(text)},
        // The mark that UTF-16 writes is the one it read.
        {"UTF-16", "\xFE\xFF" + utf16be(text)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codeset);
        test::temp_dir dir;
        const std::string in = (dir / "in").string(), mid = (dir / "mid.gb18030").string(),
                          back = (dir / "back").string();
        test::write_file(in, c.bytes);
        // One byte cuts every unit, and three bytes cut the pair at the start. UTF-16LE then
        // arrives as 40 D8 00 and DC, and UTF-16 with its mark as FE FF D8 and 40 DC 00.
        for (const char *size : {"65536", "1", "3"}) {
            SCOPED_TRACE(std::string("--buffer-size=") + size);
            const std::string buffers = std::string("--buffer-size=") + size;
            test::result r = run_pair(c.codeset, "GB18030", {buffers, "-o", mid, in});
            EXPECT_EQ(r.status, 0) << r.err;
            // 95 32 82 36 is U+20000 in GB 18030, followed by the space. For UTF-16 this also
            // shows that the mark was used up and not converted, as U+FEFF would put 84 31 95 33
            // in front.
            EXPECT_EQ(test::read_file(mid).substr(0, 5), "\x95\x32\x82\x36 ");
            r = run_pair("GB18030", c.codeset, {buffers, "-o", back, mid});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(test::read_file(back) == c.bytes);
        }
    }
}

TEST(Cli, SampleConvertsAsTheSystemConverterDoes)
{
    const std::string sample = test::read_file(ICV_SAMPLE);
    const test::result r = run_gbconv({ICV_SAMPLE});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, system_iconv(sample));
    // A check that does not depend on the other converter: two characters known to be in the
    // sample must be in the output, so two empty results could not pass as equal.
    EXPECT_NE(r.out.find("\xC3\xF7\xD4\xC2"), std::string::npos);  // 明月
}

// Unlike in the conversion tests, argv holds everything after the program name, -M included,
// because some rows test what happens when options are absent or cannot be parsed.
struct error_case {
    const char *what;
    std::vector<std::string> argv;  // after the program name
    const char *err;
};

TEST(Cli, ReportsUsageAndOpenErrorsWithStatus1)
{
    test::temp_dir dir;
    // The size limit is 64 x 1024 x 1024 = 67108864, so "8,67108865" is one byte too many for the
    // output buffer. Thirty nines do not fit in 64 bits and must be called too large, not wrap
    // round to some acceptable number. The rows with aliases expect the names as typed in the
    // message and the canonical names in the module's file name.
    const error_case cases[] = {
        {"no codesets", {"-M", module_dir}, "both -f FROM and -t TO are needed"},
        {"no module", {"-M", module_dir, "-f", "UTF-8", "-t", "UCS-2BE"},
         "cannot convert from `UTF-8' to `UCS-2BE': no module UTF-8%UCS-2BE.so"},
        {"no module, the names given by alias", {"-M", module_dir, "-f", "utf8", "-t", "UnicodeBig"},
         "cannot convert from `utf8' to `UnicodeBig': no module UTF-8%UCS-2BE.so"},
        {"refused name", {"-M", module_dir, "-f", "../../x", "-t", "GB2312"},
         "cannot convert from `../../x' to `GB2312': source codeset name \"../../x\" contains \"..\""},
        {"name with a space", {"-M", module_dir, "-f", "UCS 2BE", "-t", "GB2312"}, "contains ' ', which is not"},
        {"very long name", {"-M", module_dir, "-f", std::string(100000, 'A'), "-t", "GB2312"},
         "is longer than 64 characters"},
        {"very long flag", {"-M", module_dir, "-f", "UCS-2BE", "-t", "GB2312//" + std::string(100000, 'F')},
         "unknown flag \"FFFF"},
        {"unknown flag", {"-M", module_dir, "-f", "UCS-2BE", "-t", "GB2312//FOO"}, "unknown flag \"FOO\""},
        {"no module directory", {"-M", (dir / "absent").string(), "-f", "UCS-2BE", "-t", "GB2312"},
         "cannot read module directory"},
        {"unknown option", {"--bogus"}, "gbconv: unrecognized option '--bogus'\nTry `gbconv --help'"},
        {"missing argument", {"-f"}, "gbconv: option requires an argument -- 'f'"},
        {"buffer size 0", {"--buffer-size=0"}, "invalid buffer size `0'"},
        {"output buffer size 0", {"--buffer-size=8,0"}, "invalid buffer size `8,0'"},
        {"buffer size above 64 MiB", {"--buffer-size=1000000000"},
         "buffer size `1000000000' is larger than the limit of 67108864 bytes (64 MiB)"},
        {"output buffer size above 64 MiB", {"--buffer-size=8,67108865"}, "is larger than the limit"},
        {"buffer size of 30 digits", {"--buffer-size=" + std::string(30, '9')}, "is larger than the limit"},
        {"three sizes", {"--buffer-size=1,2,3"}, "invalid buffer size `1,2,3'"},
        {"leading space", {"--buffer-size= 5"}, "invalid buffer size ` 5'"},
        {"trailing space", {"--buffer-size=5 "}, "invalid buffer size `5 '"},
        {"sign", {"--buffer-size=+5"}, "invalid buffer size `+5'"},
        {"no output size after the comma", {"--buffer-size=5,"}, "invalid buffer size `5,'"},
        {"hexadecimal", {"--buffer-size=0x10"}, "invalid buffer size `0x10'"},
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
        // What a failure prints is cut to 1000 characters, as two of the rows pass a name or flag
        // of 100000 characters that a report might repeat.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err.substr(0, 1000);
        // Whatever the arguments, one short report that names the program as gbconv.
        EXPECT_LT(r.err.size(), 400u) << r.err.substr(0, 1000);
        // `gbconv` is the whole path that was run as argv[0], so a report that printed argv[0] as
        // it is would be caught here.
        EXPECT_EQ(r.err.find(gbconv), std::string::npos) << r.err.substr(0, 1000);
    }
}

// A row compares all of standard error, so a codeset hint that is missing, superfluous or worded
// differently fails. The expected message does not depend on the target codeset or the buffer
// size.
struct successor_case {
    const char *what;
    std::string input;                 // GB2312 text
    std::vector<std::string> modules;  // the module directory holds only these, all when empty
    std::string err;                   // all of standard error
};

// GB2312 input that stops at an illegal unit: when the unit is a GBK or GB 18030 character, as the
// modules of the directory read it, the message says so and names the codeset to try, GBK first.
TEST(Cli, IllegalGB2312InputNamesTheCodesetThatHasTheCharacter)
{
    // The inputs begin with "A", which takes byte 0, so the unit in question starts at position 1
    // in each of them.
    const std::string at1 = "gbconv: illegal input sequence at position 1";
    // The modules that do the conversion itself, one for each target tried below. Without them
    // gbconv would fail before reading any input; the modules added by `with` serve only to find a
    // codeset to suggest, and the %UTF-8 one is enough for both targets.
    const std::vector<std::string> reader = {"GB2312%UTF-8", "GB2312%UCS-2BE"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), reader.begin(), reader.end());
        return more;
    };
    // The order of the outcomes is GBK, then GB18030, then no hint. A2 A1 is in both and gets GBK;
    // A1 40 gets GB18030. The last four-byte code of the BMP is 84 31 A4 39, so 84 31 A5 30 is
    // just past it, and E3 32 9A 36 is just past E3 32 9A 35, the code of U+10FFFF; neither is a
    // character.
    const successor_case cases[] = {
        {"a GBK two-byte code", "A\x81\x40z", {}, at1 + "; the bytes 81 40 are not GB2312; they are a GBK character: "
                                                    "try -f GBK\n"},
        {"GBK's one byte 80", "A\x80z", {}, at1 + "; the byte 80 is not GB2312; it is a GBK character: try -f GBK\n"},
        {"both have it: GBK first", "A\xA2\xA1", {}, at1 + "; the bytes A2 A1 are not GB2312; they are a GBK "
                                                       "character: try -f GBK\n"},
        {"only GB 18030 has it", "A\xA1\x40", {}, at1 + "; the bytes A1 40 are not GB2312; they are a GB18030 "
                                                     "character: try -f GB18030\n"},
        {"a four-byte code", "A\x81\x30\x81\x30z", {}, at1 + "; the bytes 81 30 81 30 are not GB2312; they are a "
                                                            "GB18030 character: try -f GB18030\n"},
        {"a supplementary character", "A\x95\x32\x82\x36", {},
         at1 + "; the bytes 95 32 82 36 are not GB2312; they are a GB18030 character: try -f GB18030\n"},
        {"without the GBK module, GB 18030", "A\x81\x40", with({"GB18030%UTF-8"}),
         at1 + "; the bytes 81 40 are not GB2312; they are a GB18030 character: try -f GB18030\n"},
        {"with neither module, the bare message", "A\x81\x40", reader, at1 + "\n"},
        // Units that are no character of either.
        {"FF", "A\xFFz", {}, at1 + "\n"},
        {"a broken lead", "A\x81\nz", {}, at1 + "\n"},
        {"past the BMP's four-byte codes", "A\x84\x31\xA5\x30", {}, at1 + "\n"},
        {"past U+10FFFF", "A\xE3\x32\x9A\x36", {}, at1 + "\n"},
        {"a GB 18030 code only, and GBK alone there", "A\x81\x30\x81\x30", with({"GBK%UTF-8"}), at1 + "\n"},
    };
    for (const successor_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        test::write_file(dir / "in", c.input);
        std::string modules = module_dir;
        // An empty list means the build's own module directory. Otherwise a new directory gets
        // copies of the named modules and nothing else, so a codeset whose module was left out
        // cannot be suggested.
        if (!c.modules.empty()) {
            fs::create_directory(dir / "modules");
            for (const std::string &m : c.modules)
                fs::copy_file(module_dir + "/" + m + ".so", dir / "modules" / (m + ".so"));
            modules = (dir / "modules").string();
        }
        for (const char *to : {"UTF-8", "UCS-2BE"}) {
            // With a buffer of one byte the unit arrives in pieces, yet the message must still
            // show all of it, for instance the four bytes 81 30 81 30.
            for (const char *buffer : {"--buffer-size=65536", "--buffer-size=1"}) {
                SCOPED_TRACE(std::string(to) + " " + buffer);
                // The input goes to standard input, so no file name comes into the message and
                // standard error can be compared as a whole.
                const test::result r =
                    test::run({gbconv, "-M", modules, "-f", "GB2312", "-t", to, buffer}, (dir / "in").string());
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, c.err);
            }
        }
    }
    // Input of another codeset keeps its message.
    test::temp_dir dir;
    // The same bytes read as UTF-8: 81 cannot begin a character there, so the error is again at
    // position 1, but without a hint.
    test::write_file(dir / "in", "A\x81\x40");
    EXPECT_EQ(run_pair("UTF-8", "GB2312", {}, (dir / "in").string()).err, at1 + "\n");
}

TEST(Cli, HelpVersionAndList)
{
    test::result r = test::run({gbconv, "--help"}, "", {"ICVHOST_MODULE_DIR"});
    EXPECT_EQ(r.status, 0);
    // Fragments are looked for one by one, so the help text may be rearranged or extended as long
    // as each stays whole. A fragment with "\n" in it also fixes where the line ends.
    for (const char *text : {"--from-code", "--to-code", "--output", "--list", "--verbose", "--translit",
                             "--subst-illegal", "--discard-illegal", "--hex-illegal", "--unhex-illegal",
                             "--discard-non-id", "--hex-non-id", "--unhex-non-id", "--buffer-size",
                             // the names, the module directory, -o FILE, the exit status
                             "UCS2BE, UNICODEBIG", "EUC-CN, EUCCN, GB_2312-80, CSGB2312, CN-GB", "UTF-8: UTF8",
                             "GBK: CP936, MS936, WINDOWS-936", "UTF-16: UTF16\n",
                             "UTF-16LE: UTF16LE, UNICODELITTLEUNMARKED", "UTF-16BE: UTF16BE, UNICODEBIGUNMARKED",
                             "FROM%TO.so", "-M, else the directory in the environment variable ICVHOST_MODULE_DIR",
                             "the installed one:\n", "symbolic link", "new inode", "device, FIFO or socket",
                             "--subst-non-id", "//SUBST-NON-ID", "only SIGKILL can leave it behind",
                             "naming the\ndirectory", "Exit status, as iconv(1)'s: 0 on success, also when -c",
                             "when //IGNORE without -c omitted characters"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    r = test::run({gbconv, "--help"}, "", {"ICVHOST_MODULE_DIR=" + module_dir});
    EXPECT_NE(r.out.find("the one ICVHOST_MODULE_DIR names:\n  " + module_dir + "\n"), std::string::npos) << r.out;

    r = test::run({gbconv, "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("gbconv ") + GBCONV_VERSION + "\n");

    r = test::run({gbconv, "-M", module_dir, "-l"});
    EXPECT_EQ(r.status, 0);
    // The order is that of the file names as bytes. "GB18030" comes before "GB2312" since 1 sorts
    // before 2, and "UTF-16%GB2312.so" before "UTF-16BE%GB2312.so" since "%" sorts before "B".
    EXPECT_EQ(r.out, build_modules_listed);

    test::temp_dir dir;
    fs::copy_file(module_dir + "/UCS-2BE%GB2312.so", dir / "UCS-2BE%GB2312.so");
    // An empty file is no shared object, yet "A -> B" is expected in the list: the list goes by
    // file names and does not require that a module can be loaded.
    test::write_file(dir / "A%B.so", "");
    r = test::run({gbconv, "--module-dir", dir.path().string(), "--list"});
    EXPECT_EQ(r.out, "A -> B\nUCS-2BE -> GB2312\n");
}

TEST(Cli, ConvertsSeveralInputsInOrder)
{
    test::temp_dir dir;
    test::write_file(dir / "one", ucs2be("one "));
    test::write_file(dir / "two", ucs2be("two "));
    // Three characters take six bytes, so the stray 4E is at position 6 of this file. Counted from
    // the start of the run, after the eight bytes of "one ", it would be 14; the expected message
    // thus shows that offsets begin anew with each file.
    test::write_file(dir / "odd", ucs2be("odd") + "\x4E");
    const std::string one = (dir / "one").string(), two = (dir / "two").string(), odd = (dir / "odd").string();

    // "-" stands for standard input, which is given the contents of `two`. It is read at its place
    // among the operands, so "two " comes out twice, after "one ".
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

#ifdef ICV_SYSTEM_ICONV
// A row has no expected result of its own, because the output and status of iconv(1) on the same
// input are the expectation.
struct oracle_case {
    const char *what;
    const char *from;
    std::string input;
    std::vector<std::string> args;  // after -f FROM -t GB2312 for both programs, or a -t of its own
};

// Statuses and output as iconv(1)'s on the same input with the same options, for text on which the
// two converters map alike (the differences are in the cases above).
TEST(Cli, FailsAndSucceedsWhereTheSystemsIconvDoes)
{
    const std::string euro = test::utf8(U"\u20AC"), smile = test::utf8(U"\U0001F600"), zhong = test::utf8(U"\u4E2D");
    // Only options that both programs accept can be used here: -c and the suffixes //IGNORE and
    // //TRANSLIT. A row's own -t comes after the common "-t GB2312" and replaces it in both
    // programs alike.
    const oracle_case cases[] = {
        {"text GB2312 has", "UTF-8", "a" + zhong + "b", {}},
        {"a character GB2312 lacks", "UTF-8", "a" + euro + "b", {}},
        {"a character outside the BMP", "UTF-8", "a" + smile + "b", {}},
        {"an illegal byte", "UTF-8", "a\xFF" "b", {}},
        {"a character cut by the end", "UTF-8", "a\xE4\xB8", {}},
        {"-c", "UTF-8", "a" + euro + "\xFF" + zhong + smile + "b", {"-c"}},
        {"//IGNORE", "UTF-8", "a" + euro + "\xFF" + zhong + smile + "b", {"-t", "GB2312//IGNORE"}},
        {"//IGNORE, an illegal byte only", "UTF-8", "a\xFF" "b", {"-t", "GB2312//IGNORE"}},
        {"//IGNORE, nothing to omit", "UTF-8", "a" + zhong, {"-t", "GB2312//IGNORE"}},
        {"-c and //IGNORE", "UTF-8", "a" + euro + "b", {"-c", "-t", "GB2312//IGNORE"}},
        {"//TRANSLIT, nothing to transliterate with", "UTF-8", "a" + smile + "b", {"-t", "GB2312//TRANSLIT"}},
        {"UCS-2BE: a character GB2312 lacks", "UCS-2BE", ucs2be({0x41, 0x20AC, 0x42}), {}},
        {"UCS-2BE: a lone surrogate", "UCS-2BE", ucs2be({0x41, 0xD800, 0x42}), {}},
        {"UCS-2BE: an odd byte at the end", "UCS-2BE", ucs2be("ab") + "\x4E", {}},
        {"UCS-2BE: -c", "UCS-2BE", ucs2be({0x41, 0xD800, 0x20AC, 0x4E2D, 0x42}), {"-c"}},
        // (Not a lone surrogate: iconv(1)'s UCS-2 decoder skips one under //IGNORE with status 0, its
        // UTF-8 and EUC-CN decoders an illegal sequence with status 1; gbconv gives 1 for every kind.)
        {"UCS-2BE: //IGNORE", "UCS-2BE", ucs2be({0x41, 0x20AC, 0x42}), {"-t", "GB2312//IGNORE"}},
    };
    for (const oracle_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        test::write_file(dir / "in", c.input);
        std::vector<std::string> args = {"-f", c.from, "-t", "GB2312"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> iconv_argv = {ICV_SYSTEM_ICONV}, gbconv_argv = {gbconv, "-M", module_dir};
        iconv_argv.insert(iconv_argv.end(), args.begin(), args.end());
        gbconv_argv.insert(gbconv_argv.end(), args.begin(), args.end());
        // GCONV_PATH tells the C library where to look for converter modules, and the locale
        // influences //TRANSLIT, so either could change the reference result. The call names both
        // so that the reference does not vary with the caller's environment.
        const test::result expected = test::run(iconv_argv, (dir / "in").string(), {"GCONV_PATH", "LC_ALL=C.UTF-8"});
        const test::result r = test::run(gbconv_argv, (dir / "in").string());
        // Status and output must agree. The two error texts are shown only when the check fails,
        // as the programs word their messages differently.
        EXPECT_EQ(r.status, expected.status) << r.err << " / iconv(1): " << expected.err;
        EXPECT_EQ(r.out, expected.out);
    }
}
#endif

TEST(Cli, BuildTreeGbconvUsesTheBuildsModulesWithoutM)
{
    test::result r = test::run({gbconv, "-l"}, "", {"ICVHOST_MODULE_DIR"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, build_modules_listed);
    r = test::run({gbconv, "--help"}, "", {"ICVHOST_MODULE_DIR"});
    // The help text prints the directory in use on the line after this heading, indented by two
    // spaces. Because the spaces are part of the string, the path starts right after the match and
    // runs to the next newline.
    const std::string intro = "the installed one:\n  ";
    const size_t at = r.out.find(intro);
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t from = at + intro.size();
    const fs::path named = r.out.substr(from, r.out.find('\n', from) - from);
    // fs::equivalent can throw for a path that does not exist, so existence is tested first. It
    // compares the directories themselves and not their spelling, so a path with a symbolic link
    // or ".." in it is accepted.
    EXPECT_TRUE(fs::exists(named) && fs::equivalent(named, module_dir)) << named;
}

// ---- Output files ----

// What a name is, not following a symbolic link.
struct file_state {
    bool exists = false;
    mode_t type = 0;       // S_IFREG, S_IFLNK, S_IFIFO, S_IFCHR, ...
    mode_t mode = 0;       // permission bits
    std::string link;      // where a symbolic link points
    std::string content;   // of a regular file
    // Compared before and after a run, it tells whether a FIFO or device was written to or
    // replaced by a new node of the same type.
    ino_t inode = 0;
};

// Describes the name itself: for a symbolic link the type, mode and inode are the link's own, and
// the file behind it has to be asked for separately. Any failure of lstat counts as absent and
// leaves the other fields at their defaults.
file_state state_of(const fs::path &p)
{
    file_state f;
    struct stat sb;
    if (lstat(p.c_str(), &sb) != 0)
        return f;
    f.exists = true;
    f.type = sb.st_mode & S_IFMT;
    f.mode = sb.st_mode & 07777;
    f.inode = sb.st_ino;
    if (S_ISLNK(sb.st_mode))
        f.link = fs::read_symlink(p).string();
    // Only regular files are read. Opening a FIFO here could wait for a writer that does not come,
    // or take bytes the test wants to look at later.
    if (S_ISREG(sb.st_mode))
        f.content = test::read_file(p);
    return f;
}

// Gives all names in the directory, hidden ones included, so a leftover temporary file shows
// whatever it is called. The iteration order of a directory is unspecified, hence the sort; lists
// compared with the result must be sorted too.
std::vector<std::string> entries(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mode an ordinary new file gets: with a umask of 022 it is 0666 & ~022 = 0644. The umask can
// be read only by setting it, so it is 0 for a moment and then put back. It belongs to the whole
// process, and another thread must not create files in between.
mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// What the name given to -o is before the run. `symlink` leads to an existing regular file called
// "target", `symlink_to_missing` to the name "missing", and `input` means that -o names the very
// file being converted.
enum class kind { regular, absent, symlink, symlink_to_missing, fifo, device, input };

struct output_kind_case {
    const char *what;
    kind target;
};

// -o FILE for every kind of FILE, after a conversion that succeeds and after one that fails.
TEST(Cli, OutputFileIsReplacedOnlyOnSuccessAndOnlyIfItIsARegularFile)
{
    const std::string good = ucs2be({0x41, 0x4E2D}), converted = "A\xD6\xD0";
    // DC00 is a surrogate without its partner, so the run stops there with status 1 after "A" has
    // already been converted. The FIFO case depends on that: the "A" must have reached the reader.
    const std::string bad = ucs2be({0x41, 0xDC00, 0x42});
    const std::string old_content = "old content";
    const output_kind_case cases[] = {
        {"regular file, mode 0640, with a second hard link", kind::regular},
        {"absent file", kind::absent},
        {"symbolic link to a regular file", kind::symlink},
        {"symbolic link to a missing file", kind::symlink_to_missing},
        {"FIFO with a reader", kind::fifo},
        {"character device", kind::device},
        {"the input file itself", kind::input},
    };
    for (const output_kind_case &c : cases) {
        for (const bool succeeds : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (succeeds ? ", conversion succeeds" : ", conversion fails"));
            test::temp_dir dir;
            const fs::path input = dir / "input";
            fs::path out = dir / "out";
            test::write_file(input, succeeds ? good : bad);
            // Starts from the usual outcome, and the switch below adds or removes names for the
            // case at hand. Everything the setup creates in `dir` must be listed, or the
            // comparison after the run fails.
            std::vector<std::string> names = {"input", "out"};  // what the directory holds afterwards
            int reader = -1;
            switch (c.target) {
            case kind::regular:
                test::write_file(out, old_content);
                chmod(out.c_str(), 0640);
                // A second name for the same inode. If gbconv wrote into the existing file, the
                // converted text would show under "other" as well; if it puts a new file in place
                // of the name, "other" keeps the old text.
                fs::create_hard_link(out, dir / "other");
                names.push_back("other");
                break;
            case kind::absent:
                if (!succeeds)
                    names = {"input"};
                break;
            case kind::symlink:
                test::write_file(dir / "target", old_content);
                chmod((dir / "target").c_str(), 0640);
                fs::create_symlink("target", out);
                names.push_back("target");
                break;
            case kind::symlink_to_missing:
                // The link leads nowhere yet. A run that succeeds must create "missing" and leave
                // the link standing, and a run that fails must create nothing.
                fs::create_symlink("missing", out);
                if (succeeds)
                    names.push_back("missing");
                break;
            case kind::fifo:
                ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
                reader = open(out.c_str(), O_RDONLY | O_NONBLOCK);  // so that gbconv's open does not wait
                // The read end stays open during the run, so the few bytes written stay in the
                // pipe after gbconv has exited and can be fetched at leisure. Nothing is read in
                // the meantime, so the output must be small enough to fit in the pipe.
                ASSERT_GE(reader, 0);
                break;
            case kind::device:
                // As root, a node of its own: a gbconv that replaced devices would replace /dev/null.
                if (geteuid() != 0) {
                    out = "/dev/null";
                    // The device is outside `dir` here, so the directory is expected to hold the
                    // input alone.
                    names = {"input"};
                } else if (mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                    GTEST_SKIP() << "cannot make a device node";
                }
                break;
            case kind::input:
                chmod(input.c_str(), 0640);
                // Input and output are one file, so gbconv must not truncate it before it has read
                // it; a failed run must leave the original input behind.
                out = input;
                names = {"input"};
                break;
            }
            // Taken after the setup and before the run. The failing cases compare the contents
            // with it, and the FIFO and device cases the inode.
            const file_state before = state_of(out);

            const test::result r = run_gbconv({"-o", out.string(), input.string()});
            EXPECT_EQ(r.status, succeeds ? 0 : 1) << r.err;
            EXPECT_EQ(r.out, "");
            std::sort(names.begin(), names.end());
            EXPECT_EQ(entries(dir.path()), names) << "no temporary file is left behind";
            const file_state after = state_of(out);
            EXPECT_TRUE(after.exists || (c.target == kind::absent && !succeeds));
            switch (c.target) {
            case kind::regular:
            case kind::input:
                EXPECT_EQ(after.type, S_IFREG);
                // The replacement must take over the mode of the old file. A file made afresh
                // under the common umask of 022 would have 0644.
                EXPECT_EQ(after.mode, 0640);
                EXPECT_EQ(after.content, succeeds ? converted : before.content);
                if (c.target == kind::regular) {
                    EXPECT_EQ(test::read_file(dir / "other"), old_content) << "a replaced file is a new inode";
                }
                break;
            case kind::absent:
                // Nothing is left to check after a failure, since the list of directory entries
                // above has already shown that no file was made.
                if (succeeds) {
                    EXPECT_EQ(after.type, S_IFREG);
                    EXPECT_EQ(after.mode, new_file_mode());
                    EXPECT_EQ(after.content, converted);
                }
                break;
            case kind::symlink: {
                EXPECT_EQ(after.type, S_IFLNK);
                EXPECT_EQ(after.link, "target");
                // Looks at the file behind the link: it was replaced at its own place, with its
                // mode kept, while the link remained a link.
                const file_state target = state_of(dir / "target");
                EXPECT_EQ(target.mode, 0640);
                EXPECT_EQ(target.content, succeeds ? converted : old_content);
                break;
            }
            case kind::symlink_to_missing:
                EXPECT_EQ(after.type, S_IFLNK);
                EXPECT_EQ(after.link, "missing");
                if (succeeds) {
                    EXPECT_EQ(state_of(dir / "missing").content, converted);
                    EXPECT_EQ(state_of(dir / "missing").mode, new_file_mode());
                }
                break;
            case kind::fifo: {
                EXPECT_EQ(after.type, S_IFIFO);
                EXPECT_EQ(after.inode, before.inode);
                char buf[64];
                // gbconv has exited, so no writer is left and the read returns what is in the
                // pipe, or 0 when it is empty. An error gives -1, which the std::max below turns
                // into an empty string and so into a failed comparison.
                const ssize_t n = read(reader, buf, sizeof buf);
                close(reader);
                // Written as it is converted, as iconv(1) does: a failed run has written the start.
                EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))), succeeds ? converted : "A");
                break;
            }
            case kind::device:
                EXPECT_EQ(after.type, S_IFCHR);
                EXPECT_EQ(after.inode, before.inode);
                break;
            }
        }
    }
}

TEST(Cli, OutputFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another owner to replace";
    test::temp_dir dir;
    test::write_file(dir / "input", ucs2be("ab"));
    test::write_file(dir / "out", "old");
    // The numbers need not belong to any account. They differ from root's 0, so a replacement left
    // with the ownership of the process that made it would be noticed, and mode 0604 differs from
    // the 0644 a new file usually gets.
    ASSERT_EQ(chown((dir / "out").c_str(), 4321, 4322), 0);
    chmod((dir / "out").c_str(), 0604);
    const test::result r = run_gbconv({"-o", (dir / "out").string(), (dir / "input").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat sb;
    ASSERT_EQ(stat((dir / "out").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_uid, 4321u);
    EXPECT_EQ(sb.st_gid, 4322u);
    EXPECT_EQ(sb.st_mode & 07777, 0604u);
    EXPECT_EQ(test::read_file(dir / "out"), "ab");
}

struct signal_case {
    const char *what;
    int sig;
    bool ignored = false;  // ignored from the start, as under nohup: it stays so, and SIGTERM ends the run
};

// A signal that ends gbconv while it writes -o FILE removes the temporary file first, and FILE stays
// as it was; one ignored from the start stays ignored. gbconv has made the temporary file and waits
// to open its input, a FIFO without a writer.
TEST(Cli, SignalRemovesTheTemporaryFile)
{
    const signal_case cases[] = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGUSR1", SIGUSR1}, {"SIGALRM", SIGALRM},
        {"SIGHUP ignored from the start", SIGHUP, true},
    };
    for (const signal_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        const fs::path in = dir / "in", out = dir / "out";
        ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
        test::write_file(out, "old content");
        std::vector<std::string> argv = {gbconv, "-M", module_dir, "-f", "UCS-2BE", "-t", "GB2312",
                                         "-o", out.string(), in.string()};
        // posix_spawn wants an array of char pointers that ends with a null pointer. The pointers
        // lead into the strings of `argv`, so that vector must stay unchanged until the child has
        // been started.
        std::vector<char *> args;
        for (std::string &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;  // not ignored, whatever the test runner ignores
        sigemptyset(&defaults);
        // SIGTERM is put back to its default action in every case, because it also ends the run
        // whose own signal is ignored.
        sigaddset(&defaults, SIGTERM);
        // An ignored signal stays ignored across exec, while one in this set goes back to its
        // default. The signal that is to be ignored from the start must therefore be left out of
        // the set.
        if (!c.ignored)
            sigaddset(&defaults, c.sig);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        struct sigaction ignore = {}, before;
        ignore.sa_handler = SIG_IGN;
        // The child inherits the disposition from this process, so the signal is ignored here just
        // for the duration of the spawn and restored right after it.
        if (c.ignored)
            sigaction(c.sig, &ignore, &before);
        pid_t pid;
        const int spawned = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
        if (c.ignored)
            sigaction(c.sig, &before, nullptr);
        posix_spawnattr_destroy(&attr);
        // Checked only after the signal action has been restored and the attributes destroyed,
        // since a failed ASSERT leaves the function at once.
        ASSERT_EQ(spawned, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // "in" and "out" are there from the start, so a third entry is the temporary file. A
        // signal sent before it exists would prove nothing about its removal. The loop looks every
        // 5 ms and gives up after 20 seconds, so a gbconv that makes no such file cannot hang the
        // test here.
        while (entries(dir.path()).size() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(entries(dir.path()).size(), 3u) << "the temporary file was made";
        kill(pid, c.sig);
        int status = 0;
        if (c.ignored) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // With WNOHANG, waitpid returns 0 while the child is still running. The pause before
            // it gives a gbconv that wrongly reacted to the signal time to end.
            EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "still running";
            kill(pid, SIGTERM);
        }
        waitpid(pid, &status, 0);
        // gbconv must die of the signal itself and not exit with a code after tidying up, so that
        // its parent can see what ended it. For the ignored signal it is the SIGTERM sent
        // afterwards that must be reported.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (c.ignored ? SIGTERM : c.sig)) << status;
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"in", "out"}));
        EXPECT_EQ(test::read_file(out), "old content");
    }
}

struct size_limit_case {
    const char *what;
    bool to_file;  // -o FILE, else standard output
};

// Under a file-size limit a write fails with EFBIG: reported like any write error, status 1, the
// temporary file removed and FILE as it was, instead of death by SIGXFSZ.
TEST(Cli, FileSizeLimitIsAWriteError)
{
    const size_limit_case cases[] = {{"-o FILE", true}, {"standard output", false}};
    for (const size_limit_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        // 65536 characters are 131072 bytes in UCS-2BE and 65536 bytes in GB2312. The limit of 16
        // blocks is 8 KiB with blocks of 512 bytes and 16 KiB with blocks of 1024, so the output
        // exceeds it either way.
        test::write_file(dir / "in", ucs2be(std::string(64 * 1024, 'a')));
        test::write_file(dir / "out", "old content");
        // The "sh" after the script becomes $0, and what follows becomes "$@". The && keeps gbconv
        // from running when the limit could not be set, and exec puts gbconv in the shell's place,
        // so the status is gbconv's own.
        std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 16 && exec \"$@\"", "sh", gbconv, "-M", module_dir,
                                         "-f", "UCS-2BE", "-t", "GB2312", (dir / "in").string()};
        if (c.to_file) {
            argv.push_back("-o");
            argv.push_back((dir / "out").string());
        }
        // A file-size limit applies to regular files and not to pipes, so the standard output row
        // depends on test::run collecting the output in a file.
        const test::result r = test::run(argv);
        EXPECT_EQ(r.status, 1) << r.err;
        // The report names the output file only when -o gave one; for standard output the text
        // after "cannot write output" is left open.
        EXPECT_NE(r.err.find(std::string("cannot write output") + (c.to_file ? " file `" : "") ), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_EQ(test::read_file(dir / "out"), "old content");
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"in", "out"})) << "no temporary file is left behind";
    }
}

// -o FILE where no temporary file can be made beside FILE, though FILE itself could be written: the
// report names the directory, and FILE is not touched. As root, gbconv runs as nobody for that.
TEST(Cli, OutputFileWhereNoTemporaryFileCanBeMadeIsLeftAsItWas)
{
    // Permission bits do not hold root back: root could create a file in a directory with mode
    // 0555. The program therefore has to run under another user id when the tests run as root.
    const bool root = geteuid() == 0;
    const char *setpriv = "/usr/bin/setpriv";
    if (root && access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "as root, needs setpriv to run gbconv as another user";
    test::temp_dir dir;
    const fs::path sealed = dir / "sealed", out = sealed / "out", in = dir / "in";
    fs::create_directory(sealed);
    test::write_file(out, "old content");
    test::write_file(in, ucs2be("ab"));
    // The other user must be able to pass through this directory to reach the input and the
    // output, and a temporary directory is commonly open to its owner alone.
    chmod(dir.path().c_str(), 0755);
    chmod(in.c_str(), 0644);
    chmod(out.c_str(), 0666);
    chmod(sealed.c_str(), root ? 0755 : 0555);  // as root the directory is root's, and nobody's can write only FILE
    std::vector<std::string> argv;
    if (root)
        argv = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const std::string &a : {gbconv, std::string("-M"), module_dir, std::string("-f"), std::string("UCS-2BE"),
                                 std::string("-t"), std::string("GB2312"), std::string("-o"), out.string(), in.string()})
        argv.push_back(a);
    const test::result r = test::run(argv);
    // Done before any check: without write permission on the directory its entries could not be
    // deleted when `dir` is cleaned up.
    chmod(sealed.c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    // The message shows the directory with symbolic links resolved, so the expected path is
    // resolved too; the place for temporary files may itself be reached through a link.
    EXPECT_NE(r.err.find("no temporary file can be made in the directory `" + fs::canonical(sealed).string() + "'"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the file is left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(test::read_file(out), "old content");
    EXPECT_EQ(entries(sealed), std::vector<std::string>{"out"});
}

#ifdef ICV_INSTALL_TRANSLIT_PATH
struct translit_lookup_case {
    const char *what;
    std::string module_file;  // what the install layout holds where the transliteration module belongs
    std::string to;
    std::string out;
    const char *warning;     // part of the one warning line; "" for none
    bool from_utf8 = false;  // with the UTF-8 module instead, and 國 in UTF-8
};

// --translit with a module installed in a layout of its own: the transliteration module at its place
// relative to the module is used, and when there is none that can be used, one warning line names it.
TEST(Cli, TransliterationModuleIsLookedForBesideTheModuleAndItsAbsenceSaid)
{
    const std::string guo = ucs2be({0x570B});  // 國; GB2312 has 国 (B9 FA)
    // The exit status is 0 in all rows: with transliteration asked for, a character without a
    // usable counterpart becomes "?" and does not end the run. What differs is whether 國 comes out
    // as 国, B9 FA, and which cause the warning gives.
    const translit_lookup_case cases[] = {
        {"the transliteration module", ICV_TRANSLIT_MODULE, "GB2312", "\xB9\xFA", ""},
        {"nothing", "", "GB2312", "?", ": No such file or directory; characters the target lacks become \"?\""},
        {"nothing, //TRANSLIT", "", "GB2312//TRANSLIT", "?", ": No such file or directory"},
        {"a file that is no shared object", "junk", "GB2312", "?", ": "},
        {"a module without transliterate", ICV_TRANSLIT_WITHOUT_FUNCTION, "GB2312", "?",
         ": it has no function transliterate"},
        {"UTF-8 input, //TRANSLIT", ICV_TRANSLIT_MODULE, "GB2312//TRANSLIT", "\xB9\xFA", "", true},
        {"UTF-8 input, nothing", "", "GB2312", "?", ": No such file or directory", true},
    };
    for (const translit_lookup_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir root;
        const fs::path mods = root / ICV_INSTALL_MODULE_DIR, translit = root / ICV_INSTALL_TRANSLIT_PATH;
        fs::create_directories(mods);
        // The directory is made even when no module is put in it, so that in those rows the file
        // alone is missing.
        fs::create_directories(translit.parent_path());
        const std::string from = c.from_utf8 ? "UTF-8" : "UCS-2BE";
        fs::copy_file(module_dir + "/" + from + "%GB2312.so", mods / (from + "%GB2312.so"));
        // The word "junk" stands for a text file that cannot be loaded, an empty string leaves the
        // place vacant, and anything else is the path of a module to copy there.
        if (c.module_file == "junk")
            test::write_file(translit, "not a shared object\n");
        else if (!c.module_file.empty())
            fs::copy_file(c.module_file, translit);
        test::write_file(root / "in", c.from_utf8 ? test::utf8(U"\u570B") : guo);

        std::vector<std::string> argv = {gbconv, "-M", mods.string(), "-f", from, "-t", c.to};
        // Transliteration is asked for in one way per row, by the suffix or by the option, so that
        // each way is shown to work without the other.
        if (c.to.find("//TRANSLIT") == std::string::npos)
            argv.push_back("--translit");
        argv.push_back((root / "in").string());
        const test::result r = test::run(argv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        if (*c.warning == '\0') {
            EXPECT_EQ(r.err, "");
            continue;
        }
        // weakly_canonical also resolves a path whose last part does not exist, which canonical
        // would refuse with an exception; in several rows the module is missing on purpose.
        const std::string line = "gbconv: warning: cannot use the transliteration module " +
                                 fs::weakly_canonical(translit).string();
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that standard error begins with this line.
        EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
        // The search starts behind the path. The row with the junk file expects just ": ", which
        // would otherwise be found already in "gbconv: warning: ".
        EXPECT_NE(r.err.find(c.warning, line.size()), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

struct translit_omission_case {
    const char *what;
    std::string to;
    std::vector<std::string> args;
    std::string out;
    int status;
};

// Transliteration with omission: what has a transliteration gets it, only the rest is omitted (the
// discarding flags of the module itself would win over transliteration), and -v counts both.
TEST(Cli, TransliterationWithOmissionOmitsOnlyWhatHasNone)
{
    // One layout serves all rows, since they only read from it and write to standard output.
    test::temp_dir root;
    const fs::path mods = root / ICV_INSTALL_MODULE_DIR, translit = root / ICV_INSTALL_TRANSLIT_PATH;
    fs::create_directories(mods);
    fs::create_directories(translit.parent_path());
    fs::copy_file(module_dir + "/UTF-8%GB2312.so", mods / "UTF-8%GB2312.so");
    fs::copy_file(ICV_TRANSLIT_MODULE, translit);
    // 國 (国 in GB2312), €, 中, U+1F600 (no transliteration), an illegal byte, "a".
    test::write_file(root / "in", test::utf8(U"\u570B\u20AC\u4E2D\U0001F600") + "\xFF" "a");
    // 國 becomes 国 (B9 FA) and the euro sign becomes EUR, while 中 is in GB2312 and converts as it
    // is (D6 D0). The rows differ in what becomes of U+1F600 and of the byte FF.
    const std::string translated = "\xB9\xFA" "EUR" "\xD6\xD0";
    const translit_omission_case cases[] = {
        {"--translit -c", "GB2312", {"--translit", "-c"}, translated + "a", 0},
        {"//TRANSLIT//IGNORE", "GB2312//TRANSLIT//IGNORE", {}, translated + "a", 1},
        {"//TRANSLIT and -c", "GB2312//TRANSLIT", {"-c"}, translated + "a", 0},
        {"--translit alone: \"?\" for the rest, and the illegal byte ends the run", "GB2312", {"--translit"},
         translated + "?", 1},
    };
    for (const translit_omission_case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *size : {"65536", "1", "3"}) {
            SCOPED_TRACE(size);
            std::vector<std::string> argv = {gbconv, "-M", mods.string(), "-v", std::string("--buffer-size=") + size,
                                             "-f", "UTF-8", "-t", c.to, (root / "in").string()};
            // The options of the row come after the input file, so gbconv has to accept options
            // behind an operand.
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            const test::result r = test::run(argv);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(r.out, c.out);
            // 國 and the euro sign take three bytes each and U+1F600 four, 10 in all. 中 converts
            // identically, and the illegal FF is not part of this count. In the last row the run
            // ends at FF, by which time the ten bytes have been counted.
            EXPECT_NE(r.err.find("non-identical characters: 10 input bytes"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        }
    }
}

TEST(Cli, ModuleOfTheBuildTreeLooksForTransliterationOnlyInTheBuildTree)
{
    test::temp_dir dir;
    test::write_file(dir / "in", ucs2be({0x570B}));
    const test::result r = run_gbconv({"--translit", (dir / "in").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "?");
    // The whole of standard error is compared, so the warning must name exactly the place in the
    // build tree and nothing else may be reported. The macro is joined to the literals around it,
    // so it has to be a string literal itself.
    EXPECT_EQ(r.err, "gbconv: warning: cannot use the transliteration module " ICV_BUILD_TRANSLIT_LOOKUP
                     ": No such file or directory; characters the target lacks become \"?\"\n");
}
#endif

// `count` is searched for and not compared with all of standard error, because a run with status 1
// also prints its error there.
struct verbose_case {
    const char *what;
    std::vector<std::string> args;
    std::string out;
    int status;
    const char *count;
};

// The count is of the characters the module converts non-identically, the omitted ones among them,
// and stops at the character that ends a run.
TEST(Cli, VerboseReportsTheNonIdenticalCountWhateverTheBufferSize)
{
    test::temp_dir dir;
    // Three characters GB2312 lacks (U+20AC, U+00C0, U+00DF), 6 input bytes, and a lone surrogate.
    test::write_file(dir / "in", ucs2be({0x20AC, 0x41, 0x4E2D, 0xC0, 0x42, 0xDC00, 0xDF, 0x43}));
    // Three lacking characters of two bytes each make 6, whether they are replaced or omitted; the
    // lone surrogate is illegal input and adds nothing. Without options the run stops at U+20AC,
    // the first character, before anything has been counted, hence 0.
    const verbose_case cases[] = {
        {"--subst-non-id", {"--subst-non-id", "--discard-illegal"}, "?A\xD6\xD0?B?C", 0,
         "non-identical characters: 6 input bytes"},
        {"-c", {"-c"}, "A\xD6\xD0" "BC", 0, "non-identical characters: 6 input bytes"},
        {"//IGNORE", {"-t", "GB2312//IGNORE"}, "A\xD6\xD0" "BC", 1, "non-identical characters: 6 input bytes"},
        {"default: the run ends at the first", {}, "", 1, "non-identical characters: 0 input bytes"},
    };
    for (const verbose_case &c : cases) {
        SCOPED_TRACE(c.what);
        // A size may be given for input and output separately: "5,1" reads in steps of 5 bytes, an
        // odd number that splits UCS-2BE units, and has room for a single byte of output, less
        // than one GB2312 character.
        for (const char *size : {"65536", "1", "3", "5,1"}) {
            SCOPED_TRACE(size);
            std::vector<std::string> args = {"--verbose", std::string("--buffer-size=") + size, (dir / "in").string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const test::result r = run_gbconv(args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, c.out);
            EXPECT_NE(r.err.find(c.count), std::string::npos) << r.err;
        }
    }
}

// Text in which characters, byte-order marks, characters GB2312 lacks and hex text cross every
// buffer boundary for some buffer size.
std::string boundary_text()
{
    std::string text = test::read_file(ICV_SAMPLE);
    text += ucs2be({0xFEFF, 0x20AC, 0x4E2D, 0xFEFF, 0x41});
    // Complete groups stand next to near misses: NI--41, IL--42 and NI--43 can be restored to A, B
    // and C, while NI-4, NI--z and the single N before NI--43 must come out as they are. A
    // converter that holds back a possible group at the end of a buffer has to let go of these
    // correctly.
    text += ucs2be("NI--41IL--42NI-4NI--zNNI--43");
    text += ucs2be({0x6587, 0xC0, 0x5B57});
    return text;
}

// The same in UTF-8, beginning with a byte-order mark (dropped only there) and with characters of 1 to
// 4 bytes.
std::string boundary_text_utf8()
{
    // The sample is turned into UTF-8 by the system's converter and not by gbconv, so the input
    // does not depend on the program under test.
    std::string text = test::utf8(U"\uFEFF") + system_iconv(test::read_file(ICV_SAMPLE), "UTF-8");
    text += test::utf8(U"\uFEFF\u20AC\u4E2D\uFEFF\U0001F600A\u00C4");
    text += "NI--41IL--42NI-4NI--zNNI--43";
    text += test::utf8(U"\u6587\u00C0\u5B57");
    return text;
}

// And in GB2312, with hex text of UTF-8 bytes.
std::string boundary_text_gb2312()
{
    std::string text = system_iconv(test::read_file(ICV_SAMPLE));
    // NI--E2NI--82NI--AC spells the three UTF-8 bytes of the euro sign, so with UTF-8 as the
    // target the groups restore one character together. IL--FF at the end restores a byte that is
    // ill-formed in UTF-8.
    text += "\xD6\xD0NI--41IL--42NI-4NI--zNNI--43\xCE\xC4NI--E2NI--82NI--AC\xA1\xA4IL--FF";
    return text;
}

// There is no field for the expected output: a run with the default buffers provides it, and
// `status` makes sure that this run ended as intended. `from` and `to` come last and have
// defaults, so rows for UCS-2BE to GB2312 can omit them.
struct buffer_case {
    const char *what;
    std::string input;
    std::vector<std::string> args;
    int status;
    const char *from = "UCS-2BE";
    const char *to = "GB2312";
};

TEST(Cli, OutputDoesNotDependOnTheBufferSizes)
{
    const std::string text = boundary_text(), utf8 = boundary_text_utf8(), gb = boundary_text_gb2312();
    const buffer_case cases[] = {
        {"the module's replacement", text, {"--subst-non-id"}, 0},
        {"a character GB2312 lacks ends the run", text, {}, 1},
        {"hex restoration and hex text", text, {"--unhex-non-id", "--unhex-illegal", "--hex-non-id"}, 0},
        {"illegal character ends the run", text + ucs2be({0x41, 0xDFFF, 0x42}), {"--subst-non-id"}, 1},
        {"odd byte at the end", text + "\x4E", {"--subst-non-id"}, 1},
        {"odd byte at the end as hex text", text + "\x4E", {"--subst-non-id", "--hex-illegal"}, 0},
        {"illegal characters as hex text", text + ucs2be({0xD800, 0xFFFE, 0x42}), {"--hex-illegal", "--subst-non-id"}, 0},
        {"-c", text + ucs2be({0x41, 0xDFFF, 0x42, 0xD800}), {"-c"}, 0},
        {"//IGNORE", text + ucs2be({0x41, 0xDFFF, 0x42}) + "\x4E", {"-t", "GB2312//IGNORE"}, 1},
        {"-c with hex restoration", text + ucs2be({0xDFFF}), {"-c", "--unhex-non-id", "--unhex-illegal"}, 0},
        {"UTF-8, the module's replacement", utf8, {"--subst-non-id"}, 0, "UTF-8"},
        {"UTF-8, hex text of characters GB2312 lacks and of ill-formed sequences",
         utf8 + "\xE2\x82x\xF0\x9F\x98\xFF", {"--hex-non-id", "--hex-illegal"}, 0, "UTF-8"},
        {"UTF-8, a cut character at the end", utf8 + "\xF0\x9F\x98", {"--subst-non-id"}, 1, "UTF-8"},
        {"UTF-8, a cut character at the end as hex text", utf8 + "\xF0\x9F\x98", {"--hex-non-id", "--hex-illegal"},
         0, "UTF-8"},
        {"UTF-8, -c", utf8 + "\xE2\x82x\xF0\x9F\x98\xFF\xF0\x9F\x98", {"-c"}, 0, "UTF-8"},
        {"UTF-8, -c with transliteration (none in the build tree)", utf8 + "\xC3(\xF0\x9F", {"-c", "--translit"}, 0,
         "UTF-8"},
        {"GB2312 to UTF-8, hex restoration", gb, {"--unhex-non-id", "--unhex-illegal"}, 0, "GB2312", "UTF-8"},
        {"GB2312 to UCS-2BE, illegal sequence ends the run", gb + "\xA1" "A", {}, 1, "GB2312", "UCS-2BE"},
        {"GB2312, a cut character at the end", gb + "\xD6", {}, 1, "GB2312", "UTF-8"},
        {"GB2312, a cut character at the end replaced", gb + "\xD6", {"--subst-illegal"}, 0, "GB2312", "UCS-2BE"},
        {"GB2312 to UTF-16, a cut character at the end replaced", gb + "\xD6", {"--subst-illegal"}, 0, "GB2312",
         "UTF-16"},
        {"UTF-16LE, a pair cut at the end as hex text", utf16le(U"\U00020000 \u4E2D\uFEFF") + "\x40\xD8\x00",
         {"--hex-illegal", "--subst-non-id"}, 0, "UTF-16LE", "GB2312"},
    };
    for (const buffer_case &c : cases) {
        SCOPED_TRACE(c.what);
        test::temp_dir dir;
        test::write_file(dir / "in", c.input);
        std::vector<std::string> args = c.args;
        args.push_back((dir / "in").string());
        const test::result whole = run_pair(c.from, c.to, args);
        EXPECT_EQ(whole.status, c.status) << whole.err;
        // Guards against a comparison that means nothing. If the module could not be found, each
        // run would fail with the same message and status 1, and rows that expect status 1 would
        // pass without converting anything.
        EXPECT_EQ(whole.err.find("cannot convert from"), std::string::npos) << whole.err;
        // Each row is run with 20 input sizes and three forms of output size, 60 runs. In UCS-2BE
        // a group such as NI--41 takes 12 bytes, so the smaller input buffers cannot hold one and
        // the larger ones cut the groups at varying places. An output buffer of 1 or 7 bytes also
        // splits the characters written.
        for (size_t in = 1; in <= 20; ++in) {
            for (const char *out : {"", ",1", ",7"}) {
                const std::string size = std::to_string(in) + out;
                SCOPED_TRACE("--buffer-size=" + size);
                std::vector<std::string> sized = args;
                sized.insert(sized.begin(), "--buffer-size=" + size);
                const test::result r = run_pair(c.from, c.to, sized);
                EXPECT_EQ(r.status, whole.status);
                EXPECT_EQ(r.out, whole.out);
                // Standard error must match to the last character, so the positions in messages
                // may not shift with the buffer size either.
                EXPECT_EQ(r.err, whole.err);
            }
        }
    }
}

}  // namespace
