// The compiled conversion path of the pair UTF-16 -> GB18030: the engine's loop with both codesets'
// operations called directly, and the bulk run from 16-bit code units (unit16_source_runs.h) over the
// GB 18030 table of the byte order the text's first read settled: UTF-16BE's or UTF-16LE's.
#pragma once

#include "GB18030.h"
#include "UTF-16.h"
#include "UTF-16BE%GB18030.h"
#include "UTF-16LE%GB18030.h"
#include "unit16_source_runs.h"

struct utf16_gb18030_ops : unit16_source_runs::ops_base<unit16_source_runs::utf16_source, gb18030_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        unit16_source_runs::run_either_order<unit16_source_runs::utf16_source, utf16be_gb18030::target,
                                             utf16le_gb18030::target>(st, c);
    }
};
