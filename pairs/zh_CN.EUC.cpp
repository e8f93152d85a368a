// EUC-CN multibyte and wide-character forms. Both bytes of a two-byte character lie in 0xA1-0xFE;
// there are no single-shift bytes and no three-byte characters.
#include "zh_CN.EUC.h"

#include <cerrno>

namespace {

// Converts one character per call between EUC-CN bytes and a tagged wide value, with no state kept
// from call to call. ASCII passes through unchanged in both directions, and a two-byte character
// goes through one range check, whether its bytes are read or rebuilt.
constexpr uint32_t two_byte_tag = 0x30000000;

bool is_gr_byte(unsigned c)
{
    return c >= 0xA1 && c <= 0xFE;
}

}  // namespace

extern "C" ICV_EXPORT int __mbtowc_euc_euccn(void * /*ctx*/, uint32_t *pwc, const char *s, size_t n)
{
    if (s == nullptr)
        return 0;
    if (n == 0)
        return -1;
    const unsigned c0 = static_cast<unsigned char>(s[0]);
    if (c0 < 0x80) {
        if (pwc)
            *pwc = c0;
        return c0 == 0 ? 0 : 1;
    }
    if (!is_gr_byte(c0)) {
        errno = EILSEQ;
        return -1;
    }
    if (n < 2)
        return -1;
    const unsigned c1 = static_cast<unsigned char>(s[1]);
    if (!is_gr_byte(c1)) {
        errno = EILSEQ;
        return -1;
    }
    // For example D6 D0 gives 0x56 << 7 = 0x2B00, then | 0x50, so the wide value is 0x30002B50.
    if (pwc)
        *pwc = two_byte_tag | ((c0 & 0x7F) << 7) | (c1 & 0x7F);
    return 2;
}

extern "C" ICV_EXPORT int __wctomb_euc_euccn(void * /*ctx*/, char *s, uint32_t wc)
{
    if (s == nullptr)
        return 0;
    if (wc == 0xFFFFFFFF)
        return -1;
    if (wc <= 0x7F) {
        s[0] = static_cast<char>(wc);
        return 1;
    }
    if ((wc & two_byte_tag) != two_byte_tag)
        return -1;
    const unsigned lead = ((wc >> 7) & 0x7F) | 0x80;
    const unsigned trail = (wc & 0x7F) | 0x80;
    // The tag alone does not make a character: 0x30000000 rebuilds to 80 80 and is refused here,
    // before anything is stored.
    if (!is_gr_byte(lead) || !is_gr_byte(trail))
        return -1;
    s[0] = static_cast<char>(lead);
    s[1] = static_cast<char>(trail);
    return 2;
}
