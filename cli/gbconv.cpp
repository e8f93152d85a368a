// gbconv: converts text between codesets with the conversion modules, in the manner of iconv(1).
// Input is read and converted in fixed-size buffers, so memory use does not depend on the input's size;
// bytes of a character cut by a buffer boundary are carried into the next read.
#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "icvhost.h"
#include "translit_path.h"

#ifndef GBCONV_VERSION
#define GBCONV_VERSION "unknown"
#endif

namespace {

constexpr const char *program = "gbconv";
constexpr size_t default_buffer_size = 64 * 1024;
// The most --buffer-size accepts, and the most the output buffer grows to for one character. Peak
// memory is about twice the input buffer (three times with -v), so this bounds it whatever the options.
constexpr size_t max_buffer_size = 64 * 1024 * 1024;
constexpr size_t output_slack = 256;  // the default output buffer is the input buffer's size plus this
constexpr size_t max_shown = 64;      // characters of a name from the command line that a message quotes

void message(const char *format, ...) __attribute__((format(printf, 1, 2)));
void message(const char *format, ...)
{
    std::fprintf(stderr, "%s: ", program);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// Text from the command line as a message quotes it: at most max_shown characters of it.
std::string shown(std::string_view text)
{
    return text.size() <= max_shown ? std::string(text) : std::string(text.substr(0, max_shown)) + "...";
}

void usage(FILE *to)
{
    const char *env = std::getenv("ICVHOST_MODULE_DIR");
    const bool from_env = env != nullptr && *env != '\0';
    std::fprintf(to,
                 "Usage: %s -f FROM -t TO [OPTION...] [FILE...]\n"
                 "   or: %s -l [-M DIR]\n"
                 "Converts the FILEs (standard input when none is given, or for \"-\") from codeset FROM\n"
                 "to codeset TO and writes the result to standard output.\n"
                 "\n"
                 "  -f, --from-code=NAME    codeset of the input\n"
                 "  -t, --to-code=NAME      codeset of the output; may end in //TRANSLIT, //IGNORE and\n"
                 "                          the other flag names of the options below\n"
                 "  -o, --output=FILE       write to FILE instead (see \"Output file\" below)\n"
                 "  -l, --list              list the modules of the module directory (FROM -> TO)\n"
                 "  -c                      omit characters that cannot be converted (= //IGNORE)\n"
                 "  -M, --module-dir=DIR    look for modules in DIR\n"
                 "  -v, --verbose           report the input bytes of characters converted non-identically\n"
                 "\n"
                 "What becomes of an illegal input character (default: the conversion stops):\n"
                 "      --discard-illegal   omit it                       (//DISCARD-ILLEGAL)\n"
                 "      --subst-illegal     write the replacement \"?\"     (//SUBST-ILLEGAL)\n"
                 "      --hex-illegal       write IL-- and its bytes in hex (//HEX-ILLEGAL)\n"
                 "What becomes of a character the target lacks (default: \"?\"):\n"
                 "      --discard-non-id    omit it                       (//DISCARD-NON-ID)\n"
                 "      --hex-non-id        write NI-- and its bytes in hex (//HEX-NON-ID)\n"
                 "      --translit          its transliteration, if any   (//TRANSLIT); without the\n"
                 "                          transliteration module a warning names the file looked for\n"
                 "Hex text in the input:\n"
                 "      --unhex-illegal     turn IL--XX back into the byte XX (//UNHEX-ILLEGAL)\n"
                 "      --unhex-non-id      turn NI--XX back into the byte XX (//UNHEX-NON-ID)\n"
                 "\n"
                 "      --buffer-size=IN[,OUT]  read IN bytes at a time and start with an output buffer\n"
                 "                          of OUT bytes (for testing; default %zu and %zu more;\n"
                 "                          at most %zu each)\n"
                 "      --help              show this help\n"
                 "      --version           show the version\n"
                 "\n"
                 "Codeset names are 1 to 64 letters, digits, \"-\", \"_\", \".\" and \":\", without \"..\",\n"
                 "in any case. Aliases: UCS-2BE: UCS2BE, UNICODEBIG\n"
                 "                      GB2312: EUC-CN, EUCCN, GB_2312-80, CSGB2312, CN-GB\n"
                 "                      UTF-8: UTF8\n"
                 "\n"
                 "The module for FROM and TO is the file FROM%%TO.so in the module directory: the DIR of\n"
                 "-M, else the directory in the environment variable ICVHOST_MODULE_DIR, else the one\n"
                 "installed with %s. Without -M that is now %s\n"
                 "  %s\n"
                 "\n"
                 "Output file: with -o FILE, a regular file (or the file a symbolic link leads to) is\n"
                 "replaced only when the whole conversion succeeds: the output goes to a temporary file\n"
                 "beside it that keeps its permissions (and owner and group where allowed) and is renamed\n"
                 "over it at the end, so a failed run leaves FILE as it was, even when FILE is the input.\n"
                 "The new FILE is a new inode: other hard links to the old one keep the old content. A\n"
                 "device, FIFO or socket is opened and written directly.\n"
                 "\n"
                 "Exit status: 0 on success, 1 when input could not be converted, an option was wrong or\n"
                 "another error occurred.\n",
                 program, program, default_buffer_size, output_slack, max_buffer_size, program,
                 from_env ? "the one ICVHOST_MODULE_DIR names:" : "the installed one:", icvh_default_module_dir());
}

// ---- Output ----
//
// Standard output; a device, FIFO or socket, opened and written directly as iconv(1) does; or, for a
// regular file or a file that does not exist yet (also at the end of symbolic links), a temporary
// file beside it that replaces it only when the whole conversion succeeded.

// The temporary file, removed if a signal ends the program.
char temp_path_for_signal[PATH_MAX];

extern "C" void remove_temp_and_die(int sig)
{
    if (temp_path_for_signal[0] != '\0')
        unlink(temp_path_for_signal);
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string dir_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

class output {
public:
    // Standard output.
    output() : fd_(STDOUT_FILENO) {}
    ~output() { discard(); }

    // Opens what `file` names for writing; false (reported) on failure.
    bool open_for(const std::string &file)
    {
        struct stat sb;
        if (stat(file.c_str(), &sb) == 0) {
            if (S_ISDIR(sb.st_mode))
                return fail("cannot write output file", file, EISDIR);
            if (!S_ISREG(sb.st_mode))
                return open_directly(file);
            char real[PATH_MAX];
            if (realpath(file.c_str(), real) == nullptr)
                return fail("cannot open output file", file, errno);
            return open_temp(file, real, &sb);
        }
        if (errno != ENOENT)
            return fail("cannot open output file", file, errno);
        std::string target;
        return missing_target(file, target) && open_temp(file, target, nullptr);
    }

    bool write(const char *data, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd_, data, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                message("cannot write output: %s", std::strerror(errno));
                return false;
            }
            data += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    // Puts the output in place; false (and a replaced file untouched) if that fails.
    bool commit()
    {
        if (temp_.empty()) {
            if (!direct_)
                return true;
            direct_ = false;
            const bool closed = close(fd_) == 0;
            fd_ = -1;
            return closed || fail("cannot write output file", target_, errno);
        }
        // The data reaches the disk before the name does, so a crash leaves the old file or the new one.
        const bool written = fsync(fd_) == 0 && close(fd_) == 0;
        const int err = errno;
        fd_ = -1;
        if (!written || rename(temp_.c_str(), target_.c_str()) != 0) {
            fail("cannot write output file", shown_, written ? errno : err);
            discard();
            return false;
        }
        forget_temp();
        return true;
    }

    void discard()
    {
        if (direct_) {
            close(fd_);
            fd_ = -1;
            direct_ = false;
        }
        if (temp_.empty())
            return;
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        unlink(temp_.c_str());
        forget_temp();
    }

private:
    static bool fail(const char *what, const std::string &file, int err)
    {
        message("%s `%s': %s", what, file.c_str(), std::strerror(err));
        return false;
    }

    // A device, FIFO or socket: written as it is, without a temporary file.
    bool open_directly(const std::string &file)
    {
        fd_ = open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            return fail("cannot open output file", file, errno);
        direct_ = true;
        target_ = file;
        return true;
    }

    // `file` does not exist, or is a symbolic link that leads, perhaps through further links, to a
    // file that does not: the file to create, in `target`.
    static bool missing_target(const std::string &file, std::string &target)
    {
        target = file;
        for (int links = 0; links < 40; ++links) {
            struct stat sb;
            if (lstat(target.c_str(), &sb) != 0)
                return errno == ENOENT || fail("cannot open output file", file, errno);
            if (!S_ISLNK(sb.st_mode))
                return fail("cannot open output file", file, ENOENT);  // it appeared meanwhile
            char link[PATH_MAX];
            const ssize_t n = readlink(target.c_str(), link, sizeof link);
            if (n < 0 || static_cast<size_t>(n) >= sizeof link)
                return fail("cannot open output file", file, n < 0 ? errno : ENAMETOOLONG);
            const std::string to(link, static_cast<size_t>(n));
            target = to[0] == '/' ? to : dir_of(target) + "/" + to;
        }
        return fail("cannot open output file", file, ELOOP);
    }

    // A temporary file beside `target`, with the permission bits `existing` has (and its owner and
    // group where they can be given), or those a new file would get.
    bool open_temp(const std::string &file, const std::string &target, const struct stat *existing)
    {
        const size_t slash = target.rfind('/');
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        std::string pattern = dir_of(target) + "/." + base + ".gbconv-XXXXXX";
        if (pattern.size() >= sizeof temp_path_for_signal)
            return fail("cannot create output file", file, ENAMETOOLONG);
        fd_ = mkstemp(pattern.data());
        if (fd_ < 0)
            return fail("cannot create output file", file, errno);
        temp_ = pattern;
        target_ = target;
        shown_ = file;
        std::memcpy(temp_path_for_signal, temp_.c_str(), temp_.size() + 1);
        for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
            signal(sig, remove_temp_and_die);

        mode_t mode;
        if (existing != nullptr) {
            mode = existing->st_mode & 07777;
            struct stat now;
            if (fstat(fd_, &now) != 0)
                return fail("cannot create output file", file, errno);
            if (now.st_uid != existing->st_uid || now.st_gid != existing->st_gid) {
                // Only root may give a file away; a member of the group may still give it the group.
                const bool owner_kept = fchown(fd_, existing->st_uid, existing->st_gid) == 0;
                const bool group_kept = owner_kept || fchown(fd_, static_cast<uid_t>(-1), existing->st_gid) == 0;
                // The set-ID bits stay only with the owner and group they were given for.
                if (!owner_kept && now.st_uid != existing->st_uid)
                    mode &= ~static_cast<mode_t>(S_ISUID);
                if (!group_kept && now.st_gid != existing->st_gid)
                    mode &= ~static_cast<mode_t>(S_ISGID);
            }
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        if (fchmod(fd_, mode) != 0)
            return fail("cannot create output file", file, errno);
        return true;
    }

    void forget_temp()
    {
        temp_.clear();
        temp_path_for_signal[0] = '\0';
    }

    int fd_;
    bool direct_ = false;
    std::string temp_;    // the temporary file, while there is one
    std::string target_;  // the file written or replaced
    std::string shown_;   // the name it was given as
};

// ---- Conversion ----

// Converts streams with one converter. A call that fails (the end of a buffer inside a character, a
// full output buffer) does not return its count of non-identical characters, so when the count is
// wanted a second converter, the counter, is given exactly the input the first one consumed, in
// calls that cannot fail, and its results are the count.
class stream_converter {
public:
    stream_converter(icvh_t cd, icvh_t counter, output &out, size_t in_size, size_t out_size)
        : cd_(cd), counter_(counter), out_(out), in_size_(in_size), inbuf_(in_size), outbuf_(out_size)
    {
        if (counter_ != nullptr)
            scratch_.resize(out_size + counter_slack);
    }

    // Converts everything `fd` yields and resets the converter; false (reported) on failure.
    bool convert(int fd, const char *name)
    {
        size_t have = 0;          // bytes in inbuf_, carried or read
        uint64_t offset = 0;      // position in the input of inbuf_[0]
        bool eof = false;
        while (!eof) {
            if (inbuf_.size() < have + in_size_)
                inbuf_.resize(have + in_size_);
            const ssize_t n = read(fd, inbuf_.data() + have, in_size_);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                report(name, "read error: %s", std::strerror(errno));
                return false;
            }
            eof = n == 0;
            have += static_cast<size_t>(n);

            const char *in = inbuf_.data();
            size_t left = have;
            while (left > 0) {
                const char *before = in;
                char *out = outbuf_.data();
                size_t room = outbuf_.size();
                const size_t r = icvh_iconv(cd_, &in, &left, &out, &room);
                const int err = errno;
                count(before, in);
                if (!out_.write(outbuf_.data(), static_cast<size_t>(out - outbuf_.data())))
                    return false;
                if (r != static_cast<size_t>(-1))
                    break;
                if (err == E2BIG) {
                    if ((in == before && out == outbuf_.data()) && !grow_output())
                        return false;
                    continue;
                }
                const uint64_t position = offset + static_cast<uint64_t>(in - inbuf_.data());
                if (err == EINVAL) {
                    if (!eof)
                        break;  // a character cut by the buffer's end: read on
                    report(name, "incomplete character or shift sequence at end of buffer (position %" PRIu64 ")",
                           position);
                    return false;
                }
                if (err == EILSEQ)
                    report(name, "illegal input sequence at position %" PRIu64, position);
                else
                    report(name, "conversion failed at position %" PRIu64 ": %s", position, std::strerror(err));
                return false;
            }
            offset += static_cast<uint64_t>(in - inbuf_.data());
            std::memmove(inbuf_.data(), in, left);
            have = left;
        }
        return finish(name);
    }

    size_t non_id_bytes() const { return non_id_bytes_; }
    bool count_exact() const { return count_exact_; }

private:
    // Gives the counter the input [begin, end) that the converter has just consumed. Its output is
    // thrown away; in the same state, that input makes the counter write what it made the converter
    // write, which fitted into the output buffer, so a buffer a little larger than that holds it and
    // the call succeeds.
    static constexpr size_t counter_slack = 1024;
    void count(const char *begin, const char *end)
    {
        if (counter_ == nullptr || begin == end)
            return;
        if (scratch_.size() < outbuf_.size() + counter_slack)  // the output buffer has grown
            scratch_.resize(outbuf_.size() + counter_slack);
        size_t left = static_cast<size_t>(end - begin);
        char *out = scratch_.data();
        size_t room = scratch_.size();
        const size_t r = icvh_iconv(counter_, &begin, &left, &out, &room);
        if (r == static_cast<size_t>(-1))
            count_exact_ = false;
        else
            non_id_bytes_ += r;
    }

    // The reset at the end of an input, which writes what the converter still holds.
    bool finish(const char *name)
    {
        if (counter_ != nullptr) {
            char *out = scratch_.data();
            size_t room = scratch_.size();
            icvh_iconv(counter_, nullptr, nullptr, &out, &room);
        }
        for (;;) {
            char *out = outbuf_.data();
            size_t room = outbuf_.size();
            const size_t r = icvh_iconv(cd_, nullptr, nullptr, &out, &room);
            const int err = errno;
            if (!out_.write(outbuf_.data(), static_cast<size_t>(out - outbuf_.data())))
                return false;
            if (r != static_cast<size_t>(-1))
                return true;
            if (err != E2BIG) {
                report(name, "cannot convert the end of the input: %s", std::strerror(err));
                return false;
            }
            if (out == outbuf_.data() && !grow_output())
                return false;
        }
    }

    // Makes room for a character whose output does not fit into the output buffer at all.
    bool grow_output()
    {
        if (outbuf_.size() >= max_buffer_size) {
            message("output of one character exceeds %zu bytes", max_buffer_size);
            return false;
        }
        outbuf_.resize(std::min(outbuf_.size() * 2, max_buffer_size));
        return true;
    }

    void report(const char *name, const char *format, ...) __attribute__((format(printf, 3, 4)))
    {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (name != nullptr)
            message("%s: %s", name, text);
        else
            message("%s", text);
    }

    icvh_t cd_;
    icvh_t counter_;
    output &out_;
    size_t in_size_;
    std::vector<char> inbuf_;
    std::vector<char> outbuf_;
    std::vector<char> scratch_;
    size_t non_id_bytes_ = 0;
    bool count_exact_ = true;
};

// ---- Command line ----

struct options {
    const char *from = nullptr;
    const char *to = nullptr;
    const char *output = nullptr;
    const char *module_dir = nullptr;
    int flags = 0;
    bool list = false;
    bool verbose = false;
    size_t in_size = default_buffer_size;
    size_t out_size = 0;  // 0: derived from in_size
    std::vector<const char *> inputs;
};

enum : int {
    opt_help = 0x100,
    opt_version,
    opt_buffer_size,
    opt_flag,  // a behaviour flag; the bits are in flag_of below
};

struct flag_option {
    const char *name;
    int bits;
};

constexpr flag_option flag_options[] = {
    {"discard-illegal", ICVH_DROP_ILLEGAL}, {"subst-illegal", ICVH_SUBST_ILLEGAL},
    {"hex-illegal", ICVH_HEX_ILLEGAL},      {"unhex-illegal", ICVH_UNHEX_ILLEGAL},
    {"discard-non-id", ICVH_DROP_NON_ID},   {"hex-non-id", ICVH_HEX_NON_ID},
    {"unhex-non-id", ICVH_UNHEX_NON_ID},    {"translit", ICVH_TRANSLIT},
};

// A buffer size: decimal digits only, 1 to max_buffer_size. False (reported) otherwise.
bool parse_size(std::string_view digits, const char *arg, size_t &value)
{
    const bool all_digits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    size_t v = 0;
    if (all_digits)
        for (char c : digits)  // saturates just above the limit
            v = std::min(v * 10 + static_cast<size_t>(c - '0'), max_buffer_size + 1);
    if (v == 0) {
        message("invalid buffer size `%s'", shown(arg).c_str());
        return false;
    }
    if (v > max_buffer_size) {
        message("buffer size `%s' is larger than the limit of %zu bytes (64 MiB)", shown(arg).c_str(),
                max_buffer_size);
        return false;
    }
    value = v;
    return true;
}

// IN or IN,OUT.
bool parse_buffer_size(const char *arg, options &opts)
{
    const std::string_view text(arg);
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return parse_size(text, arg, opts.in_size);
    return parse_size(text.substr(0, comma), arg, opts.in_size) &&
           parse_size(text.substr(comma + 1), arg, opts.out_size);
}

// 0 to go on, otherwise the exit status + 1 (so that --help can end with status 0).
int parse(int argc, char **argv, options &opts)
{
    std::vector<option> longs = {
        {"from-code", required_argument, nullptr, 'f'},
        {"to-code", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'},
        {"list", no_argument, nullptr, 'l'},
        {"module-dir", required_argument, nullptr, 'M'},
        {"verbose", no_argument, nullptr, 'v'},
        {"buffer-size", required_argument, nullptr, opt_buffer_size},
        {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version},
    };
    for (size_t i = 0; i < std::size(flag_options); ++i)
        longs.push_back({flag_options[i].name, no_argument, nullptr, opt_flag + static_cast<int>(i)});
    longs.push_back({nullptr, 0, nullptr, 0});

    argv[0] = const_cast<char *>(program);  // getopt's own messages name the program as gbconv
    int c;
    while ((c = getopt_long(argc, argv, "f:t:o:lcM:v", longs.data(), nullptr)) != -1) {
        switch (c) {
        case 'f': opts.from = optarg; break;
        case 't': opts.to = optarg; break;
        case 'o': opts.output = optarg; break;
        case 'l': opts.list = true; break;
        case 'c': opts.flags |= ICVH_DROP_ILLEGAL | ICVH_DROP_NON_ID; break;
        case 'M': opts.module_dir = optarg; break;
        case 'v': opts.verbose = true; break;
        case opt_buffer_size:
            if (!parse_buffer_size(optarg, opts))
                return 2;
            break;
        case opt_help: usage(stdout); return 1;
        case opt_version: std::printf("%s %s\n", program, GBCONV_VERSION); return 1;
        default:
            if (c >= opt_flag && c < opt_flag + static_cast<int>(std::size(flag_options))) {
                opts.flags |= flag_options[c - opt_flag].bits;
                break;
            }
            std::fprintf(stderr, "Try `%s --help' for more information.\n", program);
            return 2;
        }
    }
    for (int i = optind; i < argc; ++i)
        opts.inputs.push_back(argv[i]);
    // Output that does not fit is written out and the conversion goes on, so the output buffer need
    // not hold what a whole input buffer becomes (several times its size, as hex text or
    // transliterations): it grows only for a character whose output alone does not fit.
    if (opts.out_size == 0)
        opts.out_size = opts.in_size + output_slack;
    return 0;
}

int list_modules(const options &opts)
{
    const int n = icvh_list(opts.module_dir, [](const char *from, const char *to, void *) {
        std::printf("%s -> %s\n", from, to);
        return 0;
    }, nullptr);
    if (n < 0) {
        message("%s", icvh_error());
        return 1;
    }
    return 0;
}

void cannot_convert(const options &opts)
{
    message("cannot convert from `%s' to `%s': %s", shown(opts.from).c_str(), shown(opts.to).c_str(), icvh_error());
}

// With transliteration asked for, says (in one line) when the module of `cd` has no transliteration
// module to use, so that characters the target lacks still become "?". The file it looked for is
// found by the engine's own rule, from where the module was loaded.
void check_translit_module(icvh_t cd)
{
    char path[PATH_MAX];
    if (!icv_translit_path_for(icvh_module_path(cd), path, sizeof path))
        return;
    std::string why;
    if (void *h = dlopen(path, RTLD_LAZY | RTLD_NOLOAD)) {  // the engine has loaded it
        if (dlsym(h, "transliterate") == nullptr)
            why = "it has no function transliterate";
        dlclose(h);
    } else if (access(path, F_OK) != 0) {
        why = std::strerror(errno);
    } else if (void *now = dlopen(path, RTLD_LAZY)) {
        dlclose(now);  // installed just now: the engine finds it next time
    } else {
        why = dlerror();
    }
    if (!why.empty())
        message("warning: cannot use the transliteration module %s: %s; characters the target lacks become \"?\"",
                path, why.c_str());
}

int run(const options &opts)
{
    if (opts.from == nullptr || opts.to == nullptr) {
        message("both -f FROM and -t TO are needed (see `%s --help')", program);
        return 1;
    }
    icvh_t cd = icvh_open_dir(opts.to, opts.from, opts.module_dir, opts.flags);
    if (cd == nullptr) {
        cannot_convert(opts);
        return 1;
    }
    if (int translit = 0; icvh_ctl(cd, ICVH_CTL_GET_TRANSLIT, &translit) == 0 && translit != 0)
        check_translit_module(cd);
    icvh_t counter = nullptr;
    if (opts.verbose) {
        message("module %s", icvh_module_path(cd));
        counter = icvh_open_dir(opts.to, opts.from, opts.module_dir, opts.flags);
        if (counter == nullptr) {
            cannot_convert(opts);
            icvh_close(cd);
            return 1;
        }
    }

    output out;
    if (opts.output != nullptr && std::strcmp(opts.output, "-") != 0 && !out.open_for(opts.output)) {
        icvh_close(cd);
        if (counter != nullptr)
            icvh_close(counter);
        return 1;
    }

    stream_converter conv(cd, counter, out, opts.in_size, opts.out_size);
    std::vector<const char *> inputs = opts.inputs;
    if (inputs.empty())
        inputs.push_back("-");
    bool ok = true;
    for (const char *name : inputs) {
        const bool is_stdin = std::strcmp(name, "-") == 0;
        const int fd = is_stdin ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            message("cannot open input file `%s': %s", name, std::strerror(errno));
            ok = false;
            continue;
        }
        const bool converted = conv.convert(fd, is_stdin ? nullptr : name);
        if (!is_stdin)
            close(fd);
        if (!converted) {
            ok = false;
            break;
        }
    }
    icvh_close(cd);
    if (counter != nullptr)
        icvh_close(counter);

    if (opts.verbose)
        message("non-identical characters: %s%zu input bytes", conv.count_exact() ? "" : "at least ",
                conv.non_id_bytes());
    if (!ok) {
        out.discard();
        return 1;
    }
    return out.commit() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    options opts;
    if (const int status = parse(argc, argv, opts); status != 0)
        return status - 1;
    return opts.list ? list_modules(opts) : run(opts);
}
