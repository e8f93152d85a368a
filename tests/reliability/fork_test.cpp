// fork() never leaves a child that hangs: while 4 threads open, convert and close converters without
// pause, the test forks 100 children, and each child must open a converter, convert and exit within the
// bound. The module's look for the transliteration module is slowed and repeated every 2 ms while the
// module is missing, so that many forks catch a thread in the middle of one. Each case runs in a process
// of its own, with the transliteration module present, missing, or appearing half way through the forks,
// through the module itself and through the host library. A hung child is killed at the bound and
// counted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "forked_children.h"
#include "fresh_module.h"

namespace {

using namespace reliability;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int opener_threads = 4;
constexpr int child_count = 100;
// Far above what a child takes (well under a second, under valgrind too): only a hung child reaches it.
constexpr auto child_bound = 20s;

// A child's exit status: what its converter wrote.
enum : int { child_transliterated = 10, child_not_transliterated = 11, child_failed = 12 };

[[noreturn]] void run_child(const converter_source &source)
{
    const std::string out = source.convert_once();
    _exit(out == with_translit      ? child_transliterated
          : out == without_translit ? child_not_transliterated
                                    : child_failed);
}

struct fork_case {
    opened_via via;
    translit_file translit;
};

void PrintTo(const fork_case &c, std::ostream *os) { *os << name_of(c.via) << ", " << name_of(c.translit); }

class forked_child : public ::testing::TestWithParam<fork_case> {};

TEST_P(forked_child, opens_converts_and_exits_within_the_bound)
{
    const fork_case c = GetParam();
    const fresh_module_dir dir(c.translit);
    const converter_source source(dir, c.via);

    std::atomic<bool> stop{false};
    std::atomic<int> thread_faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < opener_threads; ++t) {
        threads.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                const std::string out = source.convert_once();
                if (out != with_translit && out != without_translit)
                    thread_faults.fetch_add(1);
            }
        });
    }

    // The forks fall anywhere in a look.
    const icv_test::child_outcomes o = icv_test::fork_bounded_children(child_count, child_bound, [&](int i) {
        if (c.translit == translit_file::appearing && i == child_count / 2)
            dir.place_translit();
        const pid_t pid = fork();
        if (pid == 0)
            run_child(source);
        if (pid < 0)
            ADD_FAILURE() << "fork failed";
        return pid;
    });
    stop = true;
    for (auto &th : threads)
        th.join();

    EXPECT_EQ(o.hung, 0) << "children hung";
    EXPECT_EQ(o.crashed, 0) << "children ended by a signal";
    const int transliterated = o.with_status(child_transliterated);
    const int not_transliterated = o.with_status(child_not_transliterated);
    EXPECT_EQ(o.exited_in_all() - transliterated - not_transliterated, 0)
        << "children whose converter failed or wrote something else";
    EXPECT_EQ(thread_faults.load(), 0);
    if (c.translit == translit_file::present) {
        EXPECT_EQ(not_transliterated, 0);
    }
    if (c.translit == translit_file::missing) {
        EXPECT_EQ(transliterated, 0);
    }
    if (c.translit == translit_file::appearing) {
        // The parent finds the module that appeared within a few looks.
        const auto give_up = clock_type::now() + 5s;
        std::string out;
        while ((out = source.convert_once()) != with_translit && clock_type::now() < give_up)
            icv_test::pause_for(1ms);
        EXPECT_EQ(out, with_translit);
    }
}

const fork_case cases[] = {
    {opened_via::module, translit_file::present}, {opened_via::module, translit_file::missing},
    {opened_via::module, translit_file::appearing}, {opened_via::host, translit_file::present},
    {opened_via::host, translit_file::missing}, {opened_via::host, translit_file::appearing},
};

std::string case_name(const ::testing::TestParamInfo<fork_case> &info)
{
    return std::string(name_of(info.param.via)) + "_translit_" + name_of(info.param.translit);
}

INSTANTIATE_TEST_SUITE_P(via, forked_child, ::testing::ValuesIn(cases), case_name);

}  // namespace
