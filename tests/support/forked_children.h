// Children forked while other threads of the test are busy, each bounded in time: a child that does not
// end within the bound is killed and counted as hung, so that a test of fork safety fails instead of
// hanging.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <vector>

namespace icv_test {

inline void pause_for(std::chrono::microseconds d)
{
    const timespec ts{static_cast<time_t>(d.count() / 1'000'000), static_cast<long>(d.count() % 1'000'000 * 1000)};
    nanosleep(&ts, nullptr);
}

struct child_outcomes {
    std::map<int, int> exited;  // exit status -> number of children
    int crashed = 0;            // ended by a signal
    int hung = 0;               // killed at the bound
    int with_status(int status) const
    {
        const auto it = exited.find(status);
        return it == exited.end() ? 0 : it->second;
    }
    int exited_in_all() const
    {
        int n = 0;
        for (const auto &[status, children] : exited)
            n += children;
        return n;
    }
};

// Forks `count` children one after another through `fork_one(i)`, which forks, runs the child (which
// must end with _exit) and returns the child's pid to the parent, or -1 when fork failed; the forks are
// a short pause apart that varies, so that they fall anywhere in what the other threads are doing.
// A failed fork ends the forking. Returns once every child has ended or been killed at `bound`.
template <class ForkOne>
child_outcomes fork_bounded_children(int count, std::chrono::steady_clock::duration bound, ForkOne fork_one)
{
    using clock_type = std::chrono::steady_clock;
    struct running_child {
        pid_t pid;
        clock_type::time_point deadline;
    };
    child_outcomes o;
    std::vector<running_child> running;
    // Collects the children that have ended; kills and counts those past their deadline.
    const auto reap = [&] {
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            if (waitpid(it->pid, &status, WNOHANG) == it->pid) {
                if (WIFEXITED(status))
                    ++o.exited[WEXITSTATUS(status)];
                else
                    ++o.crashed;
            } else if (clock_type::now() >= it->deadline) {
                kill(it->pid, SIGKILL);
                waitpid(it->pid, &status, 0);
                ++o.hung;
            } else {
                ++it;
                continue;
            }
            it = running.erase(it);
        }
    };
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork_one(i);
        if (pid < 0)
            break;
        running.push_back({pid, clock_type::now() + bound});
        reap();
        pause_for(std::chrono::microseconds(100 + 37 * (i % 11)));
    }
    while (!running.empty()) {
        pause_for(std::chrono::milliseconds(1));
        reap();
    }
    return o;
}

}  // namespace icv_test
