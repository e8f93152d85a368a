// Each codeset operation on its own, reached through the exported descriptors: results, stored values
// and the error kind left in _errno. Also the byte-packing helpers and the EUC-CN methods.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codeset_support.h"
#include "zh_CN.EUC.h"

namespace {

using codeset_test::bytes;
using codeset_test::from_hex;
using codeset_test::to_hex;

// Preset into every out-parameter, so that "stored nothing" can be told from "stored something".
constexpr uint32_t untouched = 0x5A5A5A5A;

// A state record with both UCS-2 private-state blocks made by the codeset itself.
struct ucs2_sides {
    // Zeroed at the start, so _errno is 0 and both block pointers are null until the constructor
    // fills them. A row that expects err 0 relies on this.
    generic_iconv_state st{};
    // init_udata answers 1 for success. The checks are EXPECT because a fatal gtest assertion
    // returns from its function and can't be used in a constructor, so after a failure the test
    // body still runs.
    ucs2_sides()
    {
        EXPECT_EQ(ucs2be_desc.init_udata(&st.from_enc_udata), 1);
        EXPECT_EQ(ucs2be_desc.init_udata(&st.to_enc_udata), 1);
    }
    // This object owns both blocks and releases them with free, so they have to come from the
    // malloc family. Use it in place and don't copy it: a copy would hold the same two pointers
    // and free them a second time.
    ~ucs2_sides()
    {
        std::free(st.from_enc_udata);
        std::free(st.to_enc_udata);
    }
    // The codeset keeps its private state behind an untyped pointer. The tests view that block as
    // one unicode_udata word and mask it with UCS_FIELDS_MASK before comparing.
    unicode_udata &from_word() { return *static_cast<unicode_udata *>(st.from_enc_udata); }
    unicode_udata &to_word() { return *static_cast<unicode_udata *>(st.to_enc_udata); }
};

// The bytes keep the machine's own order, as a wide character lying in memory would, so the rows
// can give its value as a plain number on either kind of machine.
bytes wide_char_bytes(uint32_t wc)
{
    bytes b(sizeof wc);
    std::memcpy(b.data(), &wc, sizeof wc);
    return b;
}

// ---------------------------------------------------------------------------------------------------
// UCS-2 codeset

TEST(Ucs2Read, OneCodeUnit)
{
    // The result alone doesn't separate a good unit from an illegal one. "00 41" and "D8 00" both
    // return 2, the bytes to step over, and it is err together with an untouched inc that marks
    // the second as illegal.
    struct row {
        const char *input;
        size_t avail;       // bytes offered to the read
        int result;
        uint32_t inc;       // `untouched` when nothing is to be stored
        int err;
        unicode_udata settled;  // the source state word's fields afterwards
    };
    // The values stand on both sides of each limit: D7FF and E000 around the surrogates, FFFD and
    // FFFE below the top. A whole unit settles the state word even when it is illegal, so just the
    // one-byte row expects 0x000.
    const row rows[] = {
        {"00 41", 2, 2, 0x41, 0, 0x101},
        {"4E 2D 00", 3, 2, 0x4E2D, 0, 0x101},  // only the first unit is read
        {"00 00", 2, 2, 0, 0, 0x101},          // NUL is inc 0
        {"FE FF", 2, 2, ICV_NO_CHAR, 0, 0x101},  // byte-order mark: consumed, no character
        {"FF FD", 2, 2, 0xFFFD, 0, 0x101},
        {"FF FE", 2, 2, untouched, EILSEQ, 0x101},
        {"FF FF", 2, 2, untouched, EILSEQ, 0x101},
        {"D7 FF", 2, 2, 0xD7FF, 0, 0x101},
        {"D8 00", 2, 2, untouched, EILSEQ, 0x101},  // each surrogate half alone is illegal
        {"DB FF", 2, 2, untouched, EILSEQ, 0x101},
        {"DC 00", 2, 2, untouched, EILSEQ, 0x101},
        {"DF FF", 2, 2, untouched, EILSEQ, 0x101},
        {"E0 00", 2, 2, 0xE000, 0, 0x101},
        {"4E", 1, 0, untouched, EINVAL, 0x000},  // odd byte: incomplete, nothing consumed or settled
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.input);
        // Fresh state for each row, because a read leaves the state word settled. With one shared
        // object the last row would find 0x101 from its predecessors instead of the 0x000 it
        // expects.
        ucs2_sides s;
        const bytes in = from_hex(r.input);
        uint32_t inc = untouched;
        EXPECT_EQ(ucs2be_desc.read_char(&s.st, in.data(), r.avail, &inc), r.result);
        EXPECT_EQ(inc, r.inc);
        EXPECT_EQ(s.st._errno, r.err);
        EXPECT_EQ(s.from_word() & UCS_FIELDS_MASK, r.settled);
    }
}

