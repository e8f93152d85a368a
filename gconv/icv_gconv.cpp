// A glibc gconv module that converts with the conversion modules, so that iconv(3) and iconv(1) use them
// when GCONV_PATH names the directory of this file and its gconv-modules file. One file serves every
// pair that gconv-modules names (the shipped bindings from GB2312, GBK and GB18030 to UCS-2BE and
// UTF-8, and glibc's internal form to and from each of those three, through which glibc composes every
// other codeset with them): glibc gives gconv_init the step's codeset names, and the step's __data says
// which pair it converts.
//
// A program that finds this file on GCONV_PATH keeps glibc's contract: without a suffix on the target,
// a character the target lacks ends the call with EILSEQ at that character, as glibc's own converter
// does; "//TRANSLIT" transliterates with the transliteration module and writes "?" for what it cannot;
// "//IGNORE" skips what cannot be converted and reports EILSEQ once the input is used up.
//
// glibc creates one step, with one __data, for every descriptor (and thread) that uses the conversion,
// and offers no hook per iconv_open. So __data holds a pool of module converters: each gconv call
// borrows one, sets its flags for the descriptor in hand, and resets it before giving it back. The only
// state a module converter carries from one character to the next with the flags used here is whether
// the text has begun (a byte-order mark is dropped only at its start); the descriptor keeps that in
// its own state, and a borrowed converter is brought into it.
//
// The adapter runs in any program that calls iconv(3), and such a program may fork while other threads
// convert: a child, which has only the forking thread, must never inherit a lock taken, a dlopen half
// done, or a wait for a thread it lacks.
#include <dlfcn.h>
#include <gconv.h>

#include <pthread.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#include "icvhost.h"

#ifndef ICV_GCONV_UCS2BE
#error "ICV_GCONV_UCS2BE must be glibc's name of big-endian UCS-2 on this host"
#endif
#ifndef ICV_GCONV_FILE
#error "ICV_GCONV_FILE must be the name of this module's file, without .so"
#endif

#define ICV_GCONV_API extern "C" __attribute__((visibility("default")))

