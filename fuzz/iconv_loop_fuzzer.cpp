// The conversion loop through the module's entry points, driven the way a host layer and its callers
// might: the input chooses the flag word (every bit), how the text is cut into calls, the output room
// of each call, and resets and control requests between them.
//
// Input: flags (4 bytes), number of steps (1 byte, at most 64), 3 bytes per step, then the UCS-2BE
// text. Step kinds by the first byte modulo 8:
//   0-3  convert the next `a` bytes of the text with `b` bytes of room (a caller that got EILSEQ skips
//        the code unit; after E2BIG or EINVAL it just goes on)
//   4    reset: a & 3 chooses no output argument, a null output pointer, or `b` bytes of room
//   5    control request a % 10 - 1 (unsupported codes included), value derived from b
//   6    convert with input given but no bytes of it
//   7    convert with no output room
// Then the rest of the text is converted with ample room, and a reset with ample room ends it.
//
// After every call: consumed + left = given, written + left = room, the pointers moved by exactly the
// counts, nothing touched outside the buffers, errno as the result says, success only when all input
// is consumed, and every stop at a character boundary; EINVAL only for a split code unit, EILSEQ only at
// an illegal one or, under ICVF_STOP_NON_ID, at a character GB2312 lacks. As long as the flags that have a meaning stay as opened, the output must equal that
// of the same text converted in one call per stretch between resets (and the same code units
// skipped): every reset, with or without output and also one that failed, ends the text, so no hex
// sequence spans it.
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <vector>

#include "GB2312.h"
#include "fuzz_support.h"

