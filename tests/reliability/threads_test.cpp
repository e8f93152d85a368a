// Converters in many threads at once: 16 threads, released together by a barrier at the start of every
// round, each open, convert in pieces and close converters of their own with several flag words and
// run one-shot conversions. Every output must equal the one computed beforehand in a single thread.
// Run under ThreadSanitizer by the tsan preset, where any shared mutable state shows up as a race.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "loaded_module.h"
#include "piecewise.h"

namespace {

constexpr int thread_count = 16;
constexpr int rounds = 20;

constexpr int flag_words[] = {
    0,                                                        // stops at every illegal code unit
    ICVF_SUBST_ILLEGAL | ICVF_TRANSLIT,                       // illegal -> "?", non-identical -> transliteration
    ICVF_HEX_ILLEGAL | ICVF_UNHEX_ILLEGAL | ICVF_HEX_NON_ID | ICVF_UNHEX_NON_ID,  // hex both ways
    ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID,                     // both discarded
    ICVF_DROP_NUL | ICVF_UNHEX_ILLEGAL | ICVF_DROP_NON_ID | ICVF_UNHEX_NON_ID | ICVF_TRANSLIT,
    // non-identical dropped, hex restoration, translit bit shadowed
};

const reliability::piece_plan plans[] = {
    {{4096}, {8192}},                    // one call
    {{7, 2, 13, 1, 64}, {3, 1, 12, 40}},  // odd cuts, rooms smaller than a hex text
    {{6, 6, 5}, {5, 2, 24}},              // cuts inside hex sequences
};

struct expected_output {
    int flags;
    std::vector<std::string> pieces;  // per plan
};

TEST(threads, sixteen_threads_convert_as_one_thread_does)
{
    const loaded_module m(ICV_RELIABILITY_MODULE);
    const std::string text = reliability::mixed_text(12);

    std::vector<expected_output> expected;
    for (int flags : flag_words) {
        expected_output e{flags, {}};
        for (const auto &plan : plans) {
            void *cd = m.open_attr(flags, nullptr);
            ASSERT_NE(cd, ICV_OPEN_FAILED);
            e.pieces.push_back(reliability::convert_in_pieces(m, cd, text, plan));
            m.close(cd);
        }
        expected.push_back(e);
    }
    std::vector<std::string> one_shot_expected;
    std::vector<char> buf(text.size() * 6);
    for (int flag : {0, 1, 2, 3}) {
        size_t src_left = text.size();
        size_t dst_left = buf.size();
        const size_t r = m.iconvstr(text.data(), &src_left, buf.data(), &dst_left, flag);
        one_shot_expected.push_back(std::to_string(r) + ":" + std::to_string(src_left) + ":" +
                                    std::string(buf.data(), buf.size() - dst_left));
    }

    std::barrier start(thread_count);
    std::vector<std::vector<std::string>> faults(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            std::vector<char> own(text.size() * 6);
            for (int round = 0; round < rounds; ++round) {
                start.arrive_and_wait();
                const size_t p = static_cast<size_t>(t + round) % std::size(plans);
                for (const expected_output &e : expected) {
                    void *cd = m.open_attr(e.flags, nullptr);
                    if (cd == ICV_OPEN_FAILED) {
                        faults[t].push_back("open failed");
                        continue;
                    }
                    int flags_back = 0;
                    if (m.iconvctl(cd, ICVCTL_GET_FLAGS, &flags_back) != 0 || flags_back != e.flags)
                        faults[t].push_back("flags read back wrong");
                    if (reliability::convert_in_pieces(m, cd, text, plans[p]) != e.pieces[p])
                        faults[t].push_back("flags " + std::to_string(e.flags) + ", plan " +
                                            std::to_string(p) + ": output differs");
                    m.close(cd);
                }
                const int flag = (t + round) % 4;
                size_t src_left = text.size();
                size_t dst_left = own.size();
                const size_t r = m.iconvstr(text.data(), &src_left, own.data(), &dst_left, flag);
                const std::string got = std::to_string(r) + ":" + std::to_string(src_left) + ":" +
                                        std::string(own.data(), own.size() - dst_left);
                if (got != one_shot_expected[static_cast<size_t>(flag)])
                    faults[t].push_back("one-shot flag " + std::to_string(flag) + ": output differs");
            }
        });
    }
    for (auto &th : threads)
        th.join();

    for (int t = 0; t < thread_count; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_TRUE(faults[t].empty()) << faults[t].size() << " faults, first: " << faults[t].front();
    }
}

}  // namespace