namespace {

// Which side of a step is glibc's internal form, UCS-4 in host byte order, which no module converts:
// the adapter converts it to and from the Unicode side of the pair's module around the module's calls.
enum class internal_side { none, source, target };

// The Unicode codeset of the module a step with glibc's internal form converts through: UCS-2BE, for a
// codeset of characters of the Basic Multilingual Plane only (its fixed width makes both the count of
// characters and the room they take exact), or UTF-8, which carries every scalar value.
enum class bridge_form { ucs2be, utf8 };

// A pair of codesets under glibc's names and the modules' names, with the bytes one character takes
// in the module's codesets.
struct pair_info {
    const char *gconv_from, *gconv_to;
    const char *from, *to;
    size_t min_from, max_from;  // input bytes of one character or illegal unit; the module counts
                                // input bytes
    size_t min_to, max_to;      // output bytes of one character (a "?" for one the target lacks is 1)
    // A character of the source that converts identically: converting it puts a fresh converter
    // inside a text that has begun.
    const char *inside;
    size_t inside_len;
    internal_side internal;
    bridge_form bridge;  // with glibc's internal form on one side
};

// One entry per shipped binding, and one per step between glibc's internal form and a codeset that is
// no Unicode form, each converting through the module between that codeset and its bridge: both from
// the bindings' list in the top-level CMakeLists.txt (gconv/CMakeLists.txt writes the file).
constexpr pair_info pairs[] = {
#define ICV_GCONV_PAIR(gconv_from, gconv_to, from, to, min_from, max_from, min_to, max_to, inside) \
    {gconv_from, gconv_to, from, to, min_from, max_from, min_to, max_to, inside, sizeof(inside) - 1, \
     internal_side::none, bridge_form::ucs2be},
#define ICV_GCONV_INTERNAL(gconv_from, gconv_to, from, to, min_from, max_from, min_to, max_to, inside, side, bridge) \
    {gconv_from, gconv_to, from, to, min_from, max_from, min_to, max_to, inside, sizeof(inside) - 1, \
     internal_side::side, bridge_form::bridge},
#include "icv_gconv_pairs.inc"
#undef ICV_GCONV_INTERNAL
#undef ICV_GCONV_PAIR
};

// The bytes of one character of glibc's internal form.
constexpr size_t ucs4_width = 4;

// The state of a descriptor that says its text has begun (glibc clears the state at open and reset).
constexpr int text_begun = 1;

struct pool {
    const pair_info *pair;
    std::vector<icvh_t> idle;  // with idle_mutex held
    // The next step's conversion function once looked up: next_known, stored last, publishes it.
    std::atomic<bool> next_known{false};
    std::atomic<__gconv_fct> next_fct{nullptr};
};

// ---- State shared by the threads of the process ----

// Guards the idle converters of every pool. Held only while a converter is taken from a pool or put
// back, never across a call into a converter or the dynamic loader. One lock for all the pools, so that
// a fork can take it without a list of the pools.
std::mutex idle_mutex;

// Held across the look-up of a next step's function (dlopen, dlsym, dlclose), one look-up at a time:
// the dynamic loader of a child forked while another thread was inside dlopen has its object list
// half changed, and the child's own next dlopen aborts or waits for ever. Never held with idle_mutex.
std::mutex lookup_mutex;

// A fork waits until no thread holds either lock and releases both on both sides after it, so a child
// never inherits one taken or a look-up half done: its iconv(3) calls go on at once, whatever the other
// threads of its parent were doing.
[[maybe_unused]] const int fork_guard = pthread_atfork(
    [] {
        lookup_mutex.lock();
        idle_mutex.lock();
    },
    [] {
        idle_mutex.unlock();
        lookup_mutex.unlock();
    },
    [] {
        idle_mutex.unlock();
        lookup_mutex.unlock();
    });

// A test variant holds each of the locks above this much longer, so that forks catch threads inside
// them; the adapter as built never waits there.
void hold_delay()
{
#ifdef ICV_GCONV_HOLD_DELAY_US
    static_assert(ICV_GCONV_HOLD_DELAY_US > 0 && ICV_GCONV_HOLD_DELAY_US < 1'000'000,
                  "the delay fills the nanosecond field of a timespec");
    const timespec ts{0, ICV_GCONV_HOLD_DELAY_US * 1000L};
    nanosleep(&ts, nullptr);
#endif
}

void pause_briefly()
{
    const timespec ts{0, 50'000};
    nanosleep(&ts, nullptr);
}

icvh_t open_converter(const pair_info &pair)
{
    return icvh_open_dir(pair.to, pair.from, nullptr, 0);
}

// glibc only says that the conversion is not supported; this says, once per process and module, where
// the module was looked for and why it could not be used.
void report_no_module(const pair_info &pair)
{
    static std::atomic_flag reported[std::size(pairs)] = {};
    // Once per module: a direct step and a step of glibc's internal form may use the same one.
    const pair_info *first = std::find_if(std::begin(pairs), &pair, [&](const pair_info &p) {
        return std::strcmp(p.from, pair.from) == 0 && std::strcmp(p.to, pair.to) == 0;
    });
    if (!reported[first - pairs].test_and_set())
        std::fprintf(stderr, "%s.so: %s -> %s: %s\n", ICV_GCONV_FILE, pair.from, pair.to, icvh_error());
}

// Resets the converter: to the start of the text or, when `begun`, to a point inside it.
void restart(icvh_t cd, const pair_info &pair, bool begun)
{
    icvh_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (!begun)
        return;
    const char *in = pair.inside;
    size_t left = pair.inside_len;
    char buf[8];
    char *out = buf;
    size_t room = sizeof buf;
    icvh_iconv(cd, &in, &left, &out, &room);
}

// An idle converter taken from the pool; null when none is idle.
icvh_t take_idle(pool &p)
{
    std::lock_guard lock(idle_mutex);
    hold_delay();
    if (p.idle.empty())
        return nullptr;
    icvh_t cd = p.idle.back();
    p.idle.pop_back();
    return cd;
}

// A converter with `flags`. When no further one can be opened, waits for one to come back (the pool
// always owns at least the one opened by gconv_init), looking again every 50 us. No condition variable:
// a fork may catch another thread inside a notify or a wait, which holds the condition variable's own
// lock, one that no fork handler can take, and the child's next notify would wait for it for ever.
icvh_t borrow(pool &p, int flags)
{
    icvh_t cd = take_idle(p);
    if (cd == nullptr)
        cd = open_converter(*p.pair);
    while (cd == nullptr && (cd = take_idle(p)) == nullptr)
        pause_briefly();
    icvh_ctl(cd, ICVH_CTL_SET_FLAGS, &flags);
    return cd;
}

void give_back(pool &p, icvh_t cd)
{
    icvh_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    {
        std::lock_guard lock(idle_mutex);
        hold_delay();
        try {
            p.idle.push_back(cd);
            cd = nullptr;
        } catch (const std::bad_alloc &) {
        }
    }
    if (cd != nullptr)
        icvh_close(cd);
}

// The conversion function of the step after ours. glibc stores the function of a loaded module
// mangled, so it is looked up again in that module's file, which glibc keeps loaded; the built-in
// steps have no file and their function is stored as it is. Threads that look it up at once, before
// it is known, find the same function.
__gconv_fct next_function(pool &p, const __gconv_step *next)
{
    if (p.next_known.load(std::memory_order_acquire)) [[likely]]
        return p.next_fct.load(std::memory_order_relaxed);
    __gconv_fct fct = nullptr;
    if (next->__shlib_handle == nullptr) {
        fct = next->__fct;
    } else if (next->__modname != nullptr) {
        std::lock_guard lock(lookup_mutex);
        hold_delay();
        if (void *handle = dlopen(next->__modname, RTLD_LAZY | RTLD_NOLOAD)) {
            fct = reinterpret_cast<__gconv_fct>(dlsym(handle, "gconv"));
            dlclose(handle);
        }
    }
    p.next_fct.store(fct, std::memory_order_relaxed);
    p.next_known.store(true, std::memory_order_release);
    return fct;
}

// One converter of a pair, converting a text from a known point.
struct cursor {
    icvh_t cd;
    const pair_info &pair;
};

// What one conversion call did.
struct piece {
    const unsigned char *in;  // the input converted up to here
    unsigned char *out;       // and its output up to here
    size_t non_id;            // input bytes of the characters converted non-identically
    int err;                  // 0, or the errno of a call that failed
};

// Converts [in, in + len) into [out, outend) with `c`'s converter as it stands. A call that fails does
// not return its count of non-identical input bytes, so then the part before the failure is converted
// again from the same point (inside the text when `begun`): that writes the same bytes and succeeds.
piece call(const cursor &c, bool begun, const unsigned char *in, size_t len, unsigned char *out,
           unsigned char *outend)
{
    const char *ip = reinterpret_cast<const char *>(in);
    size_t left = len;
    char *op = reinterpret_cast<char *>(out);
    size_t room = static_cast<size_t>(outend - out);
    const size_t r = icvh_iconv(c.cd, &ip, &left, &op, &room);
    piece p{reinterpret_cast<const unsigned char *>(ip), reinterpret_cast<unsigned char *>(op), r, 0};
    if (r != static_cast<size_t>(-1))
        return p;
    p.err = errno;
    p.non_id = 0;
    if (p.in != in) {
        restart(c.cd, c.pair, begun);
        const char *again = reinterpret_cast<const char *>(in);
        size_t again_left = static_cast<size_t>(p.in - in);
        char *again_out = reinterpret_cast<char *>(out);
        size_t again_room = static_cast<size_t>(outend - out);
        const size_t counted = icvh_iconv(c.cd, &again, &again_left, &again_out, &again_room);
        if (counted != static_cast<size_t>(-1))
            p.non_id = counted;
    }
    return p;
}

// The number of characters converted non-identically in [a, b), which converted whole, from the
// point `begun` says, with `non_id` such input bytes. With a source of fixed width that is a division.
// Otherwise the span is cut where the module itself stops when given its first half (in front of a
// character the middle cuts, or where the scratch output is full), and each part is counted again. The
// parts are converted into scratch memory, never over the caller's output: a module may use the room
// after the output it reports as working space. A span with no such bytes costs nothing, so k such
// characters among n bytes cost about k log(n) conversions of ever shorter spans.
size_t characters(const cursor &c, bool begun, const unsigned char *a, const unsigned char *b, size_t non_id)
{
    if (non_id == 0)
        return 0;
    if (c.pair.min_from == c.pair.max_from)
        return non_id / c.pair.min_from;
    const size_t len = static_cast<size_t>(b - a);
    if (len == 1)
        return 1;
    // Far more than one character's output (a character's group is at most 144 target codes).
    unsigned char scratch[4096];
    unsigned char *const scratch_end = scratch + sizeof scratch;
    restart(c.cd, c.pair, begun);
    piece first = call(c, begun, a, len / 2, scratch, scratch_end);
    if (first.in == a) {  // the first character reaches past the middle
        restart(c.cd, c.pair, begun);
        first = call(c, begun, a, len - 1, scratch, scratch_end);
    }
    if (first.in == a)
        return 1;  // the span is one character
    const size_t rest = non_id > first.non_id ? non_id - first.non_id : 0;
    return characters(c, begun, a, first.in, first.non_id) + characters(c, true, first.in, b, rest);
}

// Counts as `characters` does; the converter is left after b.
size_t count_non_identical(const cursor &c, bool begun, const unsigned char *a, const unsigned char *b,
                           size_t non_id)
{
    const size_t n = characters(c, begun, a, b, non_id);
    if (non_id != 0 && c.pair.min_from != c.pair.max_from)
        restart(c.cd, c.pair, true);
    return n;
}

// What the descriptor's target suffixes ask for, as glibc passes them in the step data's flags (and
// only with a count of irreversible conversions to add to, glibc's own rule).
struct error_mode {
    bool ignore;    // "//IGNORE": skip what cannot be converted
    bool translit;  // "//TRANSLIT": transliterate a character the target lacks, else "?"
};

// The module's flags for a mode. Without a suffix a character the target lacks ends the call, as an
// illegal one does; "//TRANSLIT" leaves the module's "?" after a transliteration that fails, and
// glibc writes "?" there too, with "//IGNORE" as well.
int module_flags(error_mode m)
{
    if (m.translit)
        return ICVH_TRANSLIT;
    if (m.ignore)
        return ICVH_DROP_NON_ID;
    return ICVH_STOP_NON_ID;
}

// Converts, with ICVH_DROP_ILLEGAL added to `flags`, the shortest piece from the illegal sequence at
// `at` on that the module makes progress in: it may need the byte after the sequence to see where the
// sequence ends. A call that fails with nothing converted leaves the converter as it was, so each
// longer piece starts from the same point. With `irreversible`, the characters of the piece converted
// non-identically are added to it, counted under the same flags. The converter has `flags` again after.
piece drop_illegal(const cursor &c, int flags, bool begun, const unsigned char *at, const unsigned char *inend,
                   unsigned char *out, unsigned char *outend, size_t *irreversible = nullptr)
{
    int drop = flags | ICVH_DROP_ILLEGAL;
    icvh_ctl(c.cd, ICVH_CTL_SET_FLAGS, &drop);
    piece p{at, out, 0, EINVAL};
    for (size_t k = 1; k <= static_cast<size_t>(inend - at) && p.in == at && p.err == EINVAL; ++k)
        p = call(c, begun, at, k, out, outend);
    if (irreversible != nullptr)
        *irreversible += count_non_identical(c, begun, at, p.in, p.non_id);
    icvh_ctl(c.cd, ICVH_CTL_SET_FLAGS, &flags);
    return p;
}

// What the input at `at` holds for the converter as it stands (with `flags`): a character, an
// illegal sequence (or a character the target lacks that the flags do not take) of `len` bytes, or a
// sequence cut by the end. The converter is left as it was.
struct unit {
    enum { character, illegal, cut } kind;
    size_t len;
};

unit next_unit(const cursor &c, int flags, bool begun, const unsigned char *at, const unsigned char *inend)
{
    unsigned char scratch[64];  // far more than one character's output
    const size_t left = static_cast<size_t>(inend - at);
    piece p = call(c, begun, at, std::min(left, c.pair.max_from), scratch, scratch + sizeof scratch);
    unit u{unit::character, 0};
    if (p.in == at && p.err == EINVAL && left <= c.pair.max_from) {
        u.kind = unit::cut;
    } else if (p.in == at && p.err == EILSEQ) {
        u.kind = unit::illegal;  // its length as the module drops it
        const piece d = drop_illegal(c, flags, begun, at, inend, scratch, scratch + sizeof scratch);
        u.len = static_cast<size_t>(d.in - at);
    }
    restart(c.cd, c.pair, begun);
    return u;
}

struct converted {
    int status;           // __GCONV_EMPTY_INPUT, _FULL_OUTPUT, _ILLEGAL_INPUT or _INCOMPLETE_INPUT
    size_t irreversible;  // characters
    bool skipped;         // something was skipped under "//IGNORE"
};

// glibc's own conversion of a pair of these codesets is two steps, whose first reads the input ahead
// of the output: after a full output at *in, a sequence that is illegal or cut by the end is reported
// as such, not as a full output. Under "//IGNORE" the first step skips illegal sequences, so the call
// reports the full output at *in when a character follows them, or takes them all when the input or
// a cut sequence follows. Returns the status; *in and `result` take what was skipped.
int after_full_output(const cursor &c, error_mode mode, bool begun, const unsigned char **in,
                      const unsigned char *inend, converted &result);

// Converts [*in, inend) into [*out, outend), advancing both over what was converted; the text has
// begun before *in when `begun`. Under "//IGNORE" an illegal sequence is skipped and counted, and so is
// a character the target lacks (the converter discards it) unless it is transliterated; the
// conversion goes on, and the result says that something was skipped.
converted convert(const cursor &c, const unsigned char **in, const unsigned char *inend, unsigned char **out,
                  unsigned char *outend, error_mode mode, bool begun)
{
    const pair_info &pair = c.pair;
    const unsigned char *const begin = *in;
    converted result{__GCONV_EMPTY_INPUT, 0, false};
    bool whole = false;  // hand over all the input, however little room there is
    // Where the illegal sequences skipped since the last output began, and how many they are.
    const unsigned char *skips_from = nullptr;
    size_t skips = 0;
    for (;;) {
        const size_t inleft = static_cast<size_t>(inend - *in);
        if (inleft == 0) {
            result.status = __GCONV_EMPTY_INPUT;
            return result;
        }
        const size_t room = static_cast<size_t>(outend - *out);
        // Hand over no more input than surely fits, so that calls end in success and report their
        // count, but at least a whole character. A piece that ends inside a character stops in front
        // of it (EINVAL), and the next piece starts there.
        size_t feed = inleft;
        if (!whole)
            feed = std::min(inleft, std::max(room / pair.max_to * pair.min_from, pair.max_from));
        whole = false;

        const bool begun_here = begun || *in != begin;
        const unsigned char *const start = *in;
        unsigned char *const start_out = *out;
        piece p = call(c, begun_here, start, feed, start_out, outend);
        result.irreversible += count_non_identical(c, begun_here, start, p.in, p.non_id);
        if (mode.ignore && !mode.translit && p.non_id != 0)
            result.skipped = true;  // the module has discarded characters the target lacks
        *in = p.in;
        *out = p.out;
        if (p.out != start_out)
            skips_from = nullptr;
        if (p.err == 0)
            continue;  // all that was handed over is converted

        switch (p.err) {
        case E2BIG:
            if (pair.internal != internal_side::none) {
                result.status = __GCONV_FULL_OUTPUT;
                return result;
            }
            if (skips_from != nullptr) {  // look again from before the sequences skipped last
                *in = skips_from;
                result.irreversible -= skips;
                restart(c.cd, pair, begun || *in != begin);
            }
            result.status = after_full_output(c, mode, begun || *in != begin, in, inend, result);
            return result;
        case EILSEQ:
            if (mode.ignore) {
                // Drop the illegal sequence as the module drops it.
                const bool begun_there = begun || *in != begin;
                const unsigned char *const at = *in;
                unsigned char *const at_out = *out;
                const piece d =
                    drop_illegal(c, module_flags(mode), begun_there, at, inend, at_out, outend, &result.irreversible);
                if (d.in == at) {  // no room even for what follows it
                    result.status = d.err == E2BIG ? __GCONV_FULL_OUTPUT : __GCONV_ILLEGAL_INPUT;
                    return result;
                }
                ++result.irreversible;
                result.skipped = true;
                if (d.out != at_out) {
                    skips_from = nullptr;
                } else if (skips_from == nullptr) {
                    skips_from = at;
                    skips = 0;
                }
                ++skips;
                *in = d.in;
                *out = d.out;
                continue;
            }
            result.status = __GCONV_ILLEGAL_INPUT;
            return result;
        default:  // EINVAL: an incomplete character at the end of what was handed over
            if (feed < inleft) {
                whole = p.in == start;  // cannot happen with a whole character handed over
                continue;
            }
            result.status = __GCONV_INCOMPLETE_INPUT;
            return result;
        }
    }
}

int after_full_output(const cursor &c, error_mode mode, bool begun, const unsigned char **in,
                      const unsigned char *inend, converted &result)
{
    const int flags = module_flags(mode);
    size_t skipped = 0;
    for (const unsigned char *at = *in;;) {
        const unit u = next_unit(c, flags, begun || at != *in, at, inend);
        if (u.kind == unit::character)
            return __GCONV_FULL_OUTPUT;
        if (u.kind == unit::illegal && !mode.ignore)
            return __GCONV_ILLEGAL_INPUT;
        if (u.kind == unit::illegal && u.len == 0)
            return __GCONV_FULL_OUTPUT;  // cannot happen: the module makes progress over the whole input
        if (u.kind == unit::illegal) {
            at += u.len;
            ++skipped;
            if (at != inend)
                continue;
        }
        // The input is used up, or a cut sequence follows: the call takes what it skipped.
        if (skipped != 0) {
            result.irreversible += skipped;
            result.skipped = true;
            *in = at;
            restart(c.cd, c.pair, true);
        }
        return u.kind == unit::cut ? __GCONV_INCOMPLETE_INPUT : __GCONV_EMPTY_INPUT;
    }
}

// ---- glibc's internal form around a module's UCS-2BE or UTF-8 ----

// The characters converted through scratch memory at a time: the internal form is converted to or
// from the bridge's form there, on the stack (nothing is allocated on the conversion path).
constexpr size_t chunk_characters = 512;

// The most bytes one character takes in either bridge form.
constexpr size_t bridge_width = 4;

uint32_t load_ucs4(const unsigned char *p)
{
    uint32_t u;
    std::memcpy(&u, p, sizeof u);  // host byte order
    return u;
}

void store_ucs4(unsigned char *p, uint32_t u)
{
    std::memcpy(p, &u, sizeof u);
}

// Whether the module can be given `u` in the bridge's form as a character. Through UCS-2BE only the
// Basic Multilingual Plane, and not U+FEFF, which is a character here, where no byte-order mark
// remains, but which the module would drop as a mark; through UTF-8 every scalar value (the converter
// is inside the text, where U+FEFF is a character).
bool bridge_carries(bridge_form bridge, uint32_t u)
{
    if (u >= 0xD800 && u <= 0xDFFF)
        return false;
    return bridge == bridge_form::utf8 ? u <= 0x10FFFF : u <= 0xFFFF && u != 0xFEFF;
}

// Writes the scalar value `u` in the bridge's form; returns its bytes.
size_t encode_bridge(bridge_form bridge, uint32_t u, unsigned char *p)
{
    if (bridge == bridge_form::ucs2be) {
        p[0] = static_cast<unsigned char>(u >> 8);
        p[1] = static_cast<unsigned char>(u);
        return 2;
    }
    if (u < 0x80) {
        p[0] = static_cast<unsigned char>(u);
        return 1;
    }
    if (u < 0x800) {
        p[0] = static_cast<unsigned char>(0xC0 | u >> 6);
        p[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        p[0] = static_cast<unsigned char>(0xE0 | u >> 12);
        p[1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
        p[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 3;
    }
    p[0] = static_cast<unsigned char>(0xF0 | u >> 18);
    p[1] = static_cast<unsigned char>(0x80 | (u >> 12 & 0x3F));
    p[2] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
    p[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 4;
}

// The bytes of the character of the bridge's form that starts at `p`, which the module wrote.
size_t bridge_length(bridge_form bridge, const unsigned char *p)
{
    if (bridge == bridge_form::ucs2be)
        return 2;
    if (p[0] < 0x80)
        return 1;
    return p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
}

// Stores the characters of the bridge's form in [a, b), which the module wrote, at *out in the
// internal form, advancing it; returns their number.
size_t store_internal(bridge_form bridge, const unsigned char *a, const unsigned char *b, unsigned char **out)
{
    size_t n = 0;
    if (bridge == bridge_form::ucs2be) {
        for (const unsigned char *p = a; p != b; p += 2, ++n, *out += ucs4_width)
            store_ucs4(*out, static_cast<uint32_t>(p[0]) << 8 | p[1]);
        return n;
    }
    for (const unsigned char *p = a; p != b; ++n, *out += ucs4_width) {
        uint32_t u = *p;
        if (u < 0x80) {
            ++p;
        } else if (u < 0xE0) {
            u = (u & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (u < 0xF0) {
            u = (u & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
        } else {
            u = (u & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            p += 4;
        }
        store_ucs4(*out, u);
    }
    return n;
}

// The characters of the bridge's form in [a, b), which the module consumed whole.
size_t bridge_characters(bridge_form bridge, const unsigned char *a, const unsigned char *b)
{
    if (bridge == bridge_form::ucs2be)
        return static_cast<size_t>(b - a) / 2;
    return static_cast<size_t>(std::count_if(a, b, [](unsigned char byte) { return (byte & 0xC0) != 0x80; }));
}

// Adds `r`, which converted up to its own end, to `total`; true when the conversion goes on.
bool goes_on(converted &total, const converted &r)
{
    total.irreversible += r.irreversible;
    total.skipped = total.skipped || r.skipped;
    total.status = r.status;
    return r.status == __GCONV_EMPTY_INPUT;
}

// Internal form to a codeset with the module from the bridge's form. A character the bridge does not
// carry is one the codeset lacks: EILSEQ at it, "?" under "//TRANSLIT", skipped under "//IGNORE".
// Through UCS-2BE that is one beyond the Basic Multilingual Plane (GB2312 and GBK have none) and
// U+FEFF (they lack it; glibc's transliteration removes it); through either, a value no character has
// (a surrogate, beyond U+10FFFF), which glibc's UCS-4 decoders pass on under "//IGNORE", as glibc's own
// encoders take it.
converted convert_from_internal(const cursor &c, const unsigned char **in, const unsigned char *inend,
                                unsigned char **out, unsigned char *outend, error_mode mode, bool begun)
{
    const bridge_form bridge = c.pair.bridge;
    if (bridge == bridge_form::utf8) {
        // U+FEFF at the start of the internal form is a character, not a mark to drop.
        if (!begun)
            restart(c.cd, c.pair, true);
        begun = true;
    }
    const unsigned char *const begin = *in;
    converted total{__GCONV_EMPTY_INPUT, 0, false};
    unsigned char units[bridge_width * chunk_characters];
    while (*in != inend) {
        if (static_cast<size_t>(inend - *in) < ucs4_width) {
            total.status = __GCONV_INCOMPLETE_INPUT;
            return total;
        }
        size_t n = 0, len = 0;
        for (const unsigned char *p = *in; n < chunk_characters && inend - p >= 4; p += ucs4_width, ++n) {
            const uint32_t u = load_ucs4(p);
            if (!bridge_carries(bridge, u))
                break;
            len += encode_bridge(bridge, u, units + len);
        }
        if (n != 0) {
            const unsigned char *u = units;
            const converted r = convert(c, &u, units + len, out, outend, mode, begun || *in != begin);
            *in += bridge_characters(bridge, units, u) * ucs4_width;
            if (!goes_on(total, r))
                return total;
            continue;
        }
        // The character at *in is not one the module can be given. As in glibc's own steps, a full
        // output stops the call before it, even where it would be skipped.
        if (*out == outend) {
            total.status = __GCONV_FULL_OUTPUT;
            return total;
        }
        const uint32_t u = load_ucs4(*in);
        if (mode.translit) {
            if (u != 0xFEFF)
                *(*out)++ = '?';
        } else if (mode.ignore) {
            total.skipped = true;
        } else {
            total.status = __GCONV_ILLEGAL_INPUT;
            return total;
        }
        ++total.irreversible;
        *in += ucs4_width;
        // The module's converter is still inside the text: the next chunk starts after a character.
    }
    total.status = __GCONV_EMPTY_INPUT;
    return total;
}

// A codeset to the internal form with the module to the bridge's form, through scratch memory that
// holds no more characters than fit into the output: through UCS-2BE two bytes for each; through
// UTF-8 one byte for each (a character takes at least one), but at least the four of any character,
// and when that holds more than fit (room for one to three), the same input is converted again into
// exactly the bytes of the characters that fit.
converted convert_to_internal(const cursor &c, const unsigned char **in, const unsigned char *inend,
                              unsigned char **out, unsigned char *outend, error_mode mode, bool begun)
{
    const bridge_form bridge = c.pair.bridge;
    const unsigned char *const begin = *in;
    converted total{__GCONV_EMPTY_INPUT, 0, false};
    unsigned char units[bridge_width * chunk_characters];
    while (*in != inend) {
        const size_t fit = static_cast<size_t>(outend - *out) / ucs4_width;
        size_t room = 2 * std::min(fit, chunk_characters);
        if (bridge == bridge_form::utf8)
            room = fit == 0 ? 0 : std::max(std::min(fit, sizeof units), bridge_width);
        const unsigned char *const before = *in;
        const bool begun_here = begun || before != begin;
        unsigned char *u = units;
        converted r = convert(c, in, inend, &u, units + room, mode, begun_here);
        if ((bridge == bridge_form::utf8 ? room : room / 2) > fit) {
            // Room for more characters than the output has (through UTF-8, for fewer than four): the
            // bytes of the characters that fit, and the same input again into exactly those.
            size_t made = 0, kept = 0;
            for (const unsigned char *p = units; p != u && made < fit; ++made)
                kept = static_cast<size_t>((p += bridge_length(bridge, p)) - units);
            if (kept < static_cast<size_t>(u - units)) {
                *in = before;
                restart(c.cd, c.pair, begun_here);
                u = units;
                r = convert(c, in, inend, &u, units + kept, mode, begun_here);
            }
        }
        const size_t made = store_internal(bridge, units, u, out);
        if (r.status == __GCONV_FULL_OUTPUT && made < fit && made != 0) {
            goes_on(total, r);
            continue;  // only the scratch memory was full
        }
        // glibc's own step looks at the room before the next character, illegal or cut by the end.
        if (made == fit && fit != 0 && (r.status == __GCONV_ILLEGAL_INPUT || r.status == __GCONV_INCOMPLETE_INPUT))
            r.status = __GCONV_FULL_OUTPUT;
        if (!goes_on(total, r))
            return total;
    }
    total.status = __GCONV_EMPTY_INPUT;
    return total;
}

// Converts as the step's pair does, from its codeset to its target; once the input is used up, the
// call still reports __GCONV_ILLEGAL_INPUT if anything was skipped, as glibc's own converters do.
converted convert_step(const cursor &c, const unsigned char **in, const unsigned char *inend, unsigned char **out,
                       unsigned char *outend, error_mode mode, bool begun)
{
    converted r{};
    switch (c.pair.internal) {
    case internal_side::source:
        r = convert_from_internal(c, in, inend, out, outend, mode, begun);
        break;
    case internal_side::target:
        r = convert_to_internal(c, in, inend, out, outend, mode, begun);
        break;
    case internal_side::none:
        r = convert(c, in, inend, out, outend, mode, begun);
        break;
    }
    if (r.status == __GCONV_EMPTY_INPUT && r.skipped)
        r.status = __GCONV_ILLEGAL_INPUT;
    return r;
}

int flush(pool &p, __gconv_step *step, __gconv_step_data *data, size_t *irreversible, int do_flush,
          int consume_incomplete)
{
    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    std::memset(data->__statep, 0, sizeof *data->__statep);  // the text starts again
    __gconv_fct next = last ? nullptr : next_function(p, step + 1);
    if (!last && next == nullptr)
        return __GCONV_ILLEGAL_INPUT;
    if (do_flush != 1)  // 2: only return to the initial state
        return last ? __GCONV_OK
                    : next(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, do_flush, consume_incomplete);

    // Write what a converter writes when it is reset (nothing for these codesets, but the module
    // decides).
    unsigned char *const start = data->__outbuf;
    char *out = reinterpret_cast<char *>(start);
    size_t room = static_cast<size_t>(data->__outbufend - start);
    icvh_t cd = borrow(p, 0);
    const size_t r = icvh_iconv(cd, nullptr, nullptr, &out, &room);
    give_back(p, cd);
    if (r == static_cast<size_t>(-1))
        return __GCONV_FULL_OUTPUT;
    unsigned char *end = reinterpret_cast<unsigned char *>(out);
    if (last) {
        data->__outbuf = end;
        return __GCONV_OK;
    }
    if (end > start) {
        const unsigned char *taken = start;
        const int status = next(step + 1, data + 1, &taken, end, nullptr, irreversible, 0, consume_incomplete);
        if (status != __GCONV_EMPTY_INPUT && status != __GCONV_OK)
            return status;
    }
    return next(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, 1, consume_incomplete);
}

}  // namespace

ICV_GCONV_API int gconv_init(__gconv_step *step)
{
    step->__data = nullptr;
    const auto pair = std::find_if(std::begin(pairs), std::end(pairs), [&](const pair_info &p) {
        return strcasecmp(step->__from_name, p.gconv_from) == 0 && strcasecmp(step->__to_name, p.gconv_to) == 0;
    });
    if (pair == std::end(pairs))
        return __GCONV_NOCONV;
    auto *p = new (std::nothrow) pool;
    if (p == nullptr)
        return __GCONV_NOMEM;
    p->pair = pair;
    icvh_t cd = open_converter(*pair);
    if (cd == nullptr) {
        report_no_module(*pair);
        delete p;
        return __GCONV_NOCONV;
    }
    try {
        p->idle.push_back(cd);
    } catch (const std::bad_alloc &) {
        icvh_close(cd);
        delete p;
        return __GCONV_NOMEM;
    }
    step->__data = p;
    const bool internal_from = pair->internal == internal_side::source;
    const bool internal_to = pair->internal == internal_side::target;
    step->__min_needed_from = static_cast<int>(internal_from ? ucs4_width : pair->min_from);
    step->__max_needed_from = static_cast<int>(internal_from ? ucs4_width : pair->max_from);
    step->__min_needed_to = static_cast<int>(internal_to ? ucs4_width : pair->min_to);
    step->__max_needed_to = static_cast<int>(internal_to ? ucs4_width : pair->max_to);
    step->__stateful = 0;
    return __GCONV_OK;
}

ICV_GCONV_API void gconv_end(__gconv_step *step)
{
    auto *p = static_cast<pool *>(step->__data);
    if (p == nullptr)
        return;
    for (icvh_t cd : p->idle)
        icvh_close(cd);
    delete p;
    step->__data = nullptr;
}

// Incomplete input is left in the input (__GCONV_INCOMPLETE_INPUT) whatever `consume_incomplete`
// asks: iconv(3) never asks for it, and only the multibyte functions of a locale's own charset do.
ICV_GCONV_API int gconv(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
                        const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
                        int do_flush, int consume_incomplete)
{
    pool &p = *static_cast<pool *>(step->__data);
    if (do_flush)
        return flush(p, step, data, irreversible, do_flush, consume_incomplete);

    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    __gconv_fct next = last || outbufstart != nullptr ? nullptr : next_function(p, step + 1);
    if (!last && outbufstart == nullptr && next == nullptr)
        return __GCONV_ILLEGAL_INPUT;
    // Without a count to add to, errors are neither ignored nor transliterated (glibc's own rule).
    const error_mode mode{(data->__flags & __GCONV_IGNORE_ERRORS) != 0 && irreversible != nullptr,
                          (data->__flags & __GCONV_TRANSLIT) != 0 && irreversible != nullptr};
    const cursor c{borrow(p, module_flags(mode)), *p.pair};
    const bool begun = (data->__statep->__count & text_begun) != 0;
    if (begun)
        restart(c.cd, c.pair, true);
    const unsigned char *const call_start = *inptrp;

    unsigned char *outbuf = outbufstart != nullptr ? *outbufstart : data->__outbuf;
    unsigned char *const outend = data->__outbufend;
    size_t lost = 0;  // characters converted irreversibly, for *irreversible
    int status;
    for (;;) {
        const unsigned char *const instart = *inptrp;
        unsigned char *const outstart = outbuf;
        const bool begun_here = begun || instart != call_start;
        converted r = convert_step(c, inptrp, inend, &outbuf, outend, mode, begun_here);
        if (outbufstart != nullptr) {
            *outbufstart = outbuf;
            lost += r.irreversible;
            status = r.status;
            break;
        }
        ++data->__invocation_counter;
        if (last) {
            data->__outbuf = outbuf;
            lost += r.irreversible;
            status = r.status;
            break;
        }
        if (outbuf > outstart) {
            const unsigned char *taken = outstart;
            const int s = next(step + 1, data + 1, &taken, outbuf, nullptr, irreversible, 0, consume_incomplete);
            if (taken != outbuf) {
                // The next step stopped inside our output: take back the input behind the point it
                // reached by converting again, into exactly the room it used.
                *inptrp = instart;
                restart(c.cd, c.pair, begun_here);
                unsigned char *redo = outstart;
                r = convert_step(c, inptrp, inend, &redo, const_cast<unsigned char *>(taken), mode, begun_here);
                lost += r.irreversible;
                status = s;
                break;
            }
            if (s != __GCONV_EMPTY_INPUT && s != __GCONV_OK) {
                lost += r.irreversible;
                status = s;
                break;
            }
        }
        lost += r.irreversible;
        if (r.status != __GCONV_FULL_OUTPUT) {
            status = r.status;
            break;
        }
        outbuf = data->__outbuf;  // the next step emptied our buffer
    }
    if (*inptrp != call_start)
        data->__statep->__count |= text_begun;
    give_back(p, c.cd);
    if (irreversible != nullptr)
        *irreversible += lost;
    return status;
}
