// Runs a program for a test: arguments, extra environment, standard input from a file; collects its
// exit status and everything it wrote.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ucs2be.h"
#include "utf8.h"

// The child's output goes to files in a temporary directory rather than through pipes, so a
// program that writes a lot can't block on a full pipe. run builds the environment and argument
// arrays, spawns the program, waits for it to end, then reads both files back into a result before
// the directory is removed. Trouble in the helpers themselves is thrown as std::runtime_error,
// while a program that fails is reported through the result's status.
extern char **environ;

namespace test {

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream data;  // in one piece: a character at a time is slow under valgrind
    data << in.rdbuf();
    // On an rvalue stream, C++20's str() hands over the buffer instead of copying it.
    return std::move(data).str();
}

inline void write_file(const std::filesystem::path &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A directory of its own for one test, removed afterwards.
class temp_dir {
public:
    temp_dir()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and holds the real name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "icvhost-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // A copy would remove the same directory a second time, perhaps while the other object still
    // uses it.
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    ~temp_dir()
    {
        // With an error_code, remove_all reports failure there instead of throwing a filesystem
        // error out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct result {
    // An exit code of 3 gives 3, and death by SIGKILL (9) gives 137, the same as a plain exit with
    // 137.
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs `argv` with the environment changed by `env` ("NAME=value" sets, "NAME" removes) and the file
// `stdin_path` as standard input (empty: /dev/null).
inline result run(const std::vector<std::string> &argv, const std::string &stdin_path = "",
                  const std::vector<std::string> &env = {})
{
    temp_dir io;
    const std::string in_path = stdin_path.empty() ? "/dev/null" : stdin_path;
    const std::string out_path = (io / "stdout").string(), err_path = (io / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // With env {"A=1", "B"} and inherited A=0, B=2, C=3, the child gets A=1 and C=3.
    std::vector<std::string> environment;
    for (const std::string &e : env)
        if (e.find('=') != std::string::npos)
            environment.push_back(e);
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool changed = std::any_of(env.begin(), env.end(), [&](const std::string &x) {
            return x.substr(0, x.find('=')) == name;
        });
        if (!changed)
            environment.push_back(entry);
    }
    // These point into the strings of environment and argv_copy, so neither vector may change
    // before the spawn.
    std::vector<char *> envp, args;
    for (auto &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto &a : argv_copy)
        args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid;
    // posix_spawn does not search PATH, so argv[0] must be a usable path; it returns the error
    // number directly.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot run " + argv[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

using icv_test::ucs2be;

using icv_test::utf8;  // support/utf8.h

}  // namespace test
