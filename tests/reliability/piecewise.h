// A careful caller's conversion loop and a text that reaches every path, shared by the thread and the
// allocation tests.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loaded_module.h"
#include "ucs2be.h"

namespace reliability {

using icv_test::put_ucs2be;

// UCS-2BE text of `rounds` rounds, each with ASCII, hanzi, characters GB2312 lacks (with and without a
// transliteration), byte-order marks, illegal code units, NUL, complete and broken hex sequences in
// both forms, and a run of code units stepping through the whole BMP.
inline std::string mixed_text(size_t rounds)
{
    std::string s;
    for (size_t r = 0; r < rounds; ++r) {
        s += icv_test::ucs2be("Text ");
        for (uint32_t u : {0x4E2Du, 0x6587u, 0x554Au, 0x9F44u, 0x00B7u, 0x3000u})
            put_ucs2be(s, u);
        for (uint32_t u : {0x20ACu, 0x00C5u, 0xFEFFu, 0xD800u, 0xDC00u, 0xFFFEu, 0x0000u})
            put_ucs2be(s, u);
        s += icv_test::ucs2be("NI--41 IL--ff NI--4G NNI--42 IL-");
        for (uint32_t i = 0; i < 40; ++i)
            put_ucs2be(s, (r * 7919 + i * 1627) & 0xFFFF);
        s += icv_test::ucs2be("\nNI-");
    }
    return s;
}

struct piece_plan {
    std::vector<size_t> cuts;   // input bytes given to successive calls, cycled
    std::vector<size_t> rooms;  // output room of successive calls, cycled
};

// Converts `text` with `cd` in pieces, as a caller that retries does: after E2BIG and EINVAL it calls
// again with the next piece and room, after EILSEQ it skips the code unit and records the position.
// Ends with a reset with ample room. Returns everything written, error marks included.
inline std::string convert_in_pieces(const loaded_module &m, void *cd, const std::string &text,
                                     const piece_plan &plan)
{
    std::string out;
    std::vector<char> buf(*std::max_element(plan.rooms.begin(), plan.rooms.end()) + 1);
    size_t pos = 0;
    size_t idle = 0;  // calls in a row without progress
    for (size_t step = 0; pos < text.size(); ++step) {
        const size_t give = std::min(plan.cuts[step % plan.cuts.size()], text.size() - pos);
        const bool to_the_end = pos + give == text.size();
        const char *in = text.data() + pos;
        size_t in_left = give;
        char *outp = buf.data();
        size_t out_left = plan.rooms[step % plan.rooms.size()];
        const size_t r = m.iconv(cd, &in, &in_left, &outp, &out_left);
        const int err = errno;
        out.append(buf.data(), static_cast<size_t>(outp - buf.data()));
        const size_t moved = static_cast<size_t>(in - (text.data() + pos));
        pos += moved;
        idle = (moved || outp != buf.data()) ? 0 : idle + 1;
        if (r != static_cast<size_t>(-1))
            continue;
        if (err == EILSEQ) {
            out += "<EILSEQ@" + std::to_string(pos) + ">";
            pos += 2;
            idle = 0;
        } else if (err == EINVAL && to_the_end) {
            out += "<EINVAL@" + std::to_string(pos) + ">";
            break;
        } else if (err != E2BIG && err != EINVAL) {
            out += "<errno " + std::to_string(err) + ">";
            break;
        }
        if (idle > 4 * (plan.cuts.size() + plan.rooms.size())) {
            out += "<no progress>";
            break;
        }
    }
    char flush[64];
    char *fp = flush;
    size_t flush_left = sizeof flush;
    if (m.iconv(cd, nullptr, nullptr, &fp, &flush_left) != 0)
        out += "<reset failed>";
    out.append(flush, static_cast<size_t>(fp - flush));
    return out;
}

}  // namespace reliability