// Reads one text unit by unit through a single state, stepping by what each read returned,
// including the length of illegal units. It shows that an illegal unit doesn't put later reads out
// of step, and that a mark in the middle or at the end of a text is swallowed just like one at the
// start.
TEST(Ucs2Read, SequencesWithMarksAndIllegalUnits)
{
    struct step {
        int result;
        uint32_t inc;
        int err;
    };
    struct row {
        const char *input;
        std::vector<step> steps;
    };
    const row rows[] = {
        {"FE FF 00 41", {{2, ICV_NO_CHAR, 0}, {2, 0x41, 0}}},
        {"00 41 FE FF 00 42", {{2, 0x41, 0}, {2, ICV_NO_CHAR, 0}, {2, 0x42, 0}}},
        {"00 41 FE FF", {{2, 0x41, 0}, {2, ICV_NO_CHAR, 0}}},
        {"FF FE 00 41", {{2, untouched, EILSEQ}, {2, 0x41, 0}}},
        {"D8 3D DE 00", {{2, untouched, EILSEQ}, {2, untouched, EILSEQ}}},  // a pair is two illegal units
        {"00 41 00", {{2, 0x41, 0}, {0, untouched, EINVAL}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.input);
        ucs2_sides s;
        const bytes in = from_hex(r.input);
        size_t pos = 0;
        for (size_t k = 0; k < r.steps.size(); ++k) {
            SCOPED_TRACE("read " + std::to_string(k));
            // This must be fatal: a read of 0 bytes trips the codeset's own assertion, which would
            // abort the whole test program instead of failing one test.
            ASSERT_LT(pos, in.size());
            uint32_t inc = untouched;
            // The state lives on from step to step, and a failed read leaves its error in it.
            // Clearing the field makes the value checked below belong to this read alone: in "FF
            // FE 00 41" the second step expects 0 after the first left EILSEQ.
            s.st._errno = 0;
            const int n = ucs2be_desc.read_char(&s.st, in.data() + pos, in.size() - pos, &inc);
            EXPECT_EQ(n, r.steps[k].result);
            EXPECT_EQ(inc, r.steps[k].inc);
            EXPECT_EQ(s.st._errno, r.steps[k].err);
            pos += static_cast<size_t>(n);
        }
        // A text that ends in an incomplete unit leaves that one odd byte unread. For "00 41 00"
        // the reads return 2 and 0, so pos is 2, which is 3 - 1.
        EXPECT_EQ(pos, in.size() - (r.steps.back().err == EINVAL ? 1 : 0));
    }
}

TEST(Ucs2Write, OneInc)
{
    struct row {
        uint32_t inc;
        size_t room;
        int result;
        const char *out;
        int err;
    };
    // Too little room gives result 0 with E2BIG, and no half unit is stored: 0x4E2D with room for
    // one byte leaves even the 4E unwritten.
    const row rows[] = {
        {0x4E2D, 2, 2, "4E 2D", 0},
        {0x4E2D, 3, 2, "4E 2D", 0},
        {0x4E2D, 1, 0, "", E2BIG},
        {0x4E2D, 0, 0, "", E2BIG},
        {0x0000, 2, 2, "00 00", 0},
        {0x0041, 2, 2, "00 41", 0},
        {0xFEFF, 2, 2, "FE FF", 0},  // a mark is written like any other unit, never added
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.inc << " room " << r.room);
        // A new state for each row, so that the settled target word seen at the end can be
        // credited to this one write.
        ucs2_sides s;
        // No expected output contains EE, so a byte that still reads EE was not written. The
        // buffer is larger than the largest room, which lets the loop below see a write that goes
        // past it.
        unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const int n = ucs2be_desc.output_char(&s.st, r.inc, out, r.room);
        EXPECT_EQ(n, r.result);
        EXPECT_EQ(to_hex(out, n > 0 ? static_cast<size_t>(n) : 0), r.out);
        for (size_t i = n > 0 ? static_cast<size_t>(n) : 0; i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0xEE) << "byte " << i;
        EXPECT_EQ(s.st._errno, r.err);
        // Settled on the first write, with or without room; the source side stays untouched.
        EXPECT_EQ(s.to_word() & UCS_FIELDS_MASK, 0x101u);
        EXPECT_EQ(s.from_word() & UCS_FIELDS_MASK, 0x000u);
    }
}

// These two operations take no state record, so a refusal can't leave an error kind. It shows in
// the result, -1 in one direction and 0 in the other, and in out-parameters that keep their preset
// values.
TEST(Ucs2Conversions, IncToUcs4AndBack)
{
    struct to_ucs4_row {
        uint32_t inc;
        int result;
        uint32_t ucs4;
        size_t len;
    };
    const to_ucs4_row to_ucs4[] = {
        {0x41, 4, 0x41, 4},
        {0x0000, 4, 0x0000, 4},
        {0xFFFD, 4, 0xFFFD, 4},
        {ICV_NO_CHAR, -1, untouched, 99},  // "no character" has no UCS-4 value
    };
    for (const to_ucs4_row &r : to_ucs4) {
        SCOPED_TRACE(testing::Message() << "inc_to_ucs4 " << std::hex << r.inc);
        uint32_t u = untouched;
        // 99 plays the part of `untouched` for the length: a success stores 4, so a length left
        // alone can be told from one that was set.
        size_t len = 99;
        EXPECT_EQ(ucs2be_desc.inc_to_ucs4(&u, &len, r.inc), r.result);
        EXPECT_EQ(u, r.ucs4);
        EXPECT_EQ(len, r.len);
    }

    struct to_inc_row {
        uint32_t ucs4;
        int result;
        uint32_t inc;
    };
    // Refused are the surrogates, the two values FFFE and FFFF, and whatever lies above FFFF and
    // so doesn't fit a two-byte unit. U+FEFF is accepted and the writer stores it as FE FF, yet a
    // read of FE FF yields ICV_NO_CHAR, so this value doesn't survive a trip out and back.
    const to_inc_row to_inc[] = {
        {0x0000, 4, 0x0000}, {0x0041, 4, 0x0041},   {0xD7FF, 4, 0xD7FF},   {0xD800, 0, untouched},
        {0xDFFF, 0, untouched}, {0xE000, 4, 0xE000}, {0xFEFF, 4, 0xFEFF},  {0xFFFD, 4, 0xFFFD},
        {0xFFFE, 0, untouched}, {0xFFFF, 0, untouched}, {0x10000, 0, untouched},
        {0x10FFFF, 0, untouched},
    };
    for (const to_inc_row &r : to_inc) {
        SCOPED_TRACE("ucs4_to_inc " + codeset_test::u_plus(r.ucs4));
        uint32_t inc = untouched;
        // The length must be exactly 4, one UCS-4 value. The codeset asserts it, as the rows of
        // CodesetAssertions show.
        EXPECT_EQ(ucs2be_desc.ucs4_to_inc(&inc, &r.ucs4, 4), r.result);
        EXPECT_EQ(inc, r.inc);
    }
}

