// gbconv: converts text between codesets with the conversion modules, in the manner of iconv(1).
// Input is read and converted in fixed-size buffers, so memory use does not depend on the input's size;
// bytes of a character cut by a buffer boundary are carried into the next read.
#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <strings.h>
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
                 "  -c                      omit characters that cannot be converted, illegal ones and\n"
                 "                          ones the target lacks, where no option below takes them\n"
                 "                          (//IGNORE omits the same; see \"Exit status\")\n"
                 "  -M, --module-dir=DIR    look for modules in DIR\n"
                 "  -v, --verbose           report the input bytes of characters converted non-identically\n"
                 "\n"
                 "What becomes of an illegal input character (default: the conversion stops):\n"
                 "      --discard-illegal   omit it                       (//DISCARD-ILLEGAL)\n"
                 "      --subst-illegal     write the replacement \"?\"     (//SUBST-ILLEGAL)\n"
                 "      --hex-illegal       write IL-- and its bytes in hex (//HEX-ILLEGAL)\n"
                 "A character cut by the end of the input is an illegal one when one of these, -c or\n"
                 "//IGNORE is given; otherwise it ends the conversion with an error.\n"
                 "What becomes of a character the target lacks (default: the conversion stops, as in\n"
                 "iconv(1)):\n"
                 "      --subst-non-id      write the module's replacement \"?\" (//SUBST-NON-ID)\n"
                 "      --discard-non-id    omit it                       (//DISCARD-NON-ID)\n"
                 "      --hex-non-id        write NI-- and its bytes in hex (//HEX-NON-ID)\n"
                 "      --translit          its transliteration, if any, else \"?\" (//TRANSLIT); with\n"
                 "                          -c or //IGNORE, what has none is omitted instead; without\n"
                 "                          the transliteration module a warning names the file looked for\n"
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
                 "                      GBK: CP936, MS936, WINDOWS-936\n"
                 "                      UTF-16: UTF16\n"
                 "                      UTF-16LE: UTF16LE, UNICODELITTLEUNMARKED\n"
                 "                      UTF-16BE: UTF16BE, UNICODEBIGUNMARKED\n"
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
                 "The temporary file is removed whatever ends the run, a write error (a full disk, the\n"
                 "file-size limit), a signal; only SIGKILL can leave it behind (as .FILE.gbconv-XXXXXX).\n"
                 "When no temporary file can be made in FILE's directory, gbconv says so, naming the\n"
                 "directory, and exits with status 1 without touching FILE, even if FILE itself could be\n"
                 "written (to write it in place, use \"> FILE\"). The new FILE is a new inode: other hard\n"
                 "links to the old one keep the old content. A device, FIFO or socket is opened and\n"
                 "written directly.\n"
                 "\n"
                 "Exit status, as iconv(1)'s: 0 on success, also when -c omitted characters; 1 when input\n"
                 "could not be converted (an illegal character, one the target lacks, a character cut by\n"
                 "the end of the input), when //IGNORE without -c omitted characters (the output is\n"
                 "complete and written all the same), when an option was wrong or another error occurred.\n",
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

// Every signal whose default action ends the program and that a program can catch: with one of
// these the temporary file is removed first, so only SIGKILL can leave it behind. (SIGXFSZ is
// ignored from the start, so that a file-size limit is a write error, EFBIG, like any other.)
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                                  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGVTALRM,
                                  SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Catches the ending signals, except those ignored from the start (nohup, a background job), which
