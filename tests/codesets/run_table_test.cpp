// The pair's run table against the codesets' own operations, for every code unit: a unit the run
// converts must come out exactly as the descriptors' read, inc_to_ucs4, ucs4_to_inc and output_char
// make it, a unit GB2312 lacks must be one the descriptors find no character for, and every unit the
// descriptors read as no character, NUL or an illegal character must stop the run.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "UCS-2BE%GB2312.h"
#include "codeset_support.h"

namespace {

enum class outcome { stop, lacking, converted };

struct through_descriptors {
    outcome kind;
    unsigned char bytes[4];
    int len;
};

through_descriptors convert_unit(uint32_t unit)
{
    generic_iconv_state st{};
    EXPECT_GT(ucs2be_desc.init_udata(&st.from_enc_udata), 0);
    const unsigned char in[2] = {static_cast<unsigned char>(unit >> 8), static_cast<unsigned char>(unit)};
    through_descriptors r{outcome::stop, {}, 0};
    uint32_t inc = ICV_NO_CHAR;
    const int consumed = ucs2be_desc.read_char(&st, in, sizeof in, &inc);
    if (consumed == 2 && st._errno == 0 && inc != 0 && inc != ICV_NO_CHAR) {
        uint32_t ucs4[8];
        size_t ucs4_len = 0;
        uint32_t code = 0;
        if (ucs2be_desc.inc_to_ucs4(ucs4, &ucs4_len, inc) > 0 &&
            gb2312_desc.ucs4_to_inc(&code, ucs4, ucs4_len) == sizeof(uint32_t)) {
            r.kind = outcome::converted;
            r.len = gb2312_desc.output_char(&st, code, r.bytes, sizeof r.bytes);
        } else {
            r.kind = outcome::lacking;
        }
    }
    std::free(st.from_enc_udata);
    return r;
}

TEST(RunTable, AgreesWithTheCodesetsForEveryCodeUnit)
{
    size_t mismatches = 0;
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const through_descriptors d = convert_unit(unit);
        const uint16_t v = run_entry(unit);
        bool same = false;
        switch (d.kind) {
        case outcome::stop:
            same = v == run_stop;
            break;
        case outcome::lacking:
            same = v == run_lacking;
            break;
        case outcome::converted:
            same = v < run_markers && static_cast<int>(output_length(v)) == d.len &&
                   static_cast<unsigned char>(v) == d.bytes[0] &&
                   (d.len == 1 || static_cast<unsigned char>(v >> 8) == d.bytes[1]);
            break;
        }
        if (!same && ++mismatches <= 10)
            ADD_FAILURE() << "U+" << std::hex << unit << ": run table 0x" << v;
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