// ---------------------------------------------------------------------------------------------------
// GB2312 codeset

TEST(Gb2312Read, BytesOfOneCharacter)
{
    struct row {
        const char *input;
        int result;
        uint32_t inc;
        int err;
    };
    // For an illegal unit the result is the number of bytes to skip. "B0 39 FE" could still become
    // a four-byte shape, so it is incomplete (0, EINVAL). In "B0 30 80" the third byte already
    // rules the shape out, so the answer is 1 with EILSEQ although the input ends there too.
    // Second bytes such as 40, 7E or 80 make a two-byte unit; 2F, 3A, 7F and FF are left for the
    // next read.
    const row rows[] = {
        {"41", 1, 0x41, 0},
        {"00", 1, 0x00, 0},
        {"7F A1", 1, 0x7F, 0},
        {"A1 A1", 2, 0xA1A1, 0},
        {"B0 A1", 2, 0xB0A1, 0},
        {"F7 FE", 2, 0xF7FE, 0},
        {"AA A1", 2, 0xAAA1, 0},  // an empty row: validity is by byte ranges alone
        {"B0 F8", 2, 0xB0F8, 0},  // F8-FE are trail bytes
        {"B0 A1 41", 2, 0xB0A1, 0},
        {"B0", 0, untouched, EINVAL},  // a first byte 81-FE at the end of the input
        {"F7", 0, untouched, EINVAL},
        {"81", 0, untouched, EINVAL},
        {"FE", 0, untouched, EINVAL},
        {"81 30", 0, untouched, EINVAL},  // the four-byte shape cut by the end
        {"B0 39 FE", 0, untouched, EINVAL},
        {"81 30 81 30", 4, untouched, EILSEQ},  // the four-byte shape is one illegal unit
        {"FE 39 FE 39 41", 4, untouched, EILSEQ},
        {"81 30 81 41", 1, untouched, EILSEQ},  // a broken shape leaves its bytes to be read again
        {"81 30 41 30", 1, untouched, EILSEQ},
        {"B0 30 80", 1, untouched, EILSEQ},
        {"B0 30 FF 30", 1, untouched, EILSEQ},
        {"B0 41", 2, untouched, EILSEQ},  // a GBK-shaped unit: two bytes, whatever the lead
        {"81 40", 2, untouched, EILSEQ},
        {"A1 7E", 2, untouched, EILSEQ},
        {"B0 80", 2, untouched, EILSEQ},
        {"B0 A0", 2, untouched, EILSEQ},
        {"F7 8E", 2, untouched, EILSEQ},
        {"F8 A1", 2, untouched, EILSEQ},
        {"FE FE", 2, untouched, EILSEQ},
        {"81 A1", 2, untouched, EILSEQ},
        {"A0 A1", 2, untouched, EILSEQ},
        {"B0 00", 1, untouched, EILSEQ},  // any other second byte is read again as itself
        {"B0 0A", 1, untouched, EILSEQ},
        {"B0 2F", 1, untouched, EILSEQ},
        {"B0 3A", 1, untouched, EILSEQ},
        {"B0 3F", 1, untouched, EILSEQ},
        {"A1 7F", 1, untouched, EILSEQ},
        {"B0 FF", 1, untouched, EILSEQ},
        {"F8 0A", 1, untouched, EILSEQ},
        {"80 A1", 1, untouched, EILSEQ},  // 80 and FF start nothing
        {"80", 1, untouched, EILSEQ},
        {"FF A1", 1, untouched, EILSEQ},
        {"FF", 1, untouched, EILSEQ},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.input);
        // GB2312 needs no private block, so a zeroed record is enough. It has to be new or cleared
        // for each read, because the reader asserts that _errno is 0 on entry.
        generic_iconv_state st{};
        const bytes in = from_hex(r.input);
        uint32_t inc = untouched;
        EXPECT_EQ(gb2312_desc.read_char(&st, in.data(), in.size(), &inc), r.result);
        EXPECT_EQ(inc, r.inc);
        EXPECT_EQ(st._errno, r.err);
    }
}

