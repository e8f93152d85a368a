// The EUC-CN methods and the GB2312 codeset's operations on arbitrary bytes. This pair never reads
// GB2312, but the descriptor and both methods are exported and must be sound for any input.
//
// Input: a room byte, then bytes that are read as EUC-CN at every offset, as 4-byte wide characters,
// and as 32-bit values handed to the UCS-4 and wide-character conversions.
#include <cerrno>

#include "GB2312.h"
#include "fuzz_support.h"
#include "generic_iconv.h"
#include "zh_CN.EUC.h"

namespace {

// The 94 byte values 0xA1 to 0xFE; 0xA0 and 0xFF fall outside. Callers pass unsigned values, so a
// byte above 0x7F does not arrive negative.
bool is_gr(unsigned c)
{
    return c >= 0xA1 && c <= 0xFE;
}

// The bytes of an inc, most significant first.
std::string inc_bytes(uint32_t inc)
{
    // Leading zero bytes are skipped, but zeros after the first non-zero byte are kept, and the
    // lowest byte is appended even when it is zero. So 0xB0A1 gives B0 A1, and inc 0 gives one
    // zero byte, which matches a NUL read from the text.
    std::string s;
    bool started = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char b = static_cast<char>(inc >> shift);
        if (b || started || shift == 0) {
            s += b;
            started = true;
        }
    }
    return s;
}

// Works out the expected answer from the byte classes, in the order the bytes are examined, and
// compares return value, errno and stored value. The 0xDEADBEEF preset shows whether a failing
// call left wc alone.
void check_mbtowc(const unsigned char *p, size_t n)
{
    uint32_t wc = 0xDEADBEEF;
    errno = 0;
    const int r = __mbtowc_euc_euccn(nullptr, &wc, reinterpret_cast<const char *>(p), n);
    const int err = errno;
    // Cleared again so that the second call's errno is its own and can be compared with the first
    // one's.
    errno = 0;
    const int r_null = __mbtowc_euc_euccn(nullptr, nullptr, reinterpret_cast<const char *>(p), n);
    FUZZ_CHECK(r == r_null && errno == err, "a null pwc changes the answer: %d vs %d", r, r_null);
    if (n == 0) {
        // Both failures return -1 and only errno separates them: 0 means more bytes are needed,
        // EILSEQ means the bytes can never become a character.
        FUZZ_CHECK(r == -1 && err == 0 && wc == 0xDEADBEEF, "no bytes: %d", r);
        return;
    }
    const unsigned c0 = p[0];
    if (c0 < 0x80) {
        // NUL returns 0 rather than 1, yet its value 0 must still be stored.
        FUZZ_CHECK(r == (c0 ? 1 : 0) && wc == c0, "ASCII %02X: %d, wc %08X", c0, r, wc);
        return;
    }
    if (!is_gr(c0)) {
        FUZZ_CHECK(r == -1 && err == EILSEQ && wc == 0xDEADBEEF, "byte %02X: %d, errno %d", c0, r, err);
        return;
    }
    if (n < 2) {
        FUZZ_CHECK(r == -1 && err == 0 && wc == 0xDEADBEEF, "lone lead %02X: %d, errno %d", c0, r, err);
        return;
    }
    const unsigned c1 = p[1];
    if (!is_gr(c1)) {
        FUZZ_CHECK(r == -1 && err == EILSEQ && wc == 0xDEADBEEF, "%02X %02X: %d, errno %d", c0, c1, r, err);
        return;
    }
    // Each byte gives its low seven bits, the lead shifted up by 7, under the tag 0x30000000. For
    // B0 A1 that is 0x30 << 7 | 0x21 = 0x1821, so wc is 0x30001821.
    FUZZ_CHECK(r == 2 && wc == (0x30000000u | (c0 & 0x7F) << 7 | (c1 & 0x7F)), "%02X %02X: %d, wc %08X", c0,
               c1, r, wc);
    char back[2] = {};
    FUZZ_CHECK(__wctomb_euc_euccn(nullptr, back, wc) == 2 && static_cast<unsigned char>(back[0]) == c0 &&
                   static_cast<unsigned char>(back[1]) == c1,
               "%02X %02X does not come back", c0, c1);
}

