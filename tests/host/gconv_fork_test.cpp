// fork() never leaves a child that hangs in iconv(3) through the adapter: while 4 threads open,
// convert with and close descriptors without pause, the test forks 100 children, and each child must
// open a descriptor, convert and close it within the bound, once where the adapter is the last step
// (UCS-2BE to GB2312) and once where a further module follows it (UCS-2BE to ICV-TEST-HEX, a fixture),
// so that the adapter looks up the next step's function. A hung child is killed at the bound and
// counted. Each case runs in a process of its own (glibc reads GCONV_PATH once): the adapter as built,
// and a test variant that holds each of its locks 1 ms longer, so that many forks catch a thread
// inside one.
//
// glibc itself holds a lock of its own (__gconv_lock) across iconv_open and iconv_close and does not
// reset it in a child: a child forked while another thread is in one of those waits for ever in its
// own iconv_open, whatever the modules do (glibc 2.36, its own converters alone). So the threads here,
// like any program that forks, keep forks out of their iconv_open and iconv_close, under a lock of
// the test (glibc runs those calls one at a time anyway); every other point of a conversion, and the
// adapter's whole gconv call, a fork may cut.
#include <gtest/gtest.h>
#include <iconv.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "forked_children.h"
#include "ucs2be.h"

namespace {

using namespace std::chrono_literals;

constexpr int converter_threads = 4;
constexpr int child_count = 100;
// Far above what a child takes (a few milliseconds): only a hung child reaches it.
constexpr auto child_bound = 20s;

// EURO SIGN, which GB2312 lacks ("?" under //TRANSLIT without a transliteration module beside the
// modules), and a hanzi.
const std::string euro_zhong = icv_test::ucs2be({0x20AC, 0x4E2D});

struct conversion {
    const char *to;
    const std::string expected;
};

const conversion conversions[] = {
    {"GB2312//TRANSLIT", "?\xD6\xD0"},    // the adapter is the last step
    {"ICV-TEST-HEX//TRANSLIT", "3FD6D0"},  // the fixture module follows it
};

// Keeps forks out of iconv_open and iconv_close (see above).
std::mutex open_close;

// Opens a descriptor, converts euro_zhong, closes it; true if that wrote the expected bytes.
bool convert_once(const conversion &c, bool forks_may_come)
{
    std::unique_lock lock(open_close, std::defer_lock);
    if (forks_may_come)
        lock.lock();
    const iconv_t cd = iconv_open(c.to, "UCS-2BE");
    if (forks_may_come)
        lock.unlock();
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char *in = const_cast<char *>(euro_zhong.data());
    size_t left = euro_zhong.size();
    char buf[32];
    char *out = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(cd, &in, &left, &out, &room);
    if (forks_may_come)
        lock.lock();
    iconv_close(cd);
    return r == 1 && left == 0 && std::string(buf, out) == c.expected;
}

// A child's exit status.
enum : int { child_converted = 10, child_failed = 11 };

[[noreturn]] void run_child()
{
    bool ok = true;
    for (const conversion &c : conversions)
        ok = convert_once(c, false) && ok;
    _exit(ok ? child_converted : child_failed);
}

struct adapter_case {
    const char *name;
    const char *gconv_path;
};

void PrintTo(const adapter_case &c, std::ostream *os) { *os << c.name; }

class forked_child : public ::testing::TestWithParam<adapter_case> {};

TEST_P(forked_child, opens_converts_and_exits_within_the_bound)
{
    // glibc reads GCONV_PATH at the first iconv_open of the process, the one below.
    ASSERT_EQ(setenv("GCONV_PATH", GetParam().gconv_path, 1), 0);
    ASSERT_EQ(setenv("ICVHOST_MODULE_DIR", ICV_MODULE_DIR, 1), 0);
    for (const conversion &c : conversions)
        ASSERT_TRUE(convert_once(c, false)) << c.to;

    std::atomic<bool> stop{false};
    std::atomic<int> thread_faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < converter_threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; !stop.load(std::memory_order_relaxed); ++i)
                if (!convert_once(conversions[i % std::size(conversions)], true))
                    thread_faults.fetch_add(1);
        });
    }

    const icv_test::child_outcomes o = icv_test::fork_bounded_children(child_count, child_bound, [](int) {
        // Forks fall anywhere in a call, but never in an iconv_open or iconv_close (see above).
        std::lock_guard lock(open_close);
        const pid_t pid = fork();
        if (pid == 0)
            run_child();
        if (pid < 0)
            ADD_FAILURE() << "fork failed";
        return pid;
    });
    stop = true;
    for (auto &th : threads)
        th.join();

    EXPECT_EQ(o.hung, 0) << "children hung";
    EXPECT_EQ(o.crashed, 0) << "children ended by a signal";
    EXPECT_EQ(o.exited_in_all() - o.with_status(child_converted), 0)
        << "children whose conversion failed or wrote something else";
    EXPECT_EQ(thread_faults.load(), 0);
}

const adapter_case cases[] = {
    {"built", ICV_GCONV_PATH},
    {"slowed", ICV_SLOW_GCONV_PATH},
};

INSTANTIATE_TEST_SUITE_P(adapter, forked_child, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
