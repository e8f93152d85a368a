// The host library: finding modules by codeset names, refusing names that could leave the module
// directory, loading and sharing modules, and forwarding converter calls.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "generic_iconv.h"
#include "icvhost.h"
#include "icvhost.hpp"
#include "process.h"

namespace fs = std::filesystem;

namespace {

const std::string module_dir = ICV_MODULE_DIR;
// Built by the same joining the tests expect of icvh_module_path(), so paths can be compared as
// plain strings. The load checks further down pass it to dlopen() as well.
const std::string module_file = module_dir + "/UCS-2BE%GB2312.so";
constexpr size_t failed = static_cast<size_t>(-1);

// "A", U+4E2D, U+20AC (GB2312 lacks it), "B".
const std::string sample = test::ucs2be({0x41, 0x4E2D, 0x20AC, 0x42});
// D6 D0 is U+4E2D. The "?" stands for U+20AC, whose two input bytes make up the 2 that the
// conversion calls below are expected to return.
const std::string sample_gb = "A\xD6\xD0?B";

// A short text of each module, converted.
struct pair_sample {
    // Source name, "%", target name. Tests append ".so" to get the file to copy or the path to
    // expect.
    const char *binding;  // the module file, without .so
    std::string input;
    std::string output;
};
const pair_sample ucs2be_gb2312{"UCS-2BE%GB2312", sample, sample_gb};
// The literal is split before "B" because a hex escape takes as many hex digits as follow it:
// "\xD0B" would be one overlong escape and not the byte D0 and a letter.
const pair_sample gb2312_ucs2be{"GB2312%UCS-2BE", "A\xD6\xD0" "B", test::ucs2be({0x41, 0x4E2D, 0x42})};
const pair_sample utf8_gb2312{"UTF-8%GB2312", test::utf8(U"A\u4E2D\u20ACB"), sample_gb};
const pair_sample gb2312_utf8{"GB2312%UTF-8", "A\xD6\xD0" "B", test::utf8(U"A\u4E2DB")};
// U+4E02 is GBK's first two-byte code, 81 40; U+20AC its one byte 80, and GB 18030's A2E3.
const pair_sample utf8_gbk{"UTF-8%GBK", test::utf8(U"A\u4E02\u20ACB"), "A\x81\x40\x80" "B"};
const pair_sample gbk_ucs2be{"GBK%UCS-2BE", "A\x81\x40\x80" "B", test::ucs2be({0x41, 0x4E02, 0x20AC, 0x42})};
// Three code lengths in one text: 81 40 is U+4E02, the four bytes 95 32 82 36 are U+20000, and A2
// E3 is U+20AC, which GBK writes as the single byte 80 in the samples above.
const pair_sample gb18030_utf8{"GB18030%UTF-8", "A\x81\x40\x95\x32\x82\x36\xA2\xE3" "B",
                               test::utf8(U"A\u4E02\U00020000\u20ACB")};

// Makes a single icvh_iconv() call with 256 bytes of room and returns what was written, also when
// the call fails. A caller that cares about the return value passes `result`; unread input is not
// reported, so an output that is too short is the sign of an early stop.
std::string convert(icvh_t cd, const std::string &input, size_t *result = nullptr)
{
    const char *in = input.data();
    size_t left = input.size();
    char buf[256];
    char *out = buf;
    size_t room = sizeof buf;
    const size_t r = icvh_iconv(cd, &in, &left, &out, &room);
    if (result != nullptr)
        *result = r;
    // Both arguments are pointers, so this is the range from the start of the buffer to where the
    // converter left `out`. NUL bytes in the output would be kept.
    return std::string(buf, out);
}

struct name_case {
    const char *to;
    const char *from;
    // The test opens with a flag argument of 0, so these bits can come only from the suffixes on
    // the target name.
    int flags;  // expected flag word of the opened converter
    const char *binding = "UCS-2BE%GB2312";  // the module it opens
};

TEST(HostOpen, AcceptsCodesetNamesAliasesAndFlagSuffixes)
{
    // Suffixes may follow one another after "//" or after a comma, in either letter case. IGNORE
    // stands for two flags, dropping illegal input and dropping characters the target lacks, while
    // the DISCARD names set one of them each. An empty suffix, as in "GB2312//", sets nothing.
    const name_case cases[] = {
        {"GB2312", "UCS-2BE", 0},
        {"gb2312", "ucs-2be", 0},
        {"EUC-CN", "UNICODEBIG", 0},
        {"euccn", "UCS2BE", 0},
        {"GB_2312-80", "UnicodeBig", 0},
        {"csGB2312", "UCS-2BE", 0},
        {"CN-GB", "UCS-2BE//", 0},
        {"GB2312//", "UCS-2BE", 0},
        {"GB2312//TRANSLIT", "UCS-2BE", ICVH_TRANSLIT},
        {"GB2312//IGNORE", "UCS-2BE", ICVH_DROP_ILLEGAL | ICVH_DROP_NON_ID},
        {"GB2312//TRANSLIT//IGNORE", "UCS-2BE", ICVH_TRANSLIT | ICVH_DROP_ILLEGAL | ICVH_DROP_NON_ID},
        {"euc-cn//translit,ignore", "UCS-2BE", ICVH_TRANSLIT | ICVH_DROP_ILLEGAL | ICVH_DROP_NON_ID},
        {"GB2312//SUBST-ILLEGAL", "UCS-2BE", ICVH_SUBST_ILLEGAL},
        {"GB2312//DISCARD-ILLEGAL", "UCS-2BE", ICVH_DROP_ILLEGAL},
        {"GB2312//HEX-ILLEGAL", "UCS-2BE", ICVH_HEX_ILLEGAL},
        {"GB2312//UNHEX-ILLEGAL", "UCS-2BE", ICVH_UNHEX_ILLEGAL},
        {"GB2312//DISCARD-NON-ID", "UCS-2BE", ICVH_DROP_NON_ID},
        {"GB2312//HEX-NON-ID", "UCS-2BE", ICVH_HEX_NON_ID},
        {"GB2312//hex-non-id,unhex-non-id", "UCS-2BE", ICVH_HEX_NON_ID | ICVH_UNHEX_NON_ID},
        // The same names as the source, and UCS-2BE's as the target.
        {"UCS-2BE", "GB2312", 0, "GB2312%UCS-2BE"},
        {"unicodebig", "EUC-CN", 0, "GB2312%UCS-2BE"},
        {"UCS2BE", "euccn", 0, "GB2312%UCS-2BE"},
        {"UCS-2BE", "GB_2312-80", 0, "GB2312%UCS-2BE"},
        {"UCS-2BE//UNHEX-ILLEGAL", "CSGB2312", ICVH_UNHEX_ILLEGAL, "GB2312%UCS-2BE"},
        {"UCS-2BE", "cn-gb//", 0, "GB2312%UCS-2BE"},
        // UTF-8 and UTF8, either way.
        {"GB2312", "UTF-8", 0, "UTF-8%GB2312"},
        {"EUC-CN//TRANSLIT", "utf8", ICVH_TRANSLIT, "UTF-8%GB2312"},
        {"UTF8", "GB2312", 0, "GB2312%UTF-8"},
        {"utf-8//unhex-non-id,unhex-illegal", "CN-GB", ICVH_UNHEX_NON_ID | ICVH_UNHEX_ILLEGAL, "GB2312%UTF-8"},
        // GBK and its aliases, and GB18030, either way.
        {"GBK", "UTF-8", 0, "UTF-8%GBK"},
        {"cp936//TRANSLIT", "utf8", ICVH_TRANSLIT, "UTF-8%GBK"},
        {"MS936", "UCS-2BE", 0, "UCS-2BE%GBK"},
        {"windows-936//IGNORE", "UnicodeBig", ICVH_DROP_ILLEGAL | ICVH_DROP_NON_ID, "UCS-2BE%GBK"},
        {"UTF-8", "gbk", 0, "GBK%UTF-8"},
        {"UCS-2BE", "Windows-936", 0, "GBK%UCS-2BE"},
        {"UCS2BE", "cp936", 0, "GBK%UCS-2BE"},
        {"gb18030//HEX-NON-ID", "UTF-8", ICVH_HEX_NON_ID, "UTF-8%GB18030"},
        {"GB18030", "ucs-2be", 0, "UCS-2BE%GB18030"},
        {"utf8", "GB18030", 0, "GB18030%UTF-8"},
        {"UCS-2BE//UNHEX-ILLEGAL", "gb18030", ICVH_UNHEX_ILLEGAL, "GB18030%UCS-2BE"},
        // UTF-16 in its three forms, and the names glibc, ICU and Java give them.
        {"GB2312", "utf-16", 0, "UTF-16%GB2312"},
        {"GB18030//TRANSLIT", "UTF16", ICVH_TRANSLIT, "UTF-16%GB18030"},
        {"utf16", "GBK", 0, "GBK%UTF-16"},
        {"GB2312", "UTF16LE", 0, "UTF-16LE%GB2312"},
        {"CP936", "UnicodeLittleUnmarked", 0, "UTF-16LE%GBK"},
        {"utf-16le//UNHEX-NON-ID", "GB18030", ICVH_UNHEX_NON_ID, "GB18030%UTF-16LE"},
        {"GB18030", "utf16be", 0, "UTF-16BE%GB18030"},
        {"UnicodeBigUnmarked", "EUC-CN", 0, "GB2312%UTF-16BE"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        icvh_t cd = icvh_open_dir(c.to, c.from, module_dir.c_str(), 0);
        ASSERT_NE(cd, nullptr) << icvh_error();
        // Starts at a value no row expects, so a control call that returned 0 without storing the
        // flags would not pass for a flag word of 0.
        int flags = -1;
        EXPECT_EQ(icvh_ctl(cd, ICVH_CTL_GET_FLAGS, &flags), 0);
        EXPECT_EQ(flags, c.flags);
        // Whatever alias was asked for, the path shows the file under its name in the directory:
        // "csGB2312" from "UCS-2BE" still gives UCS-2BE%GB2312.so.
        EXPECT_EQ(icvh_module_path(cd), module_dir + "/" + c.binding + ".so");
        icvh_close(cd);
    }
}

TEST(HostOpen, FlagArgumentAddsToTheNamedFlags)
{
    // One flag comes from the name and the other from the argument; the converter must hold the
    // union of the two, neither replacing the other.
    icvh_t cd = icvh_open_dir("GB2312//TRANSLIT", "UCS-2BE", module_dir.c_str(), ICVH_HEX_ILLEGAL);
    ASSERT_NE(cd, nullptr) << icvh_error();
    int flags = 0;
    icvh_ctl(cd, ICVH_CTL_GET_FLAGS, &flags);
    EXPECT_EQ(flags, ICVH_TRANSLIT | ICVH_HEX_ILLEGAL);
    icvh_close(cd);
}

struct refused_case {
    std::string to;
    std::string from;
    // Matched as a substring, so a row can give just the part that tells its reason from the
    // others.
    std::string message;  // part of icvh_error()
};

TEST(HostOpen, RefusesNamesThatAreNotPlainCodesetNamesAndSaysWhy)
{
    // Far over the limit of 64, to show that the message quotes a cut piece of the name. The row
    // with 65 characters tests the limit itself, one character past it.
    const std::string long_name(100000, 'A');
    const std::string not_name_char = ", which is not a letter, digit, \"-\", \"_\", \".\" or \":\"";
    // Some names break two rules, and the rows fix which one is reported: "../UCS-2BE" also holds
    // a '/', yet the message must name "..". In "GB2312//TRANSLIT/../x" the part after "//" is
    // split at slashes, so TRANSLIT is accepted and ".." is refused as a flag. The rows expecting
    // "no module" have well-formed names; they show the names after alias lookup, such as UCS-2BE
    // for "UnicodeBig".
    const refused_case cases[] = {
        {"GB2312", "../UCS-2BE", "source codeset name \"../UCS-2BE\" contains \"..\""},
        {"../../../tmp/x", "UCS-2BE", "target codeset name \"../../../tmp/x\" contains \"..\""},
        {"GB2312", "/usr/lib/UCS-2BE", "\"/usr/lib/UCS-2BE\" contains '/'" + not_name_char},
        {"GB2312", "UCS-2BE/../UCS-2BE", "contains \"..\""},
        {"GB2312", "..", "contains \"..\""},
        {"GB2312", "UCS..2BE", "contains \"..\""},
        {"GB2312", "UCS-2BE%GB2312", "contains '%'" + not_name_char},  // would let one name pick another pair's file
        {"GB2312", "", "source codeset name \"\" is empty"},
        {"GB 2312", "UCS-2BE", "contains ' '"},
        {"GB2312", "UCS\n2BE", "contains the byte 0x0A"},
        {"GB2312", "UCS-2BE\xC3\xA9", "contains the byte 0xC3"},
        {"GB2312", std::string(65, 'A'), "is longer than 64 characters"},
        // Never more than 64 characters of what the caller gave, however long it is.
        {"GB2312", long_name, "source codeset name \"" + std::string(64, 'A') + "\"... is longer than 64 characters"},
        {"GB2312//" + long_name, "UCS-2BE", "unknown flag \"" + std::string(64, 'A') + "\"... on the target name"},
        {"GB2312//FOO", "UCS-2BE", "unknown flag \"FOO\""},
        {"GB2312//TRANSLIT/../x", "UCS-2BE", "unknown flag \"..\""},
        {"GB2312", "UCS-2BE//IGNORE", "flag \"IGNORE\" is not accepted on the source name"},
        {"UTF-8", "UCS-2BE", "no module UCS-2BE%UTF-8.so"},
        {"GBK", "GB18030", "no module GB18030%GBK.so"},  // no alias makes one of the other
        {"WINDOWS936", "UTF-8", "no module UTF-8%WINDOWS936.so"},
        {"GB-18030", "UTF-8", "no module UTF-8%GB-18030.so"},
        {"utf8", "UnicodeBig", "no module UCS-2BE%UTF-8.so"},  // the codesets' own names
        {"GB2312", "UCS-2LE", "no module UCS-2LE%GB2312.so"},
        {"UCS-2LE", "EUC-CN", "no module GB2312%UCS-2LE.so"},
        // UCS-2 in either order is no name of UTF-16, whose surrogate pairs it reads as two characters.
        {"GB2312", "UnicodeLittle", "no module UNICODELITTLE%GB2312.so"},
        {"UCS-2", "GBK", "no module GBK%UCS-2.so"},
    };
    for (const refused_case &c : cases) {
        // Cut to 80 characters so that a failure in the rows with very long names does not fill
        // the log.
        SCOPED_TRACE(c.from.substr(0, 80) + " -> " + c.to.substr(0, 80));
        // Cleared for each row, so that the EINVAL left by the row before cannot satisfy the
        // check.
        errno = 0;
        EXPECT_EQ(icvh_open_dir(c.to.c_str(), c.from.c_str(), module_dir.c_str(), 0), nullptr);
        EXPECT_EQ(errno, EINVAL);
        const std::string error = icvh_error();
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A message may hold the directory's path, whose length depends on the build, so that is
        // added to the fixed allowance. A message repeating the name of 100000 characters would go
        // far beyond it.
        EXPECT_LT(error.size(), 200u + module_dir.size());
    }
    errno = 0;
    EXPECT_EQ(icvh_open_dir(nullptr, "UCS-2BE", module_dir.c_str(), 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

// A row describes the one entry of a directory and the names used to look for it. The defaults fit
// the rows that copy the UCS-2BE to GB2312 module and ask for it by aliases; `pair` refers to one
// of the samples above, which outlive the rows.
struct dir_entry_case {
    const char *entry;  // what the module directory holds
    bool directory;     // a directory of that name instead of a copy of the module
    bool found;
    const pair_sample &pair = ucs2be_gb2312;  // the module copied, and what it converts
    const char *to = "EUC-CN";                // the names it is opened with
    const char *from = "UnicodeBig";
};

TEST(HostOpen, FindsModuleFilesWhoseNamesMatchCaseInsensitivelyOrByAlias)
{
    // The file name and the requested names are both reduced to the codesets they stand for, so an
    // alias may appear on either side: "utf8%cp936.so" answers a request for "Windows-936" from
    // "UTF-8". The rows not found differ in the ending, the separator, the kind of entry, the
    // direction or the codeset.
    const dir_entry_case cases[] = {
        {"ucs-2be%gb2312.so", false, true},
        {"UNICODEBIG%EUC-CN.so", false, true},
        {"UCS2BE%gb_2312-80.so", false, true},
        {"UCS-2BE%GB2312.so.1", false, false},
        {"UCS-2BE%GB2312", false, false},
        {"UCS-2BE-GB2312.so", false, false},
        {"UCS-2BE%GB2312.so", true, false},
        {"EUC-CN%UnicodeBig.so", false, true, gb2312_ucs2be, "UCS-2BE", "GB2312"},
        {"gb2312%ucs2be.so", false, true, gb2312_ucs2be, "unicodebig", "cn-gb"},
        {"utf8%euccn.so", false, true, utf8_gb2312, "GB2312", "UTF-8"},
        {"CSGB2312%utf-8.so", false, true, gb2312_utf8, "UTF8", "EUC-CN"},
        {"GB2312%UTF-8.so", false, false, ucs2be_gb2312, "GB2312", "UTF-8"},  // the other direction
        {"utf8%cp936.so", false, true, utf8_gbk, "Windows-936", "UTF-8"},
        {"MS936%UCS2BE.so", false, true, gbk_ucs2be, "UCS-2BE", "GBK"},
        {"gb18030%utf-8.so", false, true, gb18030_utf8, "UTF8", "GB18030"},
        {"GBK%UTF-8.so", false, false, gb18030_utf8, "UTF-8", "GB18030"},  // not the same codeset
    };
    for (const dir_entry_case &c : cases) {
        SCOPED_TRACE(c.entry);
        // A new directory for each row, holding a single entry, so a match cannot come from
        // another file.
        test::temp_dir dir;
        const fs::path entry = dir / c.entry;
        if (c.directory)
            fs::create_directory(entry);
        else
            fs::copy_file(module_dir + "/" + c.pair.binding + ".so", entry);
        icvh_t cd = icvh_open_dir(c.to, c.from, dir.path().c_str(), 0);
        if (!c.found) {
            EXPECT_EQ(cd, nullptr);
            EXPECT_EQ(errno, EINVAL);
            continue;
        }
        ASSERT_NE(cd, nullptr) << icvh_error();
        // The path must keep the spelling found in the directory, not the names asked for or the
        // codesets' own names.
        EXPECT_EQ(icvh_module_path(cd), entry.string());
        // Finding the file is not enough: the copy must load under its new name and convert in the
        // direction its name states.
        EXPECT_EQ(convert(cd, c.pair.input), c.pair.output);
        icvh_close(cd);
    }
}

struct broken_case {
    const char *what;
    std::string dir;
    const char *from;
    int err;
    const char *message;
};

TEST(HostOpen, ReportsUnusableModulesWithoutCrashing)
{
    test::temp_dir junk;
    // The file name is well-formed and matches the request, so the lookup succeeds and the failure
    // comes from loading the text as a shared object.
    test::write_file(junk / "JUNK%GB2312.so", "not a shared object\n");
    // The rows fail at successive stages: reading the directory, loading the file, finding its
    // entry points and opening a converter. Only the last passes on an errno of the module's own,
    // ENOMEM; the others give EINVAL, even for a missing directory, where icvh_list() reports
    // ENOENT.
    const broken_case cases[] = {
        {"an entry point is missing", ICV_FIXTURE_DIR, "NOCTL", EINVAL, "has no entry point _icv_iconvctl"},
        {"the module cannot open a converter", ICV_FIXTURE_DIR, "NOMEM", ENOMEM, "cannot open a converter"},
        {"the file is no shared object", junk.path().string(), "JUNK", EINVAL, "cannot load module"},
        {"the directory does not exist", (junk / "absent").string(), "UCS-2BE", EINVAL,
         "cannot read module directory"},
    };
    for (const broken_case &c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_EQ(icvh_open_dir("GB2312", c.from, c.dir.c_str(), 0), nullptr);
        EXPECT_EQ(errno, c.err);
        EXPECT_NE(std::string(icvh_error()).find(c.message), std::string::npos) << icvh_error();
    }
}

TEST(HostOpen, DefaultDirectoryComesFromTheEnvironmentOrTheLibrarysOwnPlace)
{
    // Unless the environment names one, the module directory at its place in the install layout
    // relative to the library's own file: here, beside the library in the build tree.
    unsetenv("ICVHOST_MODULE_DIR");
    // weakly_canonical() resolves links and dots in the part of the path that exists and does not
    // demand the rest, so the library must answer with a path in that resolved form.
    EXPECT_EQ(icvh_default_module_dir(), fs::weakly_canonical(ICV_LIBRARY_MODULE_DIR).string());

    setenv("ICVHOST_MODULE_DIR", module_dir.c_str(), 1);
    // The default was already asked for above without the variable. The new value must still take
    // effect, so the library may not keep its first answer for the process.
    EXPECT_EQ(icvh_default_module_dir(), module_dir);
    icvh_t cd = icvh_open("GB2312", "UCS-2BE");
    ASSERT_NE(cd, nullptr) << icvh_error();
    EXPECT_EQ(icvh_module_path(cd), module_file);
    icvh_close(cd);
    unsetenv("ICVHOST_MODULE_DIR");
}

TEST(HostConverter, ForwardsConversionResetAndControl)
{
    icvh_t cd = icvh_open_dir("GB2312", "UCS-2BE", module_dir.c_str(), 0);
    ASSERT_NE(cd, nullptr) << icvh_error();
    size_t r = 0;
    EXPECT_EQ(convert(cd, sample, &r), sample_gb);
    EXPECT_EQ(r, 2u);  // input bytes of the one character GB2312 lacks

    // Room for "A" and half of U+4E2D: the converter stops before the character.
    const char *in = sample.data();
    size_t left = sample.size();
    // "A" fills one byte and U+4E2D needs two, so one byte stays unused and 6 of the 8 input bytes
    // remain. The converter must neither write half a character nor consume its input.
    char buf[2];
    char *out = buf;
    size_t room = sizeof buf;
    EXPECT_EQ(icvh_iconv(cd, &in, &left, &out, &room), failed);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(left, sample.size() - 2);
    EXPECT_EQ(room, 1u);
    // Null pointers for input and output return the converter to its initial state, so the
    // conversions below do not depend on the call that ran out of room.
    EXPECT_EQ(icvh_iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);

    int value = ICVH_HEX_NON_ID;
    EXPECT_EQ(icvh_ctl(cd, ICVH_CTL_SET_FLAGS, &value), 0);
    // The character GB2312 lacks is spelled byte by byte from the input: U+20AC is 20 AC in
    // UCS-2BE, which gives "NI--20" and then "NI--AC".
    EXPECT_EQ(convert(cd, sample), "A\xD6\xD0NI--20NI--ACB");
    value = 1;
    EXPECT_EQ(icvh_ctl(cd, ICVH_CTL_SET_DISCARD, &value), 0);
    // Discarding was switched on after the hex flag, and it decides: U+20AC leaves no trace in the
    // output, neither hex nor "?".
    EXPECT_EQ(convert(cd, sample), "A\xD6\xD0" "B");
    EXPECT_EQ(icvh_ctl(cd, ICVH_CTL_GET_DISCARD, &value), 0);
    EXPECT_EQ(value, 1);
    // An unknown request and a missing argument are told apart by errno, ENOTSUP for the first and
    // EINVAL for the second.
    EXPECT_EQ(icvh_ctl(cd, 99, &value), -1);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_EQ(icvh_ctl(cd, ICVH_CTL_GET_FLAGS, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(icvh_close(cd), 0);
}

TEST(HostConverter, NullHandleIsRefused)
{
    const char *in = sample.data();
    size_t left = sample.size();
    char buf[16];
    char *out = buf;
    size_t room = sizeof buf;
    int value = 0;
    // errno is cleared before each of the three calls that set it, so that each must report EBADF
    // itself. icvh_module_path() is checked for its null result alone.
    errno = 0;
    EXPECT_EQ(icvh_iconv(nullptr, &in, &left, &out, &room), failed);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(icvh_ctl(nullptr, ICVH_CTL_GET_FLAGS, &value), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(icvh_close(nullptr), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(icvh_module_path(nullptr), nullptr);
}

struct oneshot_case {
    const char *what;
    std::string input;
    int flag;
    size_t result;
    int err;  // when result is (size_t)-1
    std::string output;
    // Input bytes not consumed, as the call leaves them in its length argument.
    size_t src_left;
};

TEST(HostOneShot, ConvertsAWholeStringWithThePairsModule)
{
    // "ab", NUL, "c" is 8 bytes; stopping in front of NUL leaves 4 and counts as success, not as
    // an error. A lone last byte fails with EINVAL and stays unread, unless ICVH_SUBST_ILLEGAL
    // turns it into "?". That replacement adds nothing to the result, while a character GB2312
    // lacks adds its 2 input bytes.
    const oneshot_case cases[] = {
        {"stops in front of NUL", test::ucs2be({'a', 'b', 0, 'c'}), 0, 0, 0, "ab", 4},
        {"drops NUL", test::ucs2be({'a', 'b', 0, 'c'}), ICVH_DROP_NUL, 0, 0, "abc", 0},
        {"counts a character GB2312 lacks", sample, 0, 2, 0, sample_gb, 0},
        {"odd trailing byte", test::ucs2be("ab") + "\x4E", 0, failed, EINVAL, "ab", 1},
        {"odd trailing byte replaced", test::ucs2be("ab") + "\x4E", ICVH_SUBST_ILLEGAL, 0, 0, "ab?", 0},
        {"hex flags have no effect", sample, ICVH_HEX_NON_ID, 2, 0, sample_gb, 0},
    };
    for (const oneshot_case &c : cases) {
        SCOPED_TRACE(c.what);
        char buf[64];
        size_t src_left = c.input.size();
        size_t dst_left = sizeof buf;
        errno = 0;
        const size_t r = icvh_iconvstr("GB2312", "UCS-2BE", module_dir.c_str(), c.input.data(), &src_left, buf,
                                       &dst_left, c.flag);
        EXPECT_EQ(r, c.result);
        if (c.result == failed) {
            EXPECT_EQ(errno, c.err);
        }
        // The output pointer is passed by value, so the length written is known only from the room
        // used up: 64 less what `dst_left` holds after the call.
        EXPECT_EQ(std::string(buf, sizeof buf - dst_left), c.output);
        EXPECT_EQ(src_left, c.src_left);
    }

    size_t src_left = sample.size(), dst_left = 16;
    char buf[16];
    // The one-shot call takes its flags from the argument alone, so a suffix that icvh_open_dir()
    // accepts on the target name is refused here.
    EXPECT_EQ(icvh_iconvstr("GB2312//IGNORE", "UCS-2BE", module_dir.c_str(), sample.data(), &src_left, buf,
                            &dst_left, 0),
              failed);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(std::string(icvh_error()).find("not accepted on the target"), std::string::npos);
}

TEST(HostList, ReportsTheModuleFilesOfADirectoryInNameOrder)
{
    test::temp_dir dir;
    // Two of these six names are valid module names. The others have a space, no "%", another
    // ending or ".." as a codeset. The files are empty, which shows that listing goes by names and
    // does not load anything.
    for (const char *name : {"UCS-2BE%GB2312.so", "A%B.so", "bad name%X.so", "noseparator.so", "X%Y.txt",
                             "..%GB2312.so"})
        test::write_file(dir / name, "");
    // The name is well-formed, so it is left out for being a directory.
    fs::create_directory(dir / "D%E.so");

    using pairs = std::vector<std::pair<std::string, std::string>>;
    pairs seen;
    // The lambda captures nothing, so that it converts to the plain function pointer a C interface
    // takes; the list to fill arrives through `ctx`. The names are copied into strings, and
    // returning 0 asks for the next pair.
    auto collect = [](const char *from, const char *to, void *ctx) {
        static_cast<pairs *>(ctx)->emplace_back(from, to);
        return 0;
    };
    EXPECT_EQ(icvh_list(dir.path().c_str(), collect, &seen), 2);
    EXPECT_EQ(seen, (pairs{{"A", "B"}, {"UCS-2BE", "GB2312"}}));

    seen.clear();
    // A nonzero return ends the listing, so the second valid file is not reported and the count is
    // 1.
    auto first_only = [](const char *from, const char *to, void *ctx) {
        static_cast<pairs *>(ctx)->emplace_back(from, to);
        return 1;
    };
    EXPECT_EQ(icvh_list(dir.path().c_str(), first_only, &seen), 1);
    EXPECT_EQ(seen.size(), 1u);

    EXPECT_EQ(icvh_list((dir / "absent").c_str(), collect, &seen), -1);
    EXPECT_EQ(errno, ENOENT);

    // The modules of the build, each under the names of its file.
    seen.clear();
    pairs built;
    // Takes the comma-separated "source%target" list apart. For "A%B,C%D" the first round takes
    // "A%B" and removes 4 characters with the comma. The last item has no comma after it, and
    // std::min keeps the removal at its 3 characters, since removing more than the view holds is
    // undefined.
    for (std::string_view rest = ICV_BINDINGS; !rest.empty();) {
        const std::string_view binding = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), binding.size() + 1));
        const size_t percent = binding.find('%');
        built.emplace_back(binding.substr(0, percent), binding.substr(percent + 1));
    }
    // The names are joined again because the listing is ordered by whole file names, in which "%"
    // takes part in the comparison: "UTF-16%GBK" comes before "UTF-16BE%GBK", as "%" is below "B".
    std::sort(built.begin(), built.end(), [](const auto &a, const auto &b) {
        return a.first + "%" + a.second < b.first + "%" + b.second;  // the order of the file names
    });
    EXPECT_EQ(icvh_list(module_dir.c_str(), collect, &seen), static_cast<int>(built.size()));
    EXPECT_EQ(seen, built);
}

bool module_loaded()
{
    // With RTLD_NOLOAD, dlopen() gives a handle only if the module is already in the process and
    // does not load it, so asking does not change the answer. A handle obtained this way still
    // counts as a reference, which dlclose() gives back.
    void *h = dlopen(module_file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr)
        dlclose(h);
    return h != nullptr;
}

// The address of the module's _icv_open as loaded now; null when it is not loaded.
void *loaded_open_entry()
{
    void *h = dlopen(module_file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return nullptr;
    // The address is for comparison, not for calling: the reference taken here is released before
    // it is returned.
    void *entry = dlsym(h, "_icv_open");
    dlclose(h);
    return entry;
}

TEST(HostModules, StayLoadedForTheProcessOnceLoaded)
{
    // Loaded by the first converter (or one-shot conversion) that needs it, however many there are.
    icvh_t a = icvh_open_dir("GB2312", "UCS-2BE", module_dir.c_str(), 0);
    // Other names for the same pair, so both converters must share one loaded module.
    icvh_t b = icvh_open_dir("EUC-CN", "UNICODEBIG", module_dir.c_str(), 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    void *const entry = loaded_open_entry();
    ASSERT_NE(entry, nullptr);
    // Closing one converter must leave the module usable for the other, which converts next.
    icvh_close(a);
    EXPECT_EQ(convert(b, sample), sample_gb);
    icvh_close(b);

    // Closing the last converter does not unload it: the next open finds it loaded, at the same place.
    EXPECT_EQ(loaded_open_entry(), entry);
    char buf[16];
    size_t src_left = sample.size(), dst_left = sizeof buf;
    EXPECT_EQ(icvh_iconvstr("GB2312", "UCS-2BE", module_dir.c_str(), sample.data(), &src_left, buf, &dst_left, 0),
              2u);
    EXPECT_EQ(loaded_open_entry(), entry);
    icvh_t c = icvh_open_dir("GB2312", "UCS-2BE", module_dir.c_str(), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(convert(c, sample), sample_gb);
    icvh_close(c);
    EXPECT_EQ(loaded_open_entry(), entry);
}

TEST(HostModules, IndependentConvertersRunInParallel)
{
    struct variant {
        const char *to;
        std::string expected;
    };
    // One module with three ways of treating U+20AC: "?", nothing, or hex. If flags were shared
    // between converters, a thread would see another's output.
    const variant variants[] = {
        {"GB2312", sample_gb},
        {"GB2312//IGNORE", "A\xD6\xD0" "B"},
        {"EUC-CN//HEX-NON-ID", "A\xD6\xD0NI--20NI--ACB"},
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Threads start at different variants and move on each round, so differing flags
                // are in use at the same time: thread 0 begins with variant 0 and thread 1 with
                // variant 1.
                const variant &v = variants[(t + i) % std::size(variants)];
                icvh_t cd = icvh_open_dir(v.to, "UCS-2BE", module_dir.c_str(), 0);
                // Faults are only counted in the threads and judged once after the join. A failed
                // open counts as one fault and the thread goes on, so the 2400 rounds are run in
                // full.
                if (cd == nullptr || convert(cd, sample) != v.expected)
                    ++wrong;
                if (cd != nullptr)
                    icvh_close(cd);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    // The converters are closed by now, so this holds only because the module stays loaded without
    // them.
    EXPECT_TRUE(module_loaded());
}

TEST(HostCxxWrapper, OwnsOneConverterAndThrowsWhenOpenFails)
{
    try {
        icvhost::converter bad("GB2312", "../etc", module_dir.c_str());
        // Reached only if the constructor did not throw.
        FAIL() << "opened a converter for a refused name";
    } catch (const icvhost::open_error &e) {
        EXPECT_EQ(e.code().value(), EINVAL);
        EXPECT_NE(std::string(e.what()).find("contains \"..\""), std::string::npos) << e.what();
    }

    icvhost::converter first("GB2312", "UCS-2BE", module_dir.c_str(), ICVH_DROP_NON_ID);
    icvhost::converter second(std::move(first));
    // The moved-from object must give up its handle, or both destructors would close the same
    // converter.
    EXPECT_EQ(first.get(), nullptr);
    // The flags given to `first` show that its converter itself was handed over and not opened
    // anew.
    EXPECT_EQ(second.flags(), ICVH_DROP_NON_ID);
    second.set_flags(0);
    // With the flags cleared, U+20AC is written as "?" again instead of being dropped.
    EXPECT_EQ(convert(second.get(), sample), sample_gb);
    EXPECT_EQ(second.reset(), 0u);

    icvhost::converter third("EUC-CN", "UNICODEBIG", module_dir.c_str());
    third = std::move(second);  // closes the converter `third` had
    EXPECT_EQ(third.module_path(), module_file);
    // The converter opened for `first` has passed through two moves and must still work in its
    // third owner.
    EXPECT_EQ(convert(third.get(), sample), sample_gb);
}

}  // namespace
