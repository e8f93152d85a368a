// gbconv streams: converting a large input generated on the fly and piped in takes no more memory
// than converting a small one, and the output is exactly the conversion of every piece of the input;
// the buffers, whatever size they are given, take a small multiple of the input buffer's size.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

extern char **environ;

namespace {

const std::string gbconv = GBCONV_PATH;
const std::string module_dir = ICV_MODULE_DIR;

struct streamed {
    int status = -1;
    long max_rss_kb = 0;
    unsigned long long out_bytes = 0;
    bool output_matches = true;
};

// Pipes `repeat` copies of `piece` through gbconv (with the options `extra`) and checks that its
// output is as many copies of `expected`, read while it is written.
streamed stream(const std::string &piece, const std::string &expected, unsigned long long repeat,
                const std::vector<std::string> &extra = {})
{
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> argv = {gbconv, "-M", module_dir, "-f", "UCS-2BE", "-t", "GB2312"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot run gbconv");
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);

    std::thread generator([&] {
        signal(SIGPIPE, SIG_IGN);
        for (unsigned long long i = 0; i < repeat; ++i) {
            const char *p = piece.data();
            size_t n = piece.size();
            while (n > 0) {
                const ssize_t w = write(to_child[1], p, n);
                if (w <= 0) {
                    close(to_child[1]);
                    return;
                }
                p += w;
                n -= static_cast<size_t>(w);
            }
        }
        close(to_child[1]);
    });

    streamed s;
    std::vector<char> buf(1 << 16);
    size_t pos = 0;  // position in `expected` of the next output byte
    for (;;) {
        const ssize_t n = read(from_child[0], buf.data(), buf.size());
        if (n <= 0)
            break;
        s.out_bytes += static_cast<unsigned long long>(n);
        for (ssize_t i = 0; i < n;) {
            const size_t chunk = std::min(expected.size() - pos, static_cast<size_t>(n - i));
            if (std::memcmp(buf.data() + i, expected.data() + pos, chunk) != 0)
                s.output_matches = false;
            i += static_cast<ssize_t>(chunk);
            pos = (pos + chunk) % expected.size();
        }
    }
    close(from_child[0]);
    generator.join();
    int wstatus = 0;
    rusage usage{};
    wait4(pid, &wstatus, 0, &usage);
    s.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    s.max_rss_kb = usage.ru_maxrss;
    return s;
}

TEST(CliMemory, DoesNotGrowWithTheInput)
{
    // A piece of odd length in characters, so that characters straddle the pipe's and the reader's
    // buffer boundaries, with text GB2312 has and lacks.
    std::string piece = test::read_file(ICV_SAMPLE);
    piece += test::ucs2be({0x20AC, 0xFEFF, 0x4E2D, 0x41});
    test::temp_dir dir;
    test::write_file(dir / "piece", piece);
    const test::result once = test::run({gbconv, "-M", module_dir, "-f", "UCS-2BE", "-t", "GB2312", "--subst-non-id",
                                         (dir / "piece").string()});
    ASSERT_EQ(once.status, 0) << once.err;

    const unsigned long long big_bytes = ICV_MEMORY_TEST_BYTES;
    const streamed small = stream(piece, once.out, (1ull << 20) / piece.size(), {"--subst-non-id"});
    const streamed big = stream(piece, once.out, big_bytes / piece.size(), {"--subst-non-id"});
    SCOPED_TRACE("max RSS " + std::to_string(small.max_rss_kb) + " kB for 1 MiB, " +
                 std::to_string(big.max_rss_kb) + " kB for " + std::to_string(big_bytes >> 20) + " MiB");
    for (const streamed *s : {&small, &big}) {
        EXPECT_EQ(s->status, 0);
        EXPECT_TRUE(s->output_matches);
    }
    EXPECT_EQ(big.out_bytes, once.out.size() * (big_bytes / piece.size()));
    EXPECT_LE(big.max_rss_kb, small.max_rss_kb + 4096);
}

TEST(CliMemory, BuffersStayASmallMultipleOfTheInputBuffer)
{
    // Characters that become hex text: the output is six times the input, which once made the output
    // buffer eight times the input buffer (and the counter's of -v sixteen times).
    const std::string piece = test::ucs2be({0x20AC, 0x4E2D, 0x41});
    const std::string expected = "NI--20NI--AC\xD6\xD0" "A";
    constexpr size_t big_buffer = 8u << 20;
    const unsigned long long repeat = (4ull << 20) / piece.size();
    const streamed small = stream(piece, expected, repeat, {"-v", "--hex-non-id"});
    const streamed big =
        stream(piece, expected, repeat, {"-v", "--hex-non-id", "--buffer-size=" + std::to_string(big_buffer)});
    SCOPED_TRACE("max RSS " + std::to_string(small.max_rss_kb) + " kB with the default buffers, " +
                 std::to_string(big.max_rss_kb) + " kB with " + std::to_string(big_buffer >> 20) + " MiB");
    for (const streamed *s : {&small, &big}) {
        EXPECT_EQ(s->status, 0);
        EXPECT_TRUE(s->output_matches);
    }
    // Input, output and the counter's buffer, each about the input buffer's size.
    EXPECT_LE(big.max_rss_kb, small.max_rss_kb + 3 * static_cast<long>(big_buffer >> 10) + 4096);
}

}  // namespace
