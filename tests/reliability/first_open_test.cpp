// The first open of a process, from many threads at once: 16 threads, released together by a barrier,
// open converters of a module that has loaded nothing yet, with the transliteration module present,
// through the module itself and through the host library (each case runs in a process of its own, so
// the host library too starts with nothing loaded). The module's look for the transliteration module
// is slowed, so that the threads are in it together. Every converter must transliterate. Run under
// ThreadSanitizer by the tsan preset, where a race on the first load shows up.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "fresh_module.h"

namespace {

using namespace reliability;

constexpr int thread_count = 16;
constexpr int opens_per_thread = 4;

class first_open : public ::testing::TestWithParam<opened_via> {};

TEST_P(first_open, every_thread_gets_the_transliteration_module)
{
    const fresh_module_dir dir(translit_file::present);
    const converter_source source(dir, GetParam());
    unsetenv("ICVHOST_MODULE_DIR");

    std::barrier start(thread_count);
    std::vector<std::vector<std::string>> got(thread_count);
    std::vector<std::string> default_dirs(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // The host library's own one-time state: where it looks by default.
            default_dirs[t] = icvh_default_module_dir();
            for (int i = 0; i < opens_per_thread; ++i)
                got[t].push_back(source.convert_once());
        });
    }
    for (auto &th : threads)
        th.join();

    for (int t = 0; t < thread_count; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(default_dirs[t], default_dirs[0]);
        for (const std::string &out : got[t])
            EXPECT_EQ(out, with_translit);
    }
}

INSTANTIATE_TEST_SUITE_P(via, first_open, ::testing::Values(opened_via::module, opened_via::host),
                         [](const auto &info) { return std::string(name_of(info.param)); });

}  // namespace
