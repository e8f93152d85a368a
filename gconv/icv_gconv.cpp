// A glibc gconv module that converts UCS-2BE to EUC-CN (GB2312) with the UCS-2BE%GB2312 conversion
// module, so that iconv(3) and iconv(1) use it when GCONV_PATH names the directory of this file and its
// gconv-modules file.
//
// glibc creates one step, with one __data, for every descriptor (and thread) that uses the conversion,
// and offers no hook per iconv_open. So __data holds a pool of module converters: each gconv call
// borrows one, sets its flags for the descriptor in hand, and resets it before giving it back; no state
// is carried from one call to the next.
#include <dlfcn.h>
#include <gconv.h>

#include <strings.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "icvhost.h"

#ifndef ICV_GCONV_SOURCE
#error "ICV_GCONV_SOURCE must be glibc's name of big-endian UCS-2 on this host"
#endif
#ifndef ICV_GCONV_FILE
#error "ICV_GCONV_FILE must be the name of this module's file, without .so"
#endif

#define ICV_GCONV_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char *gconv_target = "EUC-CN//";
constexpr size_t char_bytes = 2;        // a UCS-2BE character; the module counts input bytes
constexpr size_t max_output_bytes = 2;  // the most EUC-CN bytes one character becomes here

struct pool {
    std::mutex mutex;
    std::condition_variable returned;
    std::vector<icvh_t> idle;
    bool next_resolved = false;
    __gconv_fct next_fct = nullptr;
};

icvh_t open_converter()
{
    return icvh_open_dir("GB2312", "UCS-2BE", nullptr, 0);
}

// glibc only says that the conversion is not supported; this says, once per process, where the
// module was looked for and why it could not be used.
void report_no_module()
{
    static std::atomic_flag reported = ATOMIC_FLAG_INIT;
    if (!reported.test_and_set())
        std::fprintf(stderr, "%s.so: %s\n", ICV_GCONV_FILE, icvh_error());
}

// A converter with `flags`. When no further one can be opened, waits for one to come back: the pool
// always owns at least the one opened by gconv_init.
icvh_t borrow(pool &p, int flags)
{
    icvh_t cd = nullptr;
    {
        std::unique_lock lock(p.mutex);
        if (!p.idle.empty()) {
            cd = p.idle.back();
            p.idle.pop_back();
        }
    }
    if (cd == nullptr)
        cd = open_converter();
    if (cd == nullptr) {
        std::unique_lock lock(p.mutex);
        p.returned.wait(lock, [&] { return !p.idle.empty(); });
        cd = p.idle.back();
        p.idle.pop_back();
    }
    icvh_ctl(cd, ICVH_CTL_SET_FLAGS, &flags);
    return cd;
}

void give_back(pool &p, icvh_t cd)
{
    icvh_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    {
        std::lock_guard lock(p.mutex);
        try {
            p.idle.push_back(cd);
            cd = nullptr;
        } catch (const std::bad_alloc &) {
        }
    }
    if (cd != nullptr)
        icvh_close(cd);
    p.returned.notify_one();
}

// The conversion function of the step after ours. glibc stores the function of a loaded module
// mangled, so it is looked up again in that module's file, which glibc keeps loaded; the built-in
// steps have no file and their function is stored as it is.
__gconv_fct next_function(pool &p, const __gconv_step *next)
{
    std::lock_guard lock(p.mutex);
    if (!p.next_resolved) {
        if (next->__shlib_handle == nullptr) {
            p.next_fct = next->__fct;
        } else if (next->__modname != nullptr) {
            if (void *handle = dlopen(next->__modname, RTLD_LAZY | RTLD_NOLOAD)) {
                p.next_fct = reinterpret_cast<__gconv_fct>(dlsym(handle, "gconv"));
                dlclose(handle);
            }
        }
        p.next_resolved = true;
    }
    return p.next_fct;
}

struct converted {
    int status;           // __GCONV_EMPTY_INPUT, _FULL_OUTPUT, _ILLEGAL_INPUT or _INCOMPLETE_INPUT
    size_t irreversible;  // characters
};

