// A glibc gconv module that converts with the conversion modules, so that iconv(3) and iconv(1) use them
// when GCONV_PATH names the directory of this file and its gconv-modules file. One file serves every
// pair that gconv-modules names (UCS-2BE <-> GB2312, UTF-8 <-> GB2312): glibc gives gconv_init the
// step's codeset names, and the step's __data says which pair it converts.
//
// glibc creates one step, with one __data, for every descriptor (and thread) that uses the conversion,
// and offers no hook per iconv_open. So __data holds a pool of module converters: each gconv call
// borrows one, sets its flags for the descriptor in hand, and resets it before giving it back. The only
// state a module converter carries from one character to the next with the flags used here is whether
// the text has begun (a UTF-8 byte-order mark is dropped only at its start); the descriptor keeps that
// in its own state, and a borrowed converter is brought into it.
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

// A pair of codesets under glibc's names and the modules' names, with the bytes one character takes.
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
};

// One entry per shipped binding, from the bindings' list in the top-level CMakeLists.txt.
constexpr pair_info pairs[] = {
#define ICV_GCONV_PAIR(gconv_from, gconv_to, from, to, min_from, max_from, min_to, max_to, inside) \
    {gconv_from, gconv_to, from, to, min_from, max_from, min_to, max_to, inside, sizeof(inside) - 1},
#include "icv_gconv_pairs.inc"
#undef ICV_GCONV_PAIR
};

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

// glibc only says that the conversion is not supported; this says, once per process and pair, where
// the module was looked for and why it could not be used.
void report_no_module(const pair_info &pair)
{
    static std::atomic_flag reported[std::size(pairs)] = {};
    if (!reported[&pair - pairs].test_and_set())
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

struct converted {
    int status;           // __GCONV_EMPTY_INPUT, _FULL_OUTPUT, _ILLEGAL_INPUT or _INCOMPLETE_INPUT
    size_t irreversible;  // characters
};

// Converts [*in, inend) into [*out, outend), advancing both over what was converted; the text has
// begun before *in when `begun`. With `ignore` (glibc's error ignoring; the converter then discards
// characters the target lacks) an illegal sequence is skipped and counted too, and the conversion goes
// on; once the input is used up, the call still reports __GCONV_ILLEGAL_INPUT if anything was skipped
// or discarded, as glibc's own converters do.
converted convert(const cursor &c, const unsigned char **in, const unsigned char *inend, unsigned char **out,
                  unsigned char *outend, bool ignore, bool begun)
{
    const pair_info &pair = c.pair;
    const unsigned char *const begin = *in;
    converted result{__GCONV_EMPTY_INPUT, 0};
    bool skipped = false;
    bool whole = false;  // hand over all the input, however little room there is
    for (;;) {
        const size_t inleft = static_cast<size_t>(inend - *in);
        if (inleft == 0) {
            result.status = skipped ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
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
        if (ignore && p.non_id != 0)
            skipped = true;  // the module has discarded characters the target lacks
        *in = p.in;
        *out = p.out;
        if (p.err == 0)
            continue;  // all that was handed over is converted

        switch (p.err) {
        case E2BIG:
            result.status = __GCONV_FULL_OUTPUT;
            return result;
        case EILSEQ:
            if (ignore) {
                // Drop the illegal sequence as the module drops it: convert with ICVH_DROP_ILLEGAL the
                // shortest piece from it on that the module makes progress in (it may need the byte
                // after the sequence to see where the sequence ends).
                int flags = ICVH_DROP_NON_ID | ICVH_DROP_ILLEGAL;
                icvh_ctl(c.cd, ICVH_CTL_SET_FLAGS, &flags);
                const bool begun_there = begun || *in != begin;
                const unsigned char *const at = *in;
                unsigned char *const at_out = *out;
                piece d{at, at_out, 0, EINVAL};
                for (size_t k = 1; k <= static_cast<size_t>(inend - at) && d.in == at && d.err == EINVAL; ++k)
                    d = call(c, begun_there, at, k, at_out, outend);
                result.irreversible += count_non_identical(c, begun_there, at, d.in, d.non_id);
                flags = ICVH_DROP_NON_ID;
                icvh_ctl(c.cd, ICVH_CTL_SET_FLAGS, &flags);
                if (d.in == at) {  // no room even for what follows it
                    result.status = d.err == E2BIG ? __GCONV_FULL_OUTPUT : __GCONV_ILLEGAL_INPUT;
                    return result;
                }
                ++result.irreversible;
                skipped = true;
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
    step->__min_needed_from = static_cast<int>(pair->min_from);
    step->__max_needed_from = static_cast<int>(pair->max_from);
    step->__min_needed_to = static_cast<int>(pair->min_to);
    step->__max_needed_to = static_cast<int>(pair->max_to);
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
    // Without a count to add to, errors cannot be ignored (glibc's own rule).
    const bool ignore = (data->__flags & __GCONV_IGNORE_ERRORS) != 0 && irreversible != nullptr;
    const cursor c{borrow(p, ignore ? ICVH_DROP_NON_ID : 0), *p.pair};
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
        converted r = convert(c, inptrp, inend, &outbuf, outend, ignore, begun_here);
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
                r = convert(c, inptrp, inend, &redo, const_cast<unsigned char *>(taken), ignore, begun_here);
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
