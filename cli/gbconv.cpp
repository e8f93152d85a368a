// gbconv: converts text between codesets with the conversion modules, in the manner of iconv(1).
// Input is read and converted in fixed-size buffers, so memory use does not depend on the input's size;
// bytes of a character cut by a buffer boundary are carried into the next read.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "icvhost.h"

#ifndef GBCONV_VERSION
#define GBCONV_VERSION "unknown"
#endif

namespace {

constexpr const char *program = "gbconv";
constexpr size_t default_buffer_size = 64 * 1024;
constexpr size_t max_output_buffer = 64 * 1024 * 1024;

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

void usage(FILE *to)
{
    std::fprintf(to,
                 "Usage: %s -f FROM -t TO [OPTION...] [FILE...]\n"
                 "Converts the FILEs (standard input when none is given, or for \"-\") from codeset FROM\n"
                 "to codeset TO and writes the result to standard output.\n"
                 "\n"
                 "  -f, --from-code=NAME    codeset of the input\n"
                 "  -t, --to-code=NAME      codeset of the output; may end in //TRANSLIT, //IGNORE and\n"
                 "                          the other flag names of the options below\n"
                 "  -o, --output=FILE       write to FILE, replacing it only if the conversion succeeds\n"
                 "  -l, --list              list the modules of the module directory\n"
                 "  -c                      omit characters that cannot be converted (= //IGNORE)\n"
                 "  -M, --module-dir=DIR    look for modules in DIR (default: %s)\n"
                 "  -v, --verbose           report the input bytes of characters converted non-identically\n"
                 "\n"
                 "What becomes of an illegal input character (default: the conversion stops):\n"
                 "      --discard-illegal   omit it                       (//DISCARD-ILLEGAL)\n"
                 "      --subst-illegal     write the replacement \"?\"     (//SUBST-ILLEGAL)\n"
                 "      --hex-illegal       write IL-- and its bytes in hex (//HEX-ILLEGAL)\n"
                 "What becomes of a character the target lacks (default: \"?\"):\n"
                 "      --discard-non-id    omit it                       (//DISCARD-NON-ID)\n"
                 "      --hex-non-id        write NI-- and its bytes in hex (//HEX-NON-ID)\n"
                 "      --translit          its transliteration, if any   (//TRANSLIT)\n"
                 "Hex text in the input:\n"
                 "      --unhex-illegal     turn IL--XX back into the byte XX (//UNHEX-ILLEGAL)\n"
                 "      --unhex-non-id      turn NI--XX back into the byte XX (//UNHEX-NON-ID)\n"
                 "\n"
                 "      --buffer-size=IN[,OUT]  read IN bytes at a time and start with an output buffer\n"
                 "                          of OUT bytes (for testing; default %zu)\n"
                 "      --help              show this help\n"
                 "      --version           show the version\n"
                 "\n"
                 "Exit status: 0 on success, 1 when input could not be converted or another error occurred.\n",
                 program, icvh_default_module_dir(), default_buffer_size);
}

// ---- Output, direct or through a temporary file renamed over the target on success ----

// The temporary file, removed if a signal ends the program.
char temp_path_for_signal[4096];

extern "C" void remove_temp_and_die(int sig)
{
    if (temp_path_for_signal[0] != '\0')
        unlink(temp_path_for_signal);
    signal(sig, SIG_DFL);
    raise(sig);
}

class output {
public:
    // Standard output.
    output() : fd_(STDOUT_FILENO) {}
    ~output()
    {
        if (!temp_.empty())
            discard();
    }

    // A temporary file next to `target`, with the permissions the target has (or would get).
    bool open_for(const std::string &target)
    {
        target_ = target;
        const size_t slash = target.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        std::string pattern = dir + "/." + base + ".gbconv-XXXXXX";
        if (pattern.size() >= sizeof temp_path_for_signal) {
            message("output file name too long: %s", target.c_str());
            return false;
        }
        fd_ = mkstemp(pattern.data());
        if (fd_ < 0) {
            message("cannot create output file `%s': %s", target.c_str(), std::strerror(errno));
            return false;
        }
        temp_ = pattern;
        std::memcpy(temp_path_for_signal, temp_.c_str(), temp_.size() + 1);
        for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
            signal(sig, remove_temp_and_die);

        struct stat sb;
        mode_t mode;
        if (stat(target.c_str(), &sb) == 0) {
            mode = sb.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        fchmod(fd_, mode);
        return true;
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

    // Puts the output in place; false (and the target untouched) if that fails.
    bool commit()
    {
        if (temp_.empty())
            return true;
        const bool closed = close(fd_) == 0;
        fd_ = -1;
        if (!closed || rename(temp_.c_str(), target_.c_str()) != 0) {
            message("cannot write output file `%s': %s", target_.c_str(), std::strerror(errno));
            discard();
            return false;
        }
        forget_temp();
        return true;
    }

    void discard()
    {
        if (temp_.empty())
            return;
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        unlink(temp_.c_str());
        forget_temp();
    }

private:
    void forget_temp()
    {
        temp_.clear();
        temp_path_for_signal[0] = '\0';
    }

    int fd_;
    std::string temp_;
    std::string target_;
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
            scratch_.resize(2 * out_size + 1024);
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
    // thrown away; a buffer larger than the converter's holds whatever that input made the converter
    // write, so the call succeeds.
    void count(const char *begin, const char *end)
    {
        if (counter_ == nullptr || begin == end)
            return;
        if (scratch_.size() < 2 * outbuf_.size() + 1024)  // the output buffer has grown
            scratch_.resize(2 * outbuf_.size() + 1024);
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
        if (outbuf_.size() >= max_output_buffer) {
            message("output of one character exceeds %zu bytes", max_output_buffer);
            return false;
        }
        outbuf_.resize(outbuf_.size() * 2);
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

bool parse_size(const char *text, size_t &value)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || v == 0 || v > (1ull << 30) || text[0] == '-')
        return false;
    value = static_cast<size_t>(v);
    return *end == '\0' || *end == ',';
}

bool parse_buffer_size(const char *text, options &opts)
{
    if (!parse_size(text, opts.in_size))
        return false;
    const char *comma = std::strchr(text, ',');
    return comma == nullptr || parse_size(comma + 1, opts.out_size);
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
            if (!parse_buffer_size(optarg, opts)) {
                message("invalid buffer size `%s'", optarg);
                return 2;
            }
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
    if (opts.out_size == 0)
        opts.out_size = 8 * opts.in_size + 256;  // room for the output of a whole input buffer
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

int run(const options &opts)
{
    if (opts.from == nullptr || opts.to == nullptr) {
        message("both -f FROM and -t TO are needed (see `%s --help')", program);
        return 1;
    }
    icvh_t cd = icvh_open_dir(opts.to, opts.from, opts.module_dir, opts.flags);
    if (cd == nullptr) {
        message("cannot convert from `%s' to `%s': %s", opts.from, opts.to, icvh_error());
        return 1;
    }
    icvh_t counter = nullptr;
    if (opts.verbose) {
        message("module %s", icvh_module_path(cd));
        counter = icvh_open_dir(opts.to, opts.from, opts.module_dir, opts.flags);
        if (counter == nullptr) {
            message("cannot convert from `%s' to `%s': %s", opts.from, opts.to, icvh_error());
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