// Follows a reader that skips what it was told to skip. The lengths returned for illegal units
// matter here: one byte too many would swallow a good character, one too few would pair the rest
// of the bytes wrongly.
TEST(Gb2312Read, SuccessiveReadsAfterAnIllegalUnit)
{
    struct step {
        int result;
        uint32_t inc;
        int err;
    };
    struct row {
        const char *input;
        std::vector<step> steps;
    };
    // In "B0 31 B0 A1" the first three bytes fit the four-byte shape, but A1 is no digit. So just
    // B0 is consumed, 31 comes back as ASCII, and B0 A1 is still read as a hanzi.
    const row rows[] = {
        {"B0 0A", {{1, untouched, EILSEQ}, {1, 0x0A, 0}}},
        {"B0 00 B0 A1", {{1, untouched, EILSEQ}, {1, 0x00, 0}, {2, 0xB0A1, 0}}},
        {"B0 B0 41", {{2, 0xB0B0, 0}, {1, 0x41, 0}}},  // a lead byte is a trail byte too
        {"B0 80 41", {{2, untouched, EILSEQ}, {1, 0x41, 0}}},
        {"B0 FF B0 A1", {{1, untouched, EILSEQ}, {1, untouched, EILSEQ}, {2, 0xB0A1, 0}}},
        {"F8 A1 D6 D0", {{2, untouched, EILSEQ}, {2, 0xD6D0, 0}}},  // no pair is cut out of step
        {"81 40 D6 D0", {{2, untouched, EILSEQ}, {2, 0xD6D0, 0}}},
        {"B0 31 B0 A1", {{1, untouched, EILSEQ}, {1, 0x31, 0}, {2, 0xB0A1, 0}}},
        {"81 30 81 30 B0 A1", {{4, untouched, EILSEQ}, {2, 0xB0A1, 0}}},
        {"41 B0", {{1, 0x41, 0}, {0, untouched, EINVAL}}},
        {"41 B0 30 B0", {{1, 0x41, 0}, {0, untouched, EINVAL}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.input);
        const bytes in = from_hex(r.input);
        size_t pos = 0;
        for (size_t k = 0; k < r.steps.size(); ++k) {
            SCOPED_TRACE("read " + std::to_string(k));
            ASSERT_LT(pos, in.size());
            // A new record in each step, where the UCS-2 test keeps one and clears its error:
            // nothing has to be carried between GB2312 reads, and a leftover EILSEQ would trip the
            // reader's assertion.
            generic_iconv_state st{};
            uint32_t inc = untouched;
            const int n = gb2312_desc.read_char(&st, in.data() + pos, in.size() - pos, &inc);
            EXPECT_EQ(n, r.steps[k].result);
            EXPECT_EQ(inc, r.steps[k].inc);
            EXPECT_EQ(st._errno, r.steps[k].err);
            pos += static_cast<size_t>(n);
        }
        if (r.steps.back().err != EINVAL) {
            EXPECT_EQ(pos, in.size());  // an incomplete unit is left where it starts, however long
        }
    }
}

// Reads the wide-character form of the codeset. Both failures consume nothing: an impossible value
// gives 0 with EILSEQ, unlike the byte reader, which returns a length to skip; a short input gives
// 0 with EINVAL.
TEST(Gb2312Read, WideCharacters)
{
    struct row {
        uint32_t wc;
        size_t avail;
        int result;
        uint32_t inc;
        int err;
    };
    // Bits 28 and 29 together mark a two-byte character, bits 7-13 hold the lead without its top
    // bit and bits 0-6 the trail. 0x30001821 gives 30 and 21, and with 0x80 added to both, B0 A1.
    // 0x30001021 gives 20 for the lead, hence A0, which is out of range.
    const row rows[] = {
        {0x30001821, 4, 4, 0xB0A1, 0},
        {0x300010A1, 4, 4, 0xA1A1, 0},
        {0x30003F7E, 4, 4, 0xFEFE, 0},  // lead FE passes here, unlike the byte reader
        {0x00000041, 4, 4, 0x41, 0},
        {0x00000000, 4, 4, 0x00, 0},
        {0x20001821, 4, 4, untouched, EILSEQ},  // bit 29 only
        {0x10001821, 4, 4, untouched, EILSEQ},
        {0x00000080, 4, 4, untouched, EILSEQ},
        {0x30001021, 4, 4, untouched, EILSEQ},  // lead would be A0
        {0xFFFFFFFF, 4, 4, untouched, EILSEQ},
        {0x30001821, 3, 0, untouched, EINVAL},
        {0x30001821, 1, 0, untouched, EINVAL},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.wc << " avail " << r.avail);
        generic_iconv_state st{};
        // One byte in, so that the wide character is not aligned.
        bytes in(1, 0xEE);
        const bytes wc = wide_char_bytes(r.wc);
        in.insert(in.end(), wc.begin(), wc.end());
        uint32_t inc = untouched;
        // All four bytes lie in the buffer even in the rows with 3 or 1 available, so avail is
        // what tells the reader that the character is cut short.
        EXPECT_EQ(gb2312_desc.read_wchar(&st, in.data() + 1, r.avail, &inc), r.result);
        EXPECT_EQ(inc, r.inc);
        EXPECT_EQ(st._errno, r.err);
    }
}

TEST(Gb2312Write, BytesOfOneInc)
{
    struct row {
        uint32_t inc;
        size_t room;
        int result;
        const char *out;
        int err;
    };
    // The inc alone decides the length: it is written from its highest non-zero byte, and zero
    // still takes one byte. 0x12345678 therefore needs four bytes and fails in a room of three,
    // while 0x123456 just fits.
    const row rows[] = {
        {0xB0A1, 2, 2, "B0 A1", 0},
        {0xB0A1, 1, 0, "", E2BIG},
        {0xB0A1, 0, 0, "", E2BIG},
        {0x0041, 1, 1, "41", 0},
        {0x0041, 0, 0, "", E2BIG},
        {0x0000, 1, 1, "00", 0},
        {0x003F, 4, 1, "3F", 0},
        {0xF7FE, 4, 2, "F7 FE", 0},
        {0x123456, 3, 3, "12 34 56", 0},  // no check that the inc is a GB2312 character
        {0x12345678, 3, 0, "", E2BIG},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.inc << " room " << r.room);
        generic_iconv_state st{};
        // Six bytes, two more than the largest room in the rows, so that a write beyond the room
        // changes a byte the loop below checks.
        unsigned char out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        const int n = gb2312_desc.output_char(&st, r.inc, out, r.room);
        EXPECT_EQ(n, r.result);
        const size_t written = n > 0 ? static_cast<size_t>(n) : 0;
        EXPECT_EQ(to_hex(out, written), r.out);
        for (size_t i = written; i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0xEE) << "byte " << i;
        EXPECT_EQ(st._errno, r.err);
    }
}

