// One-shot conversion with any flag word and room. Input: flag word (4 bytes), room (2 bytes), then
// the UCS-2BE text.
//
// Checked: the caller's buffers are read and written only within their sizes and the source is left as
// it was; the counts only decrease; errno agrees with the result. And the output is that of a
// conversion call with ICVF_SUBST_ILLEGAL as the flag word asks, on the text cut at its first NUL (or
// with its NULs removed, under ICVF_DROP_NUL), with a truncated last character written as "?" under
// ICVF_SUBST_ILLEGAL; with too little room it is a beginning of that output and the call fails with
// E2BIG.
#include <cerrno>
#include <vector>

#include "fuzz_support.h"

namespace {

constexpr size_t failed = static_cast<size_t>(-1);

struct expectation {
    std::string out;
    size_t result;
    int err;
    size_t src_left;
};

expectation through_conversion_call(const std::string &text, int flag)
{
    const loaded_module &m = fuzz::module();
    // The text as the conversion call sees it, and where each of its code units came from.
    std::string seen;
    std::vector<size_t> origin;
    size_t stop = text.size();
    size_t i = 0;
    for (; i + 1 < text.size(); i += 2) {
        if (text[i] == 0 && text[i + 1] == 0) {
            if (flag & ICVF_DROP_NUL)
                continue;
            stop = i;
            break;
        }
        seen.append(text, i, 2);
        origin.push_back(i);
    }
    const bool odd_tail = stop == text.size() && i + 1 == text.size();
    origin.push_back(odd_tail ? i : stop);

    void *cd = m.open_attr(flag & ICVF_SUBST_ILLEGAL, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED, "open failed");
    std::vector<char> buf(6 * seen.size() + 16);
    const char *in = seen.data();
    size_t in_left = seen.size();
    char *out = buf.data();
    size_t out_left = buf.size();
    expectation e{};
    e.result = m.iconv(cd, &in, &in_left, &out, &out_left);
    e.err = e.result == failed ? errno : 0;
    const size_t at = static_cast<size_t>(in - seen.data());
    m.close(cd);
    e.out.assign(buf.data(), static_cast<size_t>(out - buf.data()));
    e.src_left = text.size() - origin[at / 2];
    if (e.err == 0 && odd_tail) {
        if (flag & ICVF_SUBST_ILLEGAL) {
            // The truncated last character is an illegal one of no bytes: "?", and it is consumed.
            e.out += '?';
            e.src_left = 0;
        } else {
            e.result = failed;
            e.err = EINVAL;
        }
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const loaded_module &m = fuzz::module();
    fuzz::reader rd(data, size);
    const int flag = static_cast<int>(rd.u32());
    const size_t room = rd.u16();
    const std::string text = rd.rest();

    fuzz::exact_buffer src(text.size());
    std::memcpy(src.data.get(), text.data(), text.size());
    fuzz::exact_buffer dst(room);
    size_t src_left = text.size();
    size_t dst_left = room;
    errno = -1;
    const size_t r = m.iconvstr(src.data.get(), &src_left, dst.data.get(), &dst_left, flag);
    const int err = errno;

    FUZZ_CHECK(std::memcmp(src.data.get(), text.data(), text.size()) == 0, "the source was written");
    FUZZ_CHECK(src_left <= text.size() && dst_left <= room, "counts grew: src %zu, dst %zu", src_left, dst_left);
    if (r == failed)
        FUZZ_CHECK(err == E2BIG || err == EINVAL || err == EILSEQ, "errno %d after a failed call", err);
    const std::string out(dst.data.get(), room - dst_left);

    const expectation e = through_conversion_call(text, flag);
    if (room >= e.out.size()) {
        FUZZ_CHECK(out == e.out, "output differs from the conversion call's (%zu bytes vs %zu)", out.size(),
                   e.out.size());
        const bool full = room == e.out.size() && r == failed && err == E2BIG && src_left > 0;
        if (!full) {
            FUZZ_CHECK(r == e.result, "result %zu, expected %zu", r, e.result);
            FUZZ_CHECK(r != failed || err == e.err, "errno %d, expected %d", err, e.err);
            FUZZ_CHECK(src_left == e.src_left, "%zu bytes left, expected %zu", src_left, e.src_left);
        }
    } else {
        FUZZ_CHECK(r == failed && err == E2BIG, "output of %zu bytes fitted into %zu", e.out.size(), room);
        FUZZ_CHECK(e.out.compare(0, out.size(), out) == 0, "output is not a beginning of the full output");
        FUZZ_CHECK(src_left > 0, "E2BIG with the whole input consumed");
    }
    return 0;
}
