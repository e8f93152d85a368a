// Helpers shared by the codeset and conversion-loop tests: byte strings as hex text, a converter record
// set up and torn down through the engine, one recorded engine call, and the layout of GB 2312's cells.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "GB2312.h"
#include "call_record.h"
#include "generic_iconv.h"
#include "hex.h"
#include "system_iconv.h"
#include "ucs_common.h"

namespace codeset_test {

using bytes = std::vector<unsigned char>;
using icv_test::system_iconv;

// "00 41 4E 2D" -> {0x00, 0x41, 0x4E, 0x2D}; blanks are ignored.
inline bytes from_hex(const std::string &text)
{
    const std::string b = icv_test::from_hex(text);
    return bytes(b.begin(), b.end());
}

inline std::string to_hex(const unsigned char *p, size_t n) { return icv_test::hex(p, n); }
inline std::string to_hex(const bytes &b) { return to_hex(b.data(), b.size()); }

inline std::string_view as_chars(const bytes &b)
{
    return {reinterpret_cast<const char *>(b.data()), b.size()};
}

inline std::string u_plus(uint32_t u)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", u);
    return buf;
}

// A zero-filled state record bound to two descriptors, set up by _generic_iconv_open and torn down by
// _generic_iconv_close, as the pair binding does.
struct converter {
    generic_iconv_state st{};
    int open_result = 0;

    explicit converter(const encoding_desc *from = &ucs2be_desc, const encoding_desc *to = &gb2312_desc)
    {
        st.from_enc = from;
        st.to_enc = to;
        open_result = _generic_iconv_open(&st);
    }
    ~converter() { _generic_iconv_close(&st); }
    converter(const converter &) = delete;
    converter &operator=(const converter &) = delete;

    // A call without input: puts the converter back into its initial state.
    size_t reset() { return _generic_iconv(&st, nullptr, nullptr, nullptr, nullptr); }
};

// One _generic_iconv call on `input` with `room` bytes of output room (support/call_record.h).
inline icv_test::call_record convert_once(converter &c, const bytes &input, size_t room)
{
    return icv_test::record_call(
        [&c](const char **ip, size_t *il, char **op, size_t *ol) { return _generic_iconv(&c.st, ip, il, op, ol); },
        as_chars(input), room);
}

// The GB 2312 cells that carry a character, per lead byte: the trail-byte ranges of the standard's
// layout (rows 1-9 symbols, rows 16-87 hanzi), with D7FA-D7FE taken in as the five private-use cells.
struct trail_range {
    unsigned first, last;
};
struct lead_row {
    unsigned lead_first, lead_last;  // a run of lead bytes that share one layout
    std::vector<trail_range> trails;
    unsigned entries_per_lead;
};

inline const std::vector<lead_row> &gb2312_layout()
{
    static const std::vector<lead_row> layout = {
        {0xA1, 0xA1, {{0xA1, 0xFE}}, 94},                              // punctuation, symbols
        {0xA2, 0xA2, {{0xB1, 0xE2}, {0xE5, 0xEE}, {0xF1, 0xFC}}, 72},  // numbers, Roman numerals
        {0xA3, 0xA3, {{0xA1, 0xFE}}, 94},                              // full-width forms
        {0xA4, 0xA4, {{0xA1, 0xF3}}, 83},                              // hiragana
        {0xA5, 0xA5, {{0xA1, 0xF6}}, 86},                              // katakana
        {0xA6, 0xA6, {{0xA1, 0xB8}, {0xC1, 0xD8}}, 48},                // Greek
        {0xA7, 0xA7, {{0xA1, 0xC1}, {0xD1, 0xF1}}, 66},                // Cyrillic
        {0xA8, 0xA8, {{0xA1, 0xBA}, {0xC5, 0xE9}}, 63},                // pinyin, bopomofo
        {0xA9, 0xA9, {{0xA4, 0xEF}}, 76},                              // box drawing
        {0xAA, 0xAF, {}, 0},                                           // rows 10-15: empty
        {0xB0, 0xD6, {{0xA1, 0xFE}}, 94},                              // hanzi
        {0xD7, 0xD7, {{0xA1, 0xF9}, {0xFA, 0xFE}}, 94},                // hanzi, then U+E810-U+E814
        {0xD8, 0xF7, {{0xA1, 0xFE}}, 94},                              // hanzi
    };
    return layout;
}

// Is lead/trail a GB 2312 cell with a character, by the layout above?
inline bool is_gb2312_cell(unsigned lead, unsigned trail)
{
    for (const lead_row &row : gb2312_layout()) {
        if (lead < row.lead_first || lead > row.lead_last)
            continue;
        for (const trail_range &t : row.trails)
            if (trail >= t.first && trail <= t.last)
                return true;
        return false;
    }
    return false;
}

// Collects mismatches of a sweep and reports the first few with the total, instead of thousands of lines.
class mismatch_log {
public:
    void add(const std::string &what)
    {
        if (lines_.size() < 20)
            lines_.push_back(what);
        ++count_;
    }
    size_t count() const { return count_; }
    std::string report() const
    {
        std::string s = std::to_string(count_) + " mismatches, first ones:\n";
        for (const std::string &l : lines_)
            s += "  " + l + "\n";
        return s;
    }

private:
    std::vector<std::string> lines_;
    size_t count_ = 0;
};

}  // namespace codeset_test