TEST(Gb2312Write, WideCharacterOfOneInc)
{
    struct row {
        uint32_t inc;
        size_t room;
        int result;
        uint32_t wc;  // `untouched` when nothing is to be written
        int err;
    };
    // The packing is the reverse of the wide read. For F7FE, 77 shifted left by 7 is 3B80, the
    // trail adds 7E, and bits 28 and 29 make it 0x30003BFE.
    const row rows[] = {
        {0xB0A1, 4, 4, 0x30001821, 0},
        {0xB0A1, 8, 4, 0x30001821, 0},
        {0xB0A1, 3, 0, untouched, E2BIG},
        {0x0041, 3, 0, untouched, E2BIG},  // even one byte needs a whole wide character
        {0x0041, 4, 4, 0x41, 0},
        {0x0000, 4, 4, 0x00, 0},
        {0xA1A1, 4, 4, 0x300010A1, 0},
        {0xF7FE, 4, 4, 0x30003BFE, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.inc << " room " << r.room);
        generic_iconv_state st{};
        // One byte of offset, four for the wide character and four more behind it, which matches
        // the largest room of 8.
        unsigned char out[9];
        // With 5A in each byte, four unwritten bytes read back as `untouched` in either byte
        // order, so the failing rows need no separate check.
        std::memset(out, 0x5A, sizeof out);
        // One byte in, so that the wide character is not aligned.
        EXPECT_EQ(gb2312_desc.output_wchar(&st, r.inc, out + 1, r.room), r.result);
        uint32_t wc;
        std::memcpy(&wc, out + 1, sizeof wc);
        EXPECT_EQ(wc, r.wc);
        // Index 5 is the first byte behind the offset byte and the wide character. With a room of
        // 8 these bytes were offered to the writer, but must stay as they were.
        for (size_t i = 5; i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0x5A) << "byte " << i;
        EXPECT_EQ(st._errno, r.err);
    }
}

TEST(Gb2312Mapping, Ucs4ToIncOnTheBoundaryKeys)
{
    struct row {
        uint32_t ucs4;
        int result;
        uint32_t inc;  // `untouched`: no identical character
    };
    // Keys are tested together with their neighbours, such as 00A3, 00A4, 00A5 or E80F to E815, so
    // that a lookup that stops one entry early or late is noticed. Result 4 counts the UCS-4 bytes
    // taken; 0 means no such character, with inc left alone.
    const row rows[] = {
        {0x0000, 4, 0x00},      {0x0041, 4, 0x41},      {0x007F, 4, 0x7F},
        {0x0080, 0, untouched}, {0x00A3, 0, untouched}, {0x00A4, 4, 0xA1E8},  // smallest key
        {0x00A5, 0, untouched}, {0x00B7, 4, 0xA1A4},    {0x2014, 4, 0xA1AA},
        {0x30FB, 0, untouched}, {0x2015, 0, untouched},  // the older mapping's values for A1A4, A1AA
        {0x3000, 4, 0xA1A1},    {0x9F44, 4, 0xF7FE},     // first and last cell
        {0x554A, 4, 0xB0A1},    {0x4E00, 4, 0xD2BB},     // first hanzi; U+4E00
        {0xE80F, 0, untouched}, {0xE810, 4, 0xD7FA},    {0xE811, 4, 0xD7FB},
        {0xE812, 4, 0xD7FC},    {0xE813, 4, 0xD7FD},    {0xE814, 4, 0xD7FE},
        {0xE815, 0, untouched}, {0x2170, 0, untouched}, {0x20AC, 0, untouched},  // in cells GB 2312
        {0x0251, 0, untouched},                                                  // leaves empty
        {0xFF01, 4, 0xA3A1},    {0xFFE3, 4, 0xA3FE},    {0xFFE5, 4, 0xA3A4},  // largest key
        {0xFFE6, 0, untouched}, {0xFFFF, 0, untouched}, {0xD800, 0, untouched},
        {0x10000, 0, untouched}, {0x10FFFF, 0, untouched}, {0x110000, 0, untouched},
        {0x8000554A, 0, untouched},  // compared as unsigned, all 32 bits
        {0xFFFFFFFF, 0, untouched},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(codeset_test::u_plus(r.ucs4));
        uint32_t inc = untouched;
        EXPECT_EQ(gb2312_desc.ucs4_to_inc(&inc, &r.ucs4, 4), r.result);
        EXPECT_EQ(inc, r.inc);
    }

    // Nothing between ASCII and the smallest key.
    for (uint32_t u = 0x80; u <= 0xA3; ++u) {
        uint32_t inc = untouched;
        EXPECT_EQ(gb2312_desc.ucs4_to_inc(&inc, &u, 4), 0) << codeset_test::u_plus(u);
        EXPECT_EQ(inc, untouched);
    }
    // Exactly one value is read, whatever length the text has.
    const uint32_t two[] = {0x554A, 0x0041};
    uint32_t inc = untouched;
    // A length of 8 is accepted here and 4 bytes are reported as taken. The UCS-2 operation of the
    // same name asserts on the same length.
    EXPECT_EQ(gb2312_desc.ucs4_to_inc(&inc, two, sizeof two), 4);
    EXPECT_EQ(inc, 0xB0A1u);
}