// Converts [*in, inend) into [*out, outend), advancing both over what was converted. With `ignore`
// (glibc's error ignoring; the converter then discards characters EUC-CN lacks) an illegal character
// is skipped and counted too, and the conversion goes on; once the input is used up, the call still
// reports __GCONV_ILLEGAL_INPUT if anything was skipped or discarded, as glibc's own converters do.
converted convert(icvh_t cd, const unsigned char **in, const unsigned char *inend, unsigned char **out,
                  unsigned char *outend, bool ignore)
{
    converted result{__GCONV_EMPTY_INPUT, 0};
    bool skipped = false;
    for (;;) {
        const size_t inleft = static_cast<size_t>(inend - *in);
        if (inleft == 0) {
            result.status = skipped ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
            return result;
        }
        const size_t room = static_cast<size_t>(outend - *out);
        // Hand over no more input than surely fits, so that calls end in success: the count of non-
        // identical characters of a call that fails is lost and has to be found by converting again.
        size_t feed = inleft;
        if (const size_t fits = room / max_output_bytes * char_bytes; fits > 0 && fits < feed)
            feed = fits;

        const char *start = reinterpret_cast<const char *>(*in);
        const char *ip = start;
        size_t left = feed;
        char *op = reinterpret_cast<char *>(*out);
        size_t oleft = room;
        size_t r = icvh_iconv(cd, &ip, &left, &op, &oleft);
        const int err = errno;
        const bool ok = r != static_cast<size_t>(-1);
        if (!ok && ip != start) {
            // Converting just the part before the failure again writes the same bytes and succeeds.
            icvh_iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const char *again = start;
            size_t again_left = static_cast<size_t>(ip - start);
            char *again_out = reinterpret_cast<char *>(*out);
            size_t again_room = room;
            r = icvh_iconv(cd, &again, &again_left, &again_out, &again_room);
            if (r == static_cast<size_t>(-1))
                r = 0;
        } else if (!ok) {
            r = 0;
        }
        result.irreversible += r / char_bytes;
        if (ignore && r != 0)
            skipped = true;  // the module has discarded characters EUC-CN lacks
        *in = reinterpret_cast<const unsigned char *>(ip);
        *out = reinterpret_cast<unsigned char *>(op);
        if (ok)
            continue;  // all that was handed over is converted

        switch (err) {
        case E2BIG:
            result.status = __GCONV_FULL_OUTPUT;
            return result;
        case EILSEQ:
            if (ignore) {
                *in += inleft >= char_bytes ? char_bytes : inleft;
                ++result.irreversible;
                skipped = true;
                icvh_iconv(cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            result.status = __GCONV_ILLEGAL_INPUT;
            return result;
        default:  // EINVAL: an incomplete character at the end
            result.status = __GCONV_INCOMPLETE_INPUT;
            return result;
        }
    }
}

int flush(pool &p, __gconv_step *step, __gconv_step_data *data, size_t *irreversible, int do_flush,
          int consume_incomplete)
{
    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    std::memset(data->__statep, 0, sizeof *data->__statep);
    __gconv_fct next = last ? nullptr : next_function(p, step + 1);
    if (!last && next == nullptr)
        return __GCONV_ILLEGAL_INPUT;
    if (do_flush != 1)  // 2: only return to the initial state
        return last ? __GCONV_OK
                    : next(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, do_flush, consume_incomplete);

    // Write what a converter writes when it is reset (nothing for EUC-CN, but the module decides).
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
    if (strcasecmp(step->__from_name, ICV_GCONV_SOURCE) != 0 || strcasecmp(step->__to_name, gconv_target) != 0)
        return __GCONV_NOCONV;
    auto *p = new (std::nothrow) pool;
    if (p == nullptr)
        return __GCONV_NOMEM;
    icvh_t cd = open_converter();
    if (cd == nullptr) {
        report_no_module();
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
    step->__min_needed_from = char_bytes;
    step->__max_needed_from = char_bytes;
    step->__min_needed_to = 1;
    step->__max_needed_to = max_output_bytes;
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
    icvh_t cd = borrow(p, ignore ? ICVH_DROP_NON_ID : 0);

    unsigned char *outbuf = outbufstart != nullptr ? *outbufstart : data->__outbuf;
    unsigned char *const outend = data->__outbufend;
    size_t lost = 0;  // characters converted irreversibly, for *irreversible
    int status;
    for (;;) {
        const unsigned char *const instart = *inptrp;
        unsigned char *const outstart = outbuf;
        converted c = convert(cd, inptrp, inend, &outbuf, outend, ignore);
        if (outbufstart != nullptr) {
            *outbufstart = outbuf;
            lost += c.irreversible;
            status = c.status;
            break;
        }
        ++data->__invocation_counter;
        if (last) {
            data->__outbuf = outbuf;
            lost += c.irreversible;
            status = c.status;
            break;
        }
        if (outbuf > outstart) {
            const unsigned char *taken = outstart;
            const int r = next(step + 1, data + 1, &taken, outbuf, nullptr, irreversible, 0, consume_incomplete);
            if (taken != outbuf) {
                // The next step stopped inside our output: take back the input behind the point it
                // reached by converting again, into exactly the room it used.
                *inptrp = instart;
                icvh_iconv(cd, nullptr, nullptr, nullptr, nullptr);
                unsigned char *redo = outstart;
                c = convert(cd, inptrp, inend, &redo, const_cast<unsigned char *>(taken), ignore);
                lost += c.irreversible;
                status = r;
                break;
            }
            if (r != __GCONV_EMPTY_INPUT && r != __GCONV_OK) {
                lost += c.irreversible;
                status = r;
                break;
            }
        }
        lost += c.irreversible;
        if (c.status != __GCONV_FULL_OUTPUT) {
            status = c.status;
            break;
        }
        outbuf = data->__outbuf;  // the next step emptied our buffer
    }
    give_back(p, cd);
    if (irreversible != nullptr)
        *irreversible += lost;
    return status;
}