// Takes any 32-bit value, not just those __mbtowc_euc_euccn produces. The preset bytes 0x11 and
// 0x22 reveal a write to s.
void check_wctomb(uint32_t wc)
{
    char s[2] = {'\x11', '\x22'};
    errno = 0;
    const int r = __wctomb_euc_euccn(nullptr, s, wc);
    FUZZ_CHECK(errno == 0, "wctomb of %08X set errno", wc);
    FUZZ_CHECK(__wctomb_euc_euccn(nullptr, nullptr, wc) == 0, "null s must ask for shift states");
    if (wc == 0xFFFFFFFF) {
        FUZZ_CHECK(r == -1 && s[0] == '\x11' && s[1] == '\x22', "wctomb of -1 gave %d", r);
        return;
    }
    if (wc <= 0x7F) {
        FUZZ_CHECK(r == 1 && static_cast<uint32_t>(s[0]) == wc, "wctomb of %08X gave %d", wc, r);
        return;
    }
    // Undoes the packing: bits 7-13 give the lead and bits 0-6 the trail, each with the high bit
    // set. Only bits 28 and 29 are tested as the tag and the other high bits are ignored, so
    // 0xF0001821 is expected to give B0 A1 just as 0x30001821 does.
    const unsigned lead = ((wc >> 7) & 0x7F) | 0x80;
    const unsigned trail = (wc & 0x7F) | 0x80;
    const bool two_byte = (wc & 0x30000000) == 0x30000000 && is_gr(lead) && is_gr(trail);
    if (!two_byte) {
        FUZZ_CHECK(r == -1, "wctomb of %08X gave %d", wc, r);
        return;
    }
    FUZZ_CHECK(r == 2 && static_cast<unsigned char>(s[0]) == lead && static_cast<unsigned char>(s[1]) == trail,
               "wctomb of %08X gave %d", wc, r);
}

// The unit the reader is to cut at `p`, by the shape GBK and GB 18030 give text: its length (0 for
// incomplete) and whether it is illegal. Written from the byte classes, not from the reader.
struct unit {
    // Bytes the reader should consume; 0 when more input is needed, and then `illegal` carries no
    // meaning because the caller returns before looking at it.
    int length;
    bool illegal;
};

// Each byte is looked at only after `avail` shows it is there, so a wrong byte decides the answer
// as soon as it is seen: 81 30 41 is a one-byte illegal unit, although a four-byte form would need
// another byte.
unit expected_unit(const unsigned char *p, size_t avail)
{
    const auto in = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    const unsigned b0 = p[0];
    if (b0 < 0x80)
        return {1, false};
    if (!in(b0, 0x81, 0xFE))
        return {1, true};
    if (avail < 2)
        return {0, true};
    const unsigned b1 = p[1];
    // The pair is cut as two bytes over the whole double-byte area, but is legal only with a lead
    // of A1-F7 and a trail of A1-FE. So 81 40 and F8 A1 are each skipped as one two-byte illegal
    // unit.
    if (in(b1, 0x40, 0x7E) || in(b1, 0x80, 0xFE))
        return {2, !(in(b0, 0xA1, 0xF7) && is_gr(b1))};
    if (!in(b1, 0x30, 0x39))
        return {1, true};
    if (avail < 3)
        return {0, true};
    if (!in(p[2], 0x81, 0xFE))
        return {1, true};
    if (avail < 4)
        return {0, true};
    // A complete four-byte form such as 81 30 81 30 is skipped whole, yet it is still illegal
    // here.
    return {in(p[3], 0x30, 0x39) ? 4 : 1, true};
}

// The codeset's operations on the character at `p`, then its write in the given room.
void check_gb2312_read(const unsigned char *p, size_t avail, size_t room)
{
    generic_iconv_state st{};
    uint32_t inc = 0xDEADBEEF;
    const int r = gb2312_desc.read_char(&st, p, avail, &inc);
    FUZZ_CHECK(r >= 0 && static_cast<size_t>(r) <= avail, "read_char consumed %d of %zu", r, avail);
    const unsigned b0 = p[0];
    const unit expected = expected_unit(p, avail);
    if (st._errno == EINVAL) {
        FUZZ_CHECK(r == 0 && expected.length == 0, "EINVAL at %02X with %zu bytes", b0, avail);
        return;
    }
    FUZZ_CHECK(expected.length != 0 && r == expected.length && (st._errno == EILSEQ) == expected.illegal,
               "%02X read as %d bytes, errno kind %d; expected %d bytes", b0, r, st._errno, expected.length);
    if (st._errno == EILSEQ) {
        FUZZ_CHECK(inc == 0xDEADBEEF, "EILSEQ stored an inc");
        return;
    }
    FUZZ_CHECK(st._errno == 0, "read_char left errno kind %d", st._errno);
    const std::string bytes(reinterpret_cast<const char *>(p), static_cast<size_t>(r));
    FUZZ_CHECK(inc_bytes(inc) == bytes, "inc %08X for %d bytes", inc, r);
    FUZZ_CHECK(r == 1 ? b0 < 0x80 : (b0 >= 0xA1 && b0 <= 0xF7 && is_gr(p[1])), "accepted %02X", b0);

    uint32_t ucs4 = 0;
    size_t ucs4_len = 0;
    const int u = gb2312_desc.inc_to_ucs4(&ucs4, &ucs4_len, inc);
    // A two-byte inc may lack a UCS-4 value, so 0 is accepted here; the next check demands a value
    // for ASCII.
    FUZZ_CHECK(u == 0 || (u == 4 && ucs4_len == 4), "inc_to_ucs4 gave %d", u);
    if (r == 1)
        FUZZ_CHECK(u == 4 && ucs4 == inc, "ASCII inc %02X to UCS-4 %08X", inc, ucs4);
    if (r == 2 && u == 4) {
        uint32_t back = 0;
        // A mapped pair must return to the same inc, and may not map to 0, which belongs to NUL.
        FUZZ_CHECK(ucs4 != 0 && gb2312_desc.ucs4_to_inc(&back, &ucs4, sizeof ucs4) == 4 && back == inc,
                   "inc %04X reads as U+%04X, which does not map back", inc, ucs4);
    }

    fuzz::exact_buffer out(room);
    // The operations report through `_errno`, so it is cleared before each one to keep an earlier
    // error from being taken for a new one.
    st._errno = 0;
    const int w = gb2312_desc.output_char(&st, inc, reinterpret_cast<unsigned char *>(out.data.get()), room);
    if (room < bytes.size()) {
        FUZZ_CHECK(w == 0 && st._errno == E2BIG, "%d bytes written into %zu", w, room);
    } else {
        FUZZ_CHECK(w == r && std::memcmp(out.data.get(), bytes.data(), bytes.size()) == 0, "written back wrong");
    }

    st._errno = 0;
    fuzz::exact_buffer wide(room);
    const int ww = gb2312_desc.output_wchar(&st, inc, reinterpret_cast<unsigned char *>(wide.data.get()), room);
    if (room < 4) {
        FUZZ_CHECK(ww == 0 && st._errno == E2BIG, "wide write of %d into %zu", ww, room);
        return;
    }
    FUZZ_CHECK(ww == 4, "wide write gave %d", ww);
    st._errno = 0;
    uint32_t inc_back = 0xDEADBEEF;
    const int rw = gb2312_desc.read_wchar(&st, reinterpret_cast<const unsigned char *>(wide.data.get()), 4,
                                          &inc_back);
    FUZZ_CHECK(rw == 4 && st._errno == 0 && inc_back == inc, "wide form of %08X reads back as %08X", inc,
               inc_back);
}