// ---------------------------------------------------------------------------------------------------
// Misuse stops the process through the assertion handler, naming the check, the file it is written in
// and the function.

TEST(CodesetAssertions, BrokenPreconditionsAbortWithTheCheckText)
{
    // Every call breaks one precondition and keeps the others, so that the message can be tied to
    // a single check.
    struct row {
        const char *name;
        // Held as a function so that the broken call isn't made while the table is built, but
        // later, inside the child process that EXPECT_DEATH starts.
        std::function<void()> call;
        const char *message;  // regular expression
    };
    // Static storage lets the lambdas below use the array without capturing it.
    static const unsigned char in[4] = {0x00, 0x41, 0x00, 0x41};
    // The patterns are regular expressions, hence the escaped dots, brackets and stars. Line
    // numbers are left open with [0-9]+, but header name, function name and condition text are
    // fixed: rewording an assertion or renaming its function means changing the row here as well.
    const row rows[] = {
        {"mb_to_inc of 5 bytes",
         [] {
             const unsigned char five[5] = {1, 2, 3, 4, 5};
             uint32_t inc;
             mb_to_inc(five, 5, &inc);
         },
         "encoding_common\\.h:[0-9]+: mb_to_inc: Assertion `len <= 4' failed"},
        {"UCS-2 read of 0 bytes",
         [] {
             // The state is complete, with both blocks made, so the byte count of 0 is the one
             // thing that fails the condition.
             ucs2_sides s;
             uint32_t inc;
             ucs2be_desc.read_char(&s.st, in, 0, &inc);
         },
         "UCS-2\\.h:[0-9]+: read_ucs2_char: Assertion `st != NULL && inbuf != NULL && inbytesleft != 0' "
         "failed"},
        {"UCS-2 ucs4_to_inc of 8 bytes",
         [] {
             const uint32_t two[2] = {0x41, 0x42};
             uint32_t inc;
             ucs2be_desc.ucs4_to_inc(&inc, two, sizeof two);
         },
         "ucs4_to_ucs2_inc: Assertion `ucs4_len == sizeof\\(unsigned\\)' failed"},
        {"GB2312 read with an error pending",
         [] {
             generic_iconv_state st{};
             // Pointers and byte count are in order; the leftover error alone trips the assertion.
             // Callers must clear _errno before they read on after an illegal unit.
             st._errno = EILSEQ;
             uint32_t inc;
             gb2312_desc.read_char(&st, in, 2, &inc);
         },
         "GB2312\\.h:[0-9]+: read_gb2312_char: Assertion `st != NULL && inbuf != NULL && inbytesleft != 0 && "
         "st->_errno == 0' failed"},
        {"GB2312 wide read of 0 bytes",
         [] {
             generic_iconv_state st{};
             uint32_t inc;
             gb2312_desc.read_wchar(&st, in, 0, &inc);
         },
         "read_gb2312_wchar: Assertion `st != NULL && inbuf != NULL && inbytesleft != 0' failed"},
        {"GB2312 inc_to_ucs4 of one byte 0x80",
         [] {
             uint32_t u;
             size_t len;
             // 0x80 unpacks to a single byte that is not ASCII, so neither half of the condition
             // holds.
             gb2312_desc.inc_to_ucs4(&u, &len, 0x80);
         },
         "gb2312_to_ucs4: Assertion `mb && \\(len == 1 && \\*mb < MSB\\) \\|\\| len == 2' failed"},
        {"GB2312 inc_to_ucs4 of three bytes",
         [] {
             uint32_t u;
             size_t len;
             // 0xB0A1A1 unpacks to three bytes, and the operation takes one or two.
             gb2312_desc.inc_to_ucs4(&u, &len, 0xB0A1A1);
         },
         "gb2312_to_ucs4: Assertion `mb && \\(len == 1 && \\*mb < MSB\\) \\|\\| len == 2' failed"},
    };
    // In this style gtest starts the test program anew for each death test instead of just
    // forking, which holds up when threads are running but costs more time per row.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // Both have to happen: the child dies, and its error output contains a match for the
        // pattern.
        EXPECT_DEATH(r.call(), r.message);
    }
}

// ---------------------------------------------------------------------------------------------------
// Common helpers

TEST(CommonHelpers, MbToIncPacksFirstByteMostSignificant)
{
    struct row {
        const char *mb;
        uint32_t inc;
    };
    // The number of bytes is not kept in the result: "", and "00" both give 0, and "00 41" gives
    // the same as "41". Code that needs the length has to carry it separately.
    const row rows[] = {
        {"", 0},
        {"00", 0},
        {"41", 0x41},
        {"00 41", 0x41},  // a leading zero byte disappears
        {"41 00", 0x4100},
        {"A1 A1", 0xA1A1},
        {"B0 A1 41", 0xB0A141},
        {"01 02 03 04", 0x01020304},
        {"FF FF FF FF", 0xFFFFFFFF},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.mb);
        const bytes mb = from_hex(r.mb);
        // The preset shows that an empty input does store something, namely 0.
        uint32_t inc = untouched;
        mb_to_inc(mb.data(), mb.size(), &inc);
        EXPECT_EQ(inc, r.inc);
    }
}

