// A pair binding for tests only: UCS-2BE -> GB2312 with a composition table, in the mode chosen when
// the module is built (COMPOSITION_MODE 0: sequences matched on input, 1: placeholders expanded on
// output). With COMPOSITION_BAD_COUNT the table starts with an entry of five codes, a binding bug.
//
// Its two codesets are the module's own with one addition each, so that placeholders mean something:
// placeholder 0xFFFF0000 + k and the private-use character U+F8F0 + k stand for each other on both
// sides, and the target writes a placeholder that reaches it unexpanded as the three bytes "<k>", k as
// one hex digit.
#include <cerrno>
#include <cstring>
#include <iterator>

#include "GB2312.h"
#include "iconv_common_impl.h"
#include "ucs_common.h"

#ifndef COMPOSITION_MODE
#error "COMPOSITION_MODE must be 0 or 1"
#endif

namespace {

constexpr uint32_t placeholder_base = 0xFFFF0000;
constexpr uint32_t private_use_base = 0xF8F0;

constexpr bool is_placeholder(uint32_t v) { return v >= placeholder_base && v <= placeholder_base + 0xF; }
constexpr bool is_private_use(uint32_t v) { return v >= private_use_base && v <= private_use_base + 0xF; }

constexpr uint32_t P(uint32_t k) { return placeholder_base + k; }

// Source and target incs are both plain ASCII here, so one table serves both modes.
constexpr comp_table_entry composition_table[] = {
#ifdef COMPOSITION_BAD_COUNT
    {{'X', 'Y', 'Z', 'W'}, 5, P(6)},
#endif
    {{'X', 'Y', 'Z'}, 3, P(1)},
    {{'X', 'Y'}, 2, P(2)},          // never matched: the entry above begins with X Y and decides
    {{'Q'}, 1, P(3)},
    {{'A', 'B', 'C', 'D'}, 4, P(4)},
    {{}, 0, P(5)},                  // expands to nothing
    {{'R'}, 1, P(1)},               // same placeholder as X Y Z: expansion takes the first entry
};

// Source: UCS-2BE, where a placeholder has the UCS-4 value of its private-use character.
int source_init_udata(void **udata) { return ucs2be_desc.init_udata(udata); }
int source_read(generic_iconv_state *st, const unsigned char *in, size_t avail, uint32_t *inc)
{
    return ucs2be_desc.read_char(st, in, avail, inc);
}
int source_output(generic_iconv_state *st, uint32_t inc, unsigned char *out, size_t room)
{
    return ucs2be_desc.output_char(st, inc, out, room);
}
int source_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc)
{
    if (is_placeholder(inc)) {
        *ucs4 = private_use_base + (inc - placeholder_base);
        *ucs4_len = sizeof(uint32_t);
        return sizeof(uint32_t);
    }
    return ucs2be_desc.inc_to_ucs4(ucs4, ucs4_len, inc);
}
int source_ucs4_to_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len)
{
    return ucs2be_desc.ucs4_to_inc(inc, ucs4, ucs4_len);
}

// Target: GB2312, where a private-use character becomes its placeholder, written as "<k>".
int target_read(generic_iconv_state *st, const unsigned char *in, size_t avail, uint32_t *inc)
{
    return gb2312_desc.read_char(st, in, avail, inc);
}
int target_output(generic_iconv_state *st, uint32_t inc, unsigned char *out, size_t room)
{
    if (!is_placeholder(inc))
        return gb2312_desc.output_char(st, inc, out, room);
    if (room < 3) {
        st->_errno = E2BIG;
        return 0;
    }
    out[0] = '<';
    out[1] = static_cast<unsigned char>("0123456789ABCDEF"[inc - placeholder_base]);
    out[2] = '>';
    return 3;
}
int target_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc)
{
    return gb2312_desc.inc_to_ucs4(ucs4, ucs4_len, inc);
}
int target_ucs4_to_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len)
{
    if (is_private_use(*ucs4)) {
        *inc = placeholder_base + (*ucs4 - private_use_base);
        return sizeof(uint32_t);
    }
    return gb2312_desc.ucs4_to_inc(inc, ucs4, ucs4_len);
}

constexpr encoding_desc source_desc = {
    .init_udata = source_init_udata,
    .read_char = source_read,
    .output_char = source_output,
    .inc_to_ucs4 = source_inc_to_ucs4,
    .ucs4_to_inc = source_ucs4_to_inc,
};

constexpr encoding_desc target_desc = {
    .read_char = target_read,
    .output_char = target_output,
    .inc_to_ucs4 = target_inc_to_ucs4,
    .ucs4_to_inc = target_ucs4_to_inc,
};

}  // namespace

extern "C" ICV_EXPORT void *_icv_open(void)
{
    return icv_open_pair(source_desc, target_desc, [](generic_iconv_state *st) {
        st->comp_table = composition_table;
        st->comp_len = std::size(composition_table);
        st->comp_mode = COMPOSITION_MODE;
    });
}