// stay ignored.
void catch_ending_signals()
{
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    for (const int sig : ending_signals) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue;
        struct sigaction act = {};
        act.sa_handler = remove_temp_and_die;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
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
                message("cannot write output%s%s%s: %s", shown_.empty() ? "" : " file `", shown_.c_str(),
                        shown_.empty() ? "" : "'", std::strerror(errno));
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
        shown_ = file;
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
        // No ending signal can come between the file's creation and the record of its name.
        sigset_t ending, before;
        sigemptyset(&ending);
        for (const int sig : ending_signals)
            sigaddset(&ending, sig);
        sigprocmask(SIG_BLOCK, &ending, &before);
        catch_ending_signals();
        fd_ = mkstemp(pattern.data());
        if (fd_ >= 0)
            std::memcpy(temp_path_for_signal, pattern.c_str(), pattern.size() + 1);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (fd_ < 0) {
            // FILE itself may be writable, but written in place a failed run would leave it half done.
            const int err = errno;
            message("cannot create output file `%s': no temporary file can be made in the directory `%s': %s%s",
                    file.c_str(), dir_of(target).c_str(), std::strerror(err),
                    existing != nullptr ? "; the file is left as it was" : "");
            return false;
        }
        temp_ = pattern;
        target_ = target;
        shown_ = file;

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

// What gbconv does with what cannot be converted beyond the converter's own flags: nothing (it is an
// error), omit it and exit 0 (-c), or omit it and exit 1 when something was omitted (//IGNORE), the
// statuses iconv(1) gives.
enum class omission { none, quiet, reported };

// The source and target codesets of a module, from its file name "FROM%TO.so"; false for another name.
bool module_codesets(const char *module_path, std::string &from, std::string &to)
{
    std::string_view file(module_path);
    file.remove_prefix(std::min(file.size(), file.rfind('/') + 1));
    const size_t percent = file.find('%');
    if (percent == std::string_view::npos || file.size() < percent + 4 || file.substr(file.size() - 3) != ".so")
        return false;
    from = file.substr(0, percent);
    to = file.substr(percent + 1, file.size() - 3 - percent - 1);
    return true;
}

// The form of an ASCII character in a target codeset: its bytes (1 or 2, 0 for a codeset of unknown
// form), for 2 their order, and the mark the codeset writes once in front of a text. UTF-16 writes
// FE FF, then big-endian units.
struct ascii_form {
    size_t width = 0;
    bool little = false;
    std::string_view mark;
};

ascii_form ascii_form_of(std::string_view codeset)
{
    if (codeset == "UTF-16")
        return {2, false, "\xFE\xFF"};
    if (codeset == "UCS-2BE" || codeset == "UTF-16BE")
        return {2, false, {}};
    if (codeset == "UTF-16LE")
        return {2, true, {}};
    if (codeset == "GB2312" || codeset == "UTF-8" || codeset == "GBK" || codeset == "GB18030")
        return {1, false, {}};
    return {};
}

// The codesets text labelled GB2312 is often in fact, in the order a message suggests them: GBK, the
// smaller, where both have a character.
constexpr const char *gb2312_successors[] = {"GBK", "GB18030"};

// Converts streams with one converter. A call that fails (the end of a buffer inside a character, a
// full output buffer) does not return its count of non-identical characters, so when the count is
// wanted a second converter, the counter, is given exactly the input the first one consumed, under
// the same flags, in calls that cannot fail, and its results are the count.
//
// Omission (-c, //IGNORE) is done here rather than by the converter's discarding flags, which would
// win over transliteration and hex text and omit without a word: the converter stops at what nothing
// else takes (an illegal character, or one the target lacks under ICVH_STOP_NON_ID), and that one
// character is stepped over with a discarding flag switched on for the shortest input that gets past
// it.
class stream_converter {
public:
    stream_converter(icvh_t cd, icvh_t counter, output &out, size_t in_size, size_t out_size, omission omit,
                     const char *module_dir)
        : cd_(cd), counter_(counter), out_(out), in_size_(in_size), inbuf_(in_size), outbuf_(out_size),
          omit_(omit), module_dir_(module_dir)
    {
        icvh_ctl(cd_, ICVH_CTL_GET_FLAGS, &flags_);
        module_codesets(icvh_module_path(cd_), from_, to_);
        if (counter_ != nullptr)
            scratch_.resize(out_size + counter_slack);
    }

    // Converts everything `fd` yields and resets the converter; false (reported) on failure.
    bool convert(int fd, const char *name)
    {
        size_t have = 0;          // bytes in inbuf_, carried or read
        uint64_t offset = 0;      // position in the input of inbuf_[0]
        bool eof = false;
        omitted_ = false;
        text_started_ = false;
        cut_tail_.clear();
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
                if (!write_converted(out))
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
                    if (!cut_at_end_is_illegal()) {
                        report(name, "incomplete character or shift sequence at end of buffer (position %" PRIu64 ")",
                               position);
                        return false;
                    }
                    cut_tail_.assign(in, left);  // written after what the converter still holds
                    in += left;
                    left = 0;
                    break;
                }
                if (err == EILSEQ && omit_ != omission::none) {
                    const step s = step_over(in, left);
                    if (s == step::failed)
                        return false;
                    if (s == step::stepped) {
                        omitted_ = true;
                        continue;
                    }
                }
                if (err != EILSEQ)
                    report(name, "conversion failed at position %" PRIu64 ": %s", position, std::strerror(err));
                else if (target_lacks(in, left))
                    report(name, "cannot convert the character at position %" PRIu64 ": the target codeset lacks it",
                           position);
                else if (const std::string hint = successor_hint(in, left); !hint.empty())
                    report(name, "illegal input sequence at position %" PRIu64 "; %s", position, hint.c_str());
                else
                    report(name, "illegal input sequence at position %" PRIu64, position);
                return false;
            }
            offset += static_cast<uint64_t>(in - inbuf_.data());
            std::memmove(inbuf_.data(), in, left);
            have = left;
        }
        if (!finish(name) || !write_cut_tail())
            return false;
        if (omitted_ && omit_ == omission::reported) {
            report(name, "characters that cannot be converted were omitted");
            any_reported_omission_ = true;
        }
        return true;
    }

    size_t non_id_bytes() const { return non_id_bytes_; }
    bool count_exact() const { return count_exact_; }
    // //IGNORE omitted something: the exit status is 1, the output complete.
    bool reported_omission() const { return any_reported_omission_; }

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

    // The converter's and the counter's flag word.
    void set_flags(int flags)
    {
        icvh_ctl(cd_, ICVH_CTL_SET_FLAGS, &flags);
        if (counter_ != nullptr)
            icvh_ctl(counter_, ICVH_CTL_SET_FLAGS, &flags);
    }

    enum class step { stepped, not_stepped, failed };

    // At an EILSEQ under omission: gets past the character at `in` with the discarding flag of its
    // kind, illegal or lacking in the target, tried in that order. Under the first only an illegal
    // character is dropped, and the shortest input that gets past it may reach into the next
    // character (a decoder that needs to see the next byte), which is then converted as everything
    // else is, lacking ones stopping again; under the second a character the target lacks is dropped,
    // and no decoder needs more than the character itself to know it, so nothing else is discarded.
    step step_over(const char *&in, size_t &left)
    {
        for (const int drop : {ICVH_DROP_ILLEGAL, ICVH_DROP_NON_ID}) {
            set_flags(flags_ | drop);
            size_t k = 1;
            while (k <= left) {
                const char *p = in;
                size_t n = k;
                char *out = outbuf_.data();
                size_t room = outbuf_.size();
                const size_t r = icvh_iconv(cd_, &p, &n, &out, &room);
                const int err = errno;
                count(in, p);
                if (!write_converted(out)) {
                    set_flags(flags_);
                    return step::failed;
                }
                if (p != in) {
                    left -= static_cast<size_t>(p - in);
                    in = p;
                    set_flags(flags_);
                    return step::stepped;
                }
                if (r != static_cast<size_t>(-1) || err == EINVAL) {
                    ++k;
                } else if (err == E2BIG) {
                    if (out == outbuf_.data() && !grow_output()) {
                        set_flags(flags_);
                        return step::failed;
                    }
                } else {
                    break;  // EILSEQ: not of this kind
                }
            }
        }
        set_flags(flags_);
        return step::not_stepped;
    }

    // Whether the character at `in`, at which the converter stopped with EILSEQ, is one the target
    // lacks (the converter, without ICVH_STOP_NON_ID, gets past it) rather than an illegal one. Only
    // for the report: the converter is not used again.
    bool target_lacks(const char *in, size_t left)
    {
        if (!(flags_ & ICVH_STOP_NON_ID))
            return false;
        int flags = flags_ & ~ICVH_STOP_NON_ID;
        icvh_ctl(cd_, ICVH_CTL_SET_FLAGS, &flags);
        const char *p = in;
        char *out = outbuf_.data();
        size_t room = outbuf_.size();
        const size_t r = icvh_iconv(cd_, &p, &left, &out, &room);
        return r != static_cast<size_t>(-1) || p != in || errno == E2BIG;
    }

    // For GB2312 input that stops at an illegal unit: when the unit's bytes are a character of GBK or
    // GB 18030, as the modules of those codesets read them, what the message adds to say so, e.g.
    // "the bytes 81 40 are not GB2312; they are a GBK character: try -f GBK"; else "". The unit is
    // the shortest input from `in` that the converter, discarding illegal input, takes whole without
    // writing anything. Only for the report: the converter is not used again.
    std::string successor_hint(const char *in, size_t left)
    {
        if (strcasecmp(from_.c_str(), "GB2312") != 0)
            return {};
        int flags = (flags_ | ICVH_DROP_ILLEGAL) & ~(ICVH_UNHEX_ILLEGAL | ICVH_UNHEX_NON_ID);
        icvh_ctl(cd_, ICVH_CTL_SET_FLAGS, &flags);
        size_t unit = 0;
        for (size_t k = 1; k <= std::min<size_t>(left, 4) && unit == 0; ++k) {
            icvh_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            const char *p = in;
            size_t n = k;
            char *out = outbuf_.data();
            size_t room = outbuf_.size();
            const size_t r = icvh_iconv(cd_, &p, &n, &out, &room);
            if (r != static_cast<size_t>(-1) && n == 0 && out == outbuf_.data())
                unit = k;
        }
        if (unit == 0)
            return {};
        for (const char *codeset : gb2312_successors) {
            size_t in_left = unit;
            char text[16];
            size_t room = sizeof text;
            const size_t r = icvh_iconvstr("UTF-8", codeset, module_dir_, in, &in_left, text, &room, 0);
            if (r == static_cast<size_t>(-1) || in_left != 0)
                continue;  // not a character there, or no module for it
            std::string bytes;
            for (size_t i = 0; i < unit; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%s%02X", i == 0 ? "" : " ", static_cast<unsigned char>(in[i]));
                bytes += hex;
            }
            return std::string(unit == 1 ? "the byte " : "the bytes ") + bytes +
                   (unit == 1 ? " is not GB2312; it is a " : " are not GB2312; they are a ") + codeset +
                   " character: try -f " + codeset;
        }
        return {};
    }

    // A character cut by the end of the input is an illegal character when an option says what
    // becomes of one.
    bool cut_at_end_is_illegal() const
    {
        return omit_ != omission::none ||
               (flags_ & (ICVH_DROP_ILLEGAL | ICVH_SUBST_ILLEGAL | ICVH_HEX_ILLEGAL)) != 0;
    }

    // What the character cut by the end of the input becomes, after what the converter held: as an
    // illegal character in the converter's order, nothing, the replacement of a one-shot conversion
    // (which takes a cut character for an illegal one), or hex text; and omitted under -c or //IGNORE
    // when no option takes it.
    bool write_cut_tail()
    {
        if (cut_tail_.empty())
            return true;
        const std::string tail = std::move(cut_tail_);
        cut_tail_.clear();
        if (flags_ & ICVH_DROP_ILLEGAL)
            return true;
        // The one-shot conversion and the hex text stand where the converter's output ends: a mark
        // the target writes in front of a text belongs only in front of the first output.
        const ascii_form form = ascii_form_of(to_);
        if (flags_ & ICVH_SUBST_ILLEGAL) {
            char text[64];
            size_t in_left = tail.size(), room = sizeof text;
            icvh_iconvstr(to_.c_str(), from_.c_str(), module_dir_, tail.data(), &in_left, text, &room,
                          ICVH_SUBST_ILLEGAL);
            std::string_view replacement(text, sizeof text - room);
            if (text_started_ && !form.mark.empty() && replacement.starts_with(form.mark))
                replacement.remove_prefix(form.mark.size());
            return out_.write(replacement.data(), replacement.size());
        }
        if (flags_ & ICVH_HEX_ILLEGAL) {
            if (form.width == 0) {
                message("cannot write the character cut by the end of the input as hex text in this codeset");
                return false;
            }
            constexpr char digits[] = "0123456789ABCDEF";
            std::string text(text_started_ ? std::string_view() : form.mark);
            for (const unsigned char byte : tail) {
                for (const char c : {'I', 'L', '-', '-', digits[byte >> 4], digits[byte & 0xF]}) {
                    if (form.width == 1)
                        text.push_back(c);
                    else if (form.little)
                        text.append({c, '\0'});
                    else
                        text.append({'\0', c});
                }
            }
            return out_.write(text.data(), text.size());
        }
        omitted_ = true;
        return true;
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
            if (!write_converted(out))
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

    // Writes the converter's output, outbuf_ up to `end`; the text has started once it wrote any.
    bool write_converted(const char *end)
    {
        const size_t n = static_cast<size_t>(end - outbuf_.data());
        text_started_ = text_started_ || n > 0;
        return out_.write(outbuf_.data(), n);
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
    omission omit_;
    const char *module_dir_;  // with the module's codesets, for the one-shot conversion of a cut character
    std::string from_, to_;
    int flags_ = 0;           // the converter's flag word between steps
    std::string cut_tail_;    // a character cut by the end of the input, taken for an illegal one
    bool text_started_ = false;  // the converter wrote output for the current input
    bool omitted_ = false;    // in the current input
    bool any_reported_omission_ = false;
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
    omission omit = omission::none;
    bool subst_non_id = false;  // the module's "?" for a character the target lacks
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
    opt_subst_non_id,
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
        {"subst-non-id", no_argument, nullptr, opt_subst_non_id},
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
        case 'c': opts.omit = omission::quiet; break;
        case 'M': opts.module_dir = optarg; break;
        case 'v': opts.verbose = true; break;
        case opt_buffer_size:
            if (!parse_buffer_size(optarg, opts))
                return 2;
            break;
        case opt_subst_non_id: opts.subst_non_id = true; break;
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

// A flag name in any case.
bool is_name(std::string_view token, std::string_view name)
{
    return token.size() == name.size() && strncasecmp(token.data(), name.data(), name.size()) == 0;
}

// The target name without the flag names gbconv acts on itself, which it takes into `opts`: IGNORE
// (omission with exit status 1, as iconv(1) gives for //IGNORE; -c wins, as it does there) and
// SUBST-NON-ID. The others are left for the host library, which splits them the same way.
std::string take_own_flags(const char *to, options &opts)
{
    const std::string_view all(to);
    const size_t cut = all.find("//");
    if (cut == std::string_view::npos)
        return std::string(all);
    std::string kept(all.substr(0, cut));
    std::string_view rest = all.substr(cut + 2);
    bool first = true;
    while (!rest.empty()) {
        const size_t end = rest.find_first_of("/,");
        const std::string_view token = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (token.empty())
            continue;
        if (is_name(token, "IGNORE")) {
            if (opts.omit == omission::none)
                opts.omit = omission::reported;
            continue;
        }
        if (is_name(token, "SUBST-NON-ID")) {
            opts.subst_non_id = true;
            continue;
        }
        kept.append(first ? "//" : ",").append(token);
        first = false;
    }
    return kept;
}

// With transliteration asked for, says (in one line) when the module of `cd` has no transliteration
// module to use, and what characters the target lacks become instead. The file it looked for is
// found by the engine's own rule, from where the module was loaded.
void check_translit_module(icvh_t cd, const char *instead)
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
        message("warning: cannot use the transliteration module %s: %s; characters the target lacks %s", path,
                why.c_str(), instead);
}

// The converter's flags: those of the options and the target name, and ICVH_STOP_NON_ID unless a
// character the target lacks is to become the module's "?": by default it is an error, as in iconv(1),
// and under omission the converter stops at it so that gbconv omits it. Transliteration alone leaves
// "?" for what it cannot take, as iconv(1)'s //TRANSLIT does.
int converter_flags(icvh_t cd, const options &opts)
{
    int flags = 0;
    icvh_ctl(cd, ICVH_CTL_GET_FLAGS, &flags);
    const bool stop = !opts.subst_non_id && (opts.omit != omission::none || !(flags & ICVH_TRANSLIT));
    return stop ? flags | ICVH_STOP_NON_ID : flags;
}

int run(options opts)
{
    if (opts.from == nullptr || opts.to == nullptr) {
        message("both -f FROM and -t TO are needed (see `%s --help')", program);
        return 1;
    }
    const std::string to = take_own_flags(opts.to, opts);
    icvh_t cd = icvh_open_dir(to.c_str(), opts.from, opts.module_dir, opts.flags);
    if (cd == nullptr) {
        cannot_convert(opts);
        return 1;
    }
    int flags = converter_flags(cd, opts);
    icvh_ctl(cd, ICVH_CTL_SET_FLAGS, &flags);
    if (flags & ICVH_TRANSLIT)
        check_translit_module(cd, opts.omit != omission::none ? "are omitted" : "become \"?\"");
    icvh_t counter = nullptr;
    if (opts.verbose) {
        message("module %s", icvh_module_path(cd));
        counter = icvh_open_dir(to.c_str(), opts.from, opts.module_dir, opts.flags);
        if (counter == nullptr) {
            cannot_convert(opts);
            icvh_close(cd);
            return 1;
        }
        icvh_ctl(counter, ICVH_CTL_SET_FLAGS, &flags);
    }

    output out;
    if (opts.output != nullptr && std::strcmp(opts.output, "-") != 0 && !out.open_for(opts.output)) {
        icvh_close(cd);
        if (counter != nullptr)
            icvh_close(counter);
        return 1;
    }

    stream_converter conv(cd, counter, out, opts.in_size, opts.out_size, opts.omit, opts.module_dir);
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
    // Under //IGNORE the output is complete and written; the status says that something was omitted.
    return out.commit() && !conv.reported_omission() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    signal(SIGXFSZ, SIG_IGN);  // a write beyond the file-size limit fails with EFBIG instead
    options opts;
    if (const int status = parse(argc, argv, opts); status != 0)
        return status - 1;
    return opts.list ? list_modules(opts) : run(opts);
}