TEST(CommonHelpers, IncToMbStartsAtTheHighestNonZeroByte)
{
    struct row {
        uint32_t inc;
        const char *mb;
    };
    // Zero is the special case: it has no non-zero byte to start from, yet it must come out as one
    // byte 00, or NUL would vanish from a text.
    const row rows[] = {
        {0x00000000, "00"},
        {0x00000041, "41"},
        {0x00004100, "41 00"},
        {0x0000A1A1, "A1 A1"},
        {0x00010000, "01 00 00"},
        {0x01000000, "01 00 00 00"},
        {0x01020304, "01 02 03 04"},
        {0xFFFFFFFF, "FF FF FF FF"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.inc);
        // inc_to_mb is told no buffer size, so the caller has to offer four bytes, the most an inc
        // can need.
        unsigned char mb[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const int n = inc_to_mb(r.inc, mb);
        ASSERT_GE(n, 1);
        // Fatal, because a larger count would make to_hex read past the end of mb.
        ASSERT_LE(n, 4);
        EXPECT_EQ(to_hex(mb, static_cast<size_t>(n)), r.mb);
    }
}

// Packs and unpacks again, comparing length and bytes at once through the hex text. With eight
// values, the four lengths give 8, 64, 512 and 4096 combinations.
TEST(CommonHelpers, PackingRoundTripsWhenTheFirstByteIsNotZero)
{
    // Byte values that exercise every bit position, in every length from 1 to 4.
    const unsigned char values[] = {0x00, 0x01, 0x41, 0x7F, 0x80, 0xA1, 0xFE, 0xFF};
    for (size_t len = 1; len <= 4; ++len) {
        size_t combos = 1;
        for (size_t i = 0; i < len; ++i)
            combos *= std::size(values);
        // k is read as a number in base 8 whose digits choose the bytes, lowest digit first. For
        // len 2 and k = 10 the digits are 2 and 1, which gives the bytes 41 01.
        for (size_t k = 0; k < combos; ++k) {
            unsigned char mb[4];
            size_t rest = k;
            for (size_t i = 0; i < len; ++i) {
                mb[i] = values[rest % std::size(values)];
                rest /= std::size(values);
            }
            // A leading zero can't come back: 00 41 packs to 0x41, which unpacks to the single
            // byte 41.
            if (mb[0] == 0)
                continue;
            uint32_t inc = 0;
            mb_to_inc(mb, len, &inc);
            unsigned char back[4];
            const int n = inc_to_mb(inc, back);
            ASSERT_EQ(to_hex(back, static_cast<size_t>(n)), to_hex(mb, len));
        }
    }
}

TEST(CommonHelpers, AsciiHexToInt)
{
    struct row {
        uint32_t inc;
        int value;
    };
    // Besides the ends of the three digit ranges, the rows hold the characters just outside them,
    // such as '/' and ':' around 0-9. 0x130, 0x146 and 0x166 end in the codes of '0', 'F' and 'f',
    // so a function that looked at the low byte alone would take them for digits.
    const row rows[] = {
        {'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10},  {'f', 15},   {'/', -1},
        {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1},  {0x00, -1},  {0x130, -1},
        {0x146, -1}, {0x166, -1}, {0x10041, -1}, {0xFF30, -1}, {0xFFFFFFFF, -1},  // whole value tested
    };
    for (const row &r : rows)
        EXPECT_EQ(ascii_hex_to_int(r.inc), r.value) << std::hex << r.inc;

    // Exactly 22 digits among the first 64 Ki values, and they are the ones above.
    int digits = 0;
    for (uint32_t v = 0; v <= 0xFFFF; ++v)
        if (ascii_hex_to_int(v) != -1)
            ++digits;
    // Ten decimal digits and six letters in each case: 10 + 6 + 6.
    EXPECT_EQ(digits, 22);
}

// ---------------------------------------------------------------------------------------------------
// EUC-CN methods

TEST(EucCnMbToWc, OneCharacter)
{
    // A value the function has no reason to set. It separates the two kinds of -1: an incomplete
    // character leaves errno alone, an illegal one sets EILSEQ.
    constexpr int errno_sentinel = 12345;
    struct row {
        const char *input;
        size_t n;
        bool with_pwc;
        int result;
        uint32_t wc;  // `untouched` when nothing is to be stored
        int err;      // errno afterwards; the sentinel means unchanged
    };
    // The result is the number of bytes used, except that NUL gives 0 although its byte was read
    // and 0 stored. The wide value is 0x30000000 with the two low seven-bit halves: for F8 A1, 78
    // shifted left by 7 is 3C00, plus 21 makes 0x30003C21.
    const row rows[] = {
        {"41", 1, true, 1, 0x41, errno_sentinel},
        {"00", 1, true, 0, 0x00, errno_sentinel},
        {"7F", 1, true, 1, 0x7F, errno_sentinel},
        {"A1 A1", 2, true, 2, 0x300010A1, errno_sentinel},
        {"B0 A1", 2, true, 2, 0x30001821, errno_sentinel},
        {"B0 A1", 2, false, 2, untouched, errno_sentinel},  // null pwc: same result, nothing stored
        {"FE FE", 2, true, 2, 0x30003F7E, errno_sentinel},
        {"F8 A1", 2, true, 2, 0x30003C21, errno_sentinel},  // leads F8-FE are accepted here
        {"41", 0, true, -1, untouched, errno_sentinel},     // no bytes: nothing examined
        {"B0", 1, true, -1, untouched, errno_sentinel},     // incomplete
        {"B0 A1", 1, true, -1, untouched, errno_sentinel},
        {"B0 41", 2, true, -1, untouched, EILSEQ},
        {"B0 A0", 2, true, -1, untouched, EILSEQ},
        {"B0 FF", 2, true, -1, untouched, EILSEQ},
        {"B0 41", 2, false, -1, untouched, EILSEQ},
        {"8E A1", 2, true, -1, untouched, EILSEQ},  // no single shifts
        {"8F A1", 2, true, -1, untouched, EILSEQ},
        {"80", 1, true, -1, untouched, EILSEQ},
        {"A0 A1", 2, true, -1, untouched, EILSEQ},
        {"FF", 1, true, -1, untouched, EILSEQ},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.input << " n " << r.n << (r.with_pwc ? "" : " null pwc"));
        const bytes in = from_hex(r.input);
        uint32_t wc = untouched;
        // Set directly before the call, because building the trace text and the input may change
        // errno.
        errno = errno_sentinel;
        const int result = __mbtowc_euc_euccn(nullptr, r.with_pwc ? &wc : nullptr,
                                              reinterpret_cast<const char *>(in.data()), r.n);
        // Saved at once, before the checks below run library code that could change errno.
        const int err = errno;
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(wc, r.wc);
        EXPECT_EQ(err, r.err);
    }
    EXPECT_EQ(__mbtowc_euc_euccn(nullptr, nullptr, nullptr, 0), 0);  // no shift states
    uint32_t wc = untouched;
    // A null string stays a question about shift states even with a non-zero length and a place
    // for the result, so nothing is stored.
    EXPECT_EQ(__mbtowc_euc_euccn(nullptr, &wc, nullptr, 5), 0);
    EXPECT_EQ(wc, untouched);
}

TEST(EucCnWcToMb, OneCharacter)
{
    constexpr int errno_sentinel = 12345;
    struct row {
        uint32_t wc;
        int result;
        const char *out;  // the bytes stored, when the result is positive
    };
    // Below 0x80 a value is one byte. Otherwise bits 28 and 29 must both be set and each half,
    // with 0x80 added, must lie in A1-FE. 0x3FFFD821 keeps 1821 in its low 14 bits and so gives B0
    // A1, while in 0x30003FFE the lead half is 7F, which would be FF.
    const row rows[] = {
        {0x00000041, 1, "41"},
        {0x00000000, 1, "00"},
        {0x0000007F, 1, "7F"},
        {0x30001821, 2, "B0 A1"},
        {0x300010A1, 2, "A1 A1"},
        {0x30003F7E, 2, "FE FE"},
        {0xF0001821, 2, "B0 A1"},  // bits 30-31 are ignored
        {0x3FFFD821, 2, "B0 A1"},  // bits 14-27 are ignored
        {0x10001821, -1, ""},      // bits 28-29 not both set
        {0x20001821, -1, ""},
        {0x00000080, -1, ""},
        {0x00001821, -1, ""},
        {0x30001021, -1, ""},  // lead would be A0
        {0x30001820, -1, ""},  // trail would be A0
        {0x30003F7F, -1, ""},  // trail would be FF
        {0x30003FFE, -1, ""},  // lead would be FF
        {0xFFFFFFFF, -1, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.wc);
        // A character takes at most two bytes here; the third is a guard, checked after every
        // call.
        unsigned char out[3] = {0xEE, 0xEE, 0xEE};
        errno = errno_sentinel;
        const int result = __wctomb_euc_euccn(nullptr, reinterpret_cast<char *>(out), r.wc);
        const int err = errno;
        EXPECT_EQ(result, r.result);
        // Unlike __mbtowc_euc_euccn, which sets EILSEQ for an illegal character, this direction
        // reports failure by -1 alone.
        EXPECT_EQ(err, errno_sentinel);  // no failure changes errno
        if (result > 0) {
            EXPECT_EQ(to_hex(out, static_cast<size_t>(result)), r.out);
        }
        EXPECT_EQ(out[2], 0xEE);
        // An untouched buffer is demanded for this value alone. For the other failing rows the
        // test says nothing about the first two bytes.
        if (r.wc == 0xFFFFFFFF) {
            EXPECT_EQ(to_hex(out, 2), "EE EE");  // nothing stored
        }
    }
    EXPECT_EQ(__wctomb_euc_euccn(nullptr, nullptr, 0x30001821), 0);  // no shift states
}

// Runs through the 94 x 94 pairs, 8836 in all, including cells and rows where GB2312 has no
// character, since these methods go by byte ranges.
TEST(EucCnRoundTrip, EveryPairOfGrBytes)
{
    int failures = 0;
    for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            const char mb[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            uint32_t wc = untouched;
            const int n = __mbtowc_euc_euccn(nullptr, &wc, mb, 2);
            char back[2] = {0, 0};
            const int m = __wctomb_euc_euccn(nullptr, back, wc);
            // Worked out here from the bytes, so that two mistakes that cancel each other in the
            // round trip still show. For D6 D0: 56 shifted left by 7 is 2B00, plus 50 gives
            // 0x30002B50.
            const uint32_t expected_wc = 0x30000000 | ((lead & 0x7F) << 7) | (trail & 0x7F);
            // Checked by hand so that a good pair costs no gtest call and a bad one is named. If
            // the first call fails, wc still holds 0x5A5A5A5A, which has bit 28 but not bit 29 and
            // so makes the second fail too.
            if (n != 2 || m != 2 || wc != expected_wc || std::memcmp(mb, back, 2) != 0) {
                ADD_FAILURE() << std::hex << lead << " " << trail << ": mbtowc " << n << " wc " << wc
                              << ", wctomb " << m;
                // Ten reports are enough to show a pattern; a general mistake would otherwise
                // print thousands.
                if (++failures == 10)
                    return;
            }
        }
    }
}

}  // namespace
