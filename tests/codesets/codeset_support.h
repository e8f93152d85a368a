// Helpers shared by the codeset and conversion-loop tests: byte strings written as hex text, a converter
// record set up and torn down through the engine, and the system's iconv(3) as an independent oracle.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "GB2312.h"
#include "generic_iconv.h"
#include "ucs_common.h"

namespace icv_test {

using bytes = std::vector<unsigned char>;

// "00 41 4E 2D" -> {0x00, 0x41, 0x4E, 0x2D}; blanks are ignored.
inline bytes from_hex(const std::string &text)
{
    bytes out;
    int nibbles = 0;
    unsigned value = 0;
    for (char c : text) {
        if (c == ' ')
            continue;
        const int d = ascii_hex_to_int(static_cast<unsigned char>(c));
        if (d < 0)
            throw std::invalid_argument("not hex: " + text);
        value = (value << 4) | static_cast<unsigned>(d);
        if (++nibbles == 2) {
            out.push_back(static_cast<unsigned char>(value));
            nibbles = 0;
            value = 0;
        }
    }
    if (nibbles != 0)
        throw std::invalid_argument("odd number of hex digits: " + text);
    return out;
}

inline std::string to_hex(const unsigned char *p, size_t n)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

inline std::string to_hex(const bytes &b)
{
    return to_hex(b.data(), b.size());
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

// The outcome of one _generic_iconv call and where it left the caller's four variables.
struct call_outcome {
    size_t result;
    int err;              // errno after the call
    size_t in_consumed;   // *inbuf offset
    size_t in_left;       // *inbytesleft
    size_t out_written;   // *outbuf offset
    size_t out_left;      // *outbytesleft
    bytes out;            // the bytes before *outbuf
    bool wrote_past;      // a byte at or after *outbuf was changed
};

// One conversion call on `input` with `room` bytes of output room. The output area is larger than the
// room and pre-filled, so a write beyond the room or beyond *outbuf shows up in wrote_past.
inline call_outcome convert_once(converter &c, const bytes &input, size_t room)
{
    constexpr unsigned char fill = 0xEE;
    constexpr size_t slack = 8;
    bytes area(room + slack, fill);
    // A copy of exactly the given bytes, so that the sanitizers see any read past them. An empty input
    // still needs a non-null pointer: a null *inbuf would make the call a reset.
    bytes in_copy = input;
    static const char no_bytes[1] = {0};
    const char *in = in_copy.empty() ? no_bytes : reinterpret_cast<const char *>(in_copy.data());
    const char *const in_start = in;
    size_t in_left = input.size();
    char *out = reinterpret_cast<char *>(area.data());
    char *const out_start = out;
    size_t out_left = room;
    errno = EDOM;  // a call with input must set errno itself
    const size_t r = _generic_iconv(&c.st, &in, &in_left, &out, &out_left);
    const int err = errno;
    call_outcome o{};
    o.result = r;
    o.err = err;
    o.in_consumed = static_cast<size_t>(in - in_start);
    o.in_left = in_left;
    o.out_written = static_cast<size_t>(out - out_start);
    o.out_left = out_left;
    o.out.assign(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(o.out_written));
    for (size_t i = o.out_written; i < area.size(); ++i)
        o.wrote_past = o.wrote_past || area[i] != fill;
    return o;
}

// The system's iconv(3), used only as an oracle.
class system_iconv {
public:
    system_iconv(const char *to, const char *from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv_open ") + from + " -> " + to);
    }
    ~system_iconv() { iconv_close(cd_); }
    system_iconv(const system_iconv &) = delete;
    system_iconv &operator=(const system_iconv &) = delete;

    // The whole input converted, or nothing when the system converter refuses any of it.
    std::optional<bytes> convert(const bytes &input)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        bytes in_copy = input;
        bytes out(16 + 4 * input.size());
        char *in = reinterpret_cast<char *>(in_copy.data());
        size_t in_left = in_copy.size();
        char *o = reinterpret_cast<char *>(out.data());
        size_t out_left = out.size();
        if (iconv(cd_, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1) || in_left != 0)
            return std::nullopt;
        if (iconv(cd_, nullptr, nullptr, &o, &out_left) == static_cast<size_t>(-1))
            return std::nullopt;
        out.resize(out.size() - out_left);
        return out;
    }

private:
    iconv_t cd_;
};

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

}  // namespace icv_test
