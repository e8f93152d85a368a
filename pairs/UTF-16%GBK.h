// The compiled conversion path of the pair UTF-16 -> GBK: the engine's loop with both codesets'
// operations called directly, and the bulk run from 16-bit code units (unit16_source_runs.h) over the
// GBK table of the byte order the text's first read settled: UTF-16BE's or UTF-16LE's.
#pragma once

#include "GBK.h"
#include "UTF-16.h"
#include "UTF-16BE%GBK.h"
#include "UTF-16LE%GBK.h"
#include "unit16_source_runs.h"

struct utf16_gbk_ops : unit16_source_runs::ops_base<unit16_source_runs::utf16_source, gbk_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        unit16_source_runs::run_either_order<unit16_source_runs::utf16_source, utf16be_gbk::target,
                                             utf16le_gbk::target>(st, c);
    }
};