namespace {

constexpr size_t failed = static_cast<size_t>(-1);
constexpr int discard_bits = ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID;

struct run_log {
    std::string out;
    std::vector<size_t> skipped;  // positions of code units skipped after EILSEQ
    bool einval_at_end = false;
};

// The UCS-2BE code unit at p is a character that GB2312 has.
bool in_gb2312(const char *p)
{
    const uint32_t u = static_cast<uint32_t>(static_cast<unsigned char>(p[0])) << 8 |
                       static_cast<unsigned char>(p[1]);
    if (u < 0x80)
        return true;
    const gb2312_map *end = std::end(unicode_gb2312_tab);
    const gb2312_map *it = std::lower_bound(std::begin(unicode_gb2312_tab), end, u,
                                            [](const gb2312_map &m, uint32_t v) { return m.ucs4 < v; });
    return it != end && it->ucs4 == u;
}

// One conversion call on text[pos, pos + give) with `room` bytes, with the bookkeeping checks.
// Returns the call's result and leaves errno as the call left it.
size_t convert_checked(void *cd, const std::string &text, size_t &pos, size_t give, size_t room,
                       run_log &log)
{
    const loaded_module &m = fuzz::module();
    fuzz::exact_buffer in(give);
    std::memcpy(in.data.get(), text.data() + pos, give);
    fuzz::exact_buffer out(room);

    const char *inp = in.data.get();
    size_t in_left = give;
    char *outp = out.data.get();
    size_t out_left = room;
    int flags = 0;
    FUZZ_CHECK(m.iconvctl(cd, ICVCTL_GET_FLAGS, &flags) == 0, "the flags cannot be read");
    errno = -1;
    const size_t r = m.iconv(cd, &inp, &in_left, &outp, &out_left);
    const int err = errno;

    FUZZ_CHECK(inp >= in.data.get() && inp <= in.data.get() + give, "input pointer out of range");
    FUZZ_CHECK(outp >= out.data.get() && outp <= out.data.get() + room, "output pointer out of range");
    const size_t consumed = static_cast<size_t>(inp - in.data.get());
    const size_t written = static_cast<size_t>(outp - out.data.get());
    FUZZ_CHECK(consumed + in_left == give, "consumed %zu + left %zu != given %zu", consumed, in_left, give);
    FUZZ_CHECK(written + out_left == room, "written %zu + left %zu != room %zu", written, out_left, room);
    FUZZ_CHECK((pos + consumed) % 2 == 0, "stopped inside a code unit at %zu", pos + consumed);
    if (r == failed) {
        FUZZ_CHECK(err == E2BIG || err == EINVAL || err == EILSEQ, "errno %d after a failed call", err);
        if (err == EINVAL)
            FUZZ_CHECK(in_left == 1, "EINVAL with %zu bytes left", in_left);
        if (err == EILSEQ)
            FUZZ_CHECK(in_left >= 2 && (fuzz::is_illegal_unit(inp) ||
                                        ((flags & ICVF_STOP_NON_ID) && !in_gb2312(inp))),
                       "EILSEQ at a legal code unit that is not a stop at a character GB2312 lacks");
        if (err == E2BIG)
            FUZZ_CHECK(in_left > 0, "E2BIG with all input consumed");
    } else {
        FUZZ_CHECK(err == 0, "errno %d after a successful call", err);
        FUZZ_CHECK(in_left == 0, "success with %zu bytes not consumed", in_left);
        FUZZ_CHECK(r <= consumed, "result %zu above the %zu bytes consumed", r, consumed);
    }
    log.out.append(out.data.get(), written);
    pos += consumed;
    errno = err;
    return r;
}

// A reset; `mode` 0: no output argument, 1: a null output pointer, 2: `room` bytes. Returns true when
// it wrote out what the converter held (mode 2 and success); what it did not write comes out in front
// of the next call's text.
bool reset_checked(void *cd, int mode, size_t room, run_log &log)
{
    const loaded_module &m = fuzz::module();
    fuzz::exact_buffer out(room);
    char *outp = mode == 2 ? out.data.get() : nullptr;
    size_t out_left = room;
    errno = -1;
    const size_t r = m.iconv(cd, nullptr, nullptr, mode == 0 ? nullptr : &outp, &out_left);
    const int err = errno;
    if (mode != 2) {
        FUZZ_CHECK(r == 0 && err == -1, "reset without output: result %zu, errno %d", r, err);
        FUZZ_CHECK(outp == nullptr && out_left == room, "reset without output touched its arguments");
        return false;
    }
    const size_t written = static_cast<size_t>(outp - out.data.get());
    FUZZ_CHECK(written <= room && written + out_left == room, "reset: written %zu, left %zu, room %zu",
               written, out_left, room);
    if (r == failed) {
        FUZZ_CHECK(err == E2BIG && written == 0, "failed reset: errno %d, %zu bytes written", err, written);
        return false;
    }
    FUZZ_CHECK(r == 0 && err == -1, "reset: result %zu, errno %d", r, err);
    log.out.append(out.data.get(), written);
    return true;
}

void control_checked(void *cd, int request, uint8_t b, int initial_flags, bool &flags_changed)
{
    const loaded_module &m = fuzz::module();
    int before = 0;
    FUZZ_CHECK(m.iconvctl(cd, ICVCTL_GET_FLAGS, &before) == 0, "ICVCTL_GET_FLAGS failed");
    int value = request == ICVCTL_SET_FLAGS ? (before ^ static_cast<int>(b * 0x01010101u)) : (b & 1) * (b >> 1);
    const int sent = value;
    errno = 0;
    const int r = m.iconvctl(cd, request, &value);
    if (request < ICVCTL_GET_FLAGS || request > ICVCTL_GET_INFO) {
        FUZZ_CHECK(r == -1 && errno == ENOTSUP && value == sent, "unsupported request %d accepted", request);
        return;
    }
    FUZZ_CHECK(r == 0, "request %d failed", request);
    int after = 0;
    m.iconvctl(cd, ICVCTL_GET_FLAGS, &after);
    switch (request) {
    case ICVCTL_GET_DISCARD:
        FUZZ_CHECK(value == ((before & discard_bits) != 0), "ICVCTL_GET_DISCARD gave %d", value);
        break;
    case ICVCTL_GET_TRANSLIT:
        FUZZ_CHECK(value == ((before & ICVF_TRANSLIT) != 0), "ICVCTL_GET_TRANSLIT gave %d", value);
        break;
    case ICVCTL_SET_FLAGS:
        FUZZ_CHECK(after == sent, "ICVCTL_SET_FLAGS stored %d, not %d", after, sent);
        break;
    case ICVCTL_SET_DISCARD:
        FUZZ_CHECK(after == (sent ? before | discard_bits : before & ~discard_bits), "ICVCTL_SET_DISCARD gave %d", after);
        break;
    case ICVCTL_SET_TRANSLIT:
        FUZZ_CHECK(after == (sent ? before | ICVF_TRANSLIT : before & ~ICVF_TRANSLIT), "ICVCTL_SET_TRANSLIT gave %d", after);
        break;
    case ICVCTL_GET_INFO:
        FUZZ_CHECK(value == 0, "ICVCTL_GET_INFO gave %d", value);
        break;
    default:
        break;
    }
    if (request < ICVCTL_SET_FLAGS)
        FUZZ_CHECK(after == before, "query request %d changed the flags", request);
    // Bits without a meaning here (ICVF_DROP_NUL among them, outside one-shot mode) must not change
    // the output, so changing only those keeps the comparison with the whole text.
    constexpr int meaningful = ICVF_SUBST_ILLEGAL | ICVF_DROP_ILLEGAL | ICVF_HEX_ILLEGAL | ICVF_UNHEX_ILLEGAL |
                               ICVF_DROP_NON_ID | ICVF_HEX_NON_ID | ICVF_UNHEX_NON_ID | ICVF_TRANSLIT |
                               ICVF_STOP_NON_ID;
    if ((after ^ initial_flags) & meaningful)
        flags_changed = true;
}

// Converts text[from, to) as far as it goes, skipping code units that fail with EILSEQ.
void convert_stretch(void *cd, const std::string &text, size_t &pos, size_t to, run_log &log)
{
    while (pos < to) {
        const size_t r = convert_checked(cd, text, pos, to - pos, 6 * (to - pos) + 64, log);
        if (r != failed)
            continue;
        const int err = errno;
        if (err == EILSEQ) {
            log.skipped.push_back(pos);
            pos += 2;
            continue;
        }
        FUZZ_CHECK(err == EINVAL && to == text.size(), "errno %d with ample room", err);
        log.einval_at_end = true;
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const loaded_module &m = fuzz::module();
    fuzz::reader rd(data, size);
    const int flags = static_cast<int>(rd.u32());
    const size_t step_count = rd.byte() % 65;
    struct step {
        uint8_t kind, a, b;
    };
    std::vector<step> steps(step_count);
    for (step &s : steps)
        s = {rd.byte(), rd.byte(), rd.byte()};
    const std::string text = rd.rest();

    void *cd = m.open_attr(flags, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED, "open failed");
    run_log pieces;
    std::vector<size_t> boundaries;  // positions of the resets
    bool flags_changed = false;
    size_t pos = 0;
    for (const step &s : steps) {
        switch (s.kind % 8) {
        case ICVCTL_SET_FLAGS:
            reset_checked(cd, std::min(s.a & 3, 2), s.b, pieces);
            boundaries.push_back(pos);
            break;
        case ICVCTL_SET_DISCARD:
            control_checked(cd, s.a % 10 - 1, s.b, flags, flags_changed);
            break;
        default: {
            const size_t give = s.kind % 8 == 6 ? 0 : std::min<size_t>(s.a, text.size() - pos);
            const size_t room = s.kind % 8 == 7 ? 0 : s.b;
            const size_t before = pos;
            const size_t r = convert_checked(cd, text, pos, give, room, pieces);
            if (r == failed && errno == EILSEQ) {
                pieces.skipped.push_back(pos);
                pos += 2;
            }
            if (give == 0 || room == 0)
                FUZZ_CHECK(pos == before, "a call without input or room consumed input");
            break;
        }
        }
    }
    convert_stretch(cd, text, pos, text.size(), pieces);
    FUZZ_CHECK(reset_checked(cd, 2, 64, pieces), "final reset failed");
    m.close(cd);
    if (flags_changed)
        return 0;

    // The same text in one call per stretch between the resets.
    cd = m.open_attr(flags, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED, "open failed");
    run_log whole;
    pos = 0;
    boundaries.push_back(text.size());
    for (size_t end : boundaries) {
        convert_stretch(cd, text, pos, std::max(end, pos), whole);
        FUZZ_CHECK(reset_checked(cd, 2, 64, whole), "reset failed");
    }
    m.close(cd);
    FUZZ_CHECK(whole.skipped == pieces.skipped, "illegal code units found at other positions");
    FUZZ_CHECK(whole.einval_at_end == pieces.einval_at_end, "EINVAL at the end in one run only");
    FUZZ_CHECK(whole.out == pieces.out, "output differs from the whole text's: %zu bytes vs %zu",
               pieces.out.size(), whole.out.size());
    return 0;
}