void check_gb2312_wide_read(const unsigned char *p, size_t avail)
{
    generic_iconv_state st{};
    uint32_t inc = 0xDEADBEEF;
    const int r = gb2312_desc.read_wchar(&st, p, avail, &inc);
    if (avail < 4) {
        FUZZ_CHECK(r == 0 && st._errno == EINVAL, "wide read of %zu bytes gave %d", avail, r);
        return;
    }
    // Four bytes are consumed whether the value is legal or not, so illegal wide input is skipped
    // one whole character at a time.
    FUZZ_CHECK(r == 4, "wide read consumed %d", r);
    FUZZ_CHECK(st._errno == 0 || (st._errno == EILSEQ && inc == 0xDEADBEEF), "wide read errno kind %d",
               st._errno);
}

void check_ucs4_to_gb2312(uint32_t u)
{
    uint32_t inc = 0xDEADBEEF;
    const int r = gb2312_desc.ucs4_to_inc(&inc, &u, sizeof u);
    FUZZ_CHECK(r == 0 || r == 4, "ucs4_to_inc gave %d", r);
    if (u < 0x80) {
        FUZZ_CHECK(r == 4 && inc == u, "U+%04X became %08X", u, inc);
        return;
    }
    if (r == 0) {
        FUZZ_CHECK(inc == 0xDEADBEEF, "stored an inc for U+%04X without a mapping", u);
        return;
    }
    // Not masked to a byte: the check below also bounds inc.
    const unsigned lead = inc >> 8;
    const unsigned trail = inc & 0xFF;
    FUZZ_CHECK(u <= 0xFFFF && inc <= 0xFFFF && lead >= 0xA1 && lead <= 0xF7 && is_gr(trail),
               "U+%X became %08X", u, inc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::reader rd(data, size);
    // Rooms 0 to 7 lie on both sides of each size written: 1 or 2 bytes for the narrow form, 4 for
    // the wide one.
    const size_t room = rd.byte() % 8;
    const std::string rest = rd.rest();
    fuzz::exact_buffer bytes(rest.size());
    std::memcpy(bytes.data.get(), rest.data(), rest.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data.get());
    const size_t n = rest.size();

    FUZZ_CHECK(__mbtowc_euc_euccn(nullptr, nullptr, nullptr, n) == 0, "null s must ask for shift states");
    // Runs to n inclusive so that the empty tail reaches check_mbtowc; the codeset reads need at
    // least one byte and are guarded by i < n.
    for (size_t i = 0; i <= n; ++i) {
        check_mbtowc(p + i, n - i);
        // Capped at one byte, so a lead byte is tried without its trail at every offset, not just
        // at the end of the input.
        check_mbtowc(p + i, std::min<size_t>(n - i, 1));
        if (i < n) {
            check_gb2312_read(p + i, n - i, room);
            check_gb2312_wide_read(p + i, n - i);
        }
        if (i + 4 <= n) {
            uint32_t v;
            // Copied because p + i need not be aligned for a 32-bit load.
            std::memcpy(&v, p + i, sizeof v);
            check_wctomb(v);
            check_ucs4_to_gb2312(v);
            // Few arbitrary 32-bit values are at most 0xFFFF, the only range where a mapping is
            // allowed, so the low half is tried on its own too.
            check_ucs4_to_gb2312(v & 0xFFFF);
        }
    }
    return 0;
}
