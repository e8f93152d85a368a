/* Runs conversions through iconv(3) as a program does, and prints every call: so that the same cases
 * can be run in two processes, one with glibc's own converters and one with GCONV_PATH naming the
 * adapter, and their lines compared.
 *
 * Reads cases from standard input, one a line:  TO FROM ROOM HEX   (HEX: the input bytes, "-" for none)
 * and writes one line per case: the calls made with output buffers of ROOM bytes, calling again after
 * each E2BIG as long as a call makes progress, and the final flush, separated by " | ":
 *     RESULT ERRNO AT OUTPUT      RESULT: the return value or -1; ERRNO: "-" after success;
 *                                 AT: the input offset after the call; OUTPUT: its bytes in hex or "-"
 * A descriptor is opened once per pair of names and reset before each case.
 *
 * With arguments TO FROM ROOM FILE it converts FILE instead, writes the output to standard output and
 * the calls to standard error, and exits 1 if a call failed other than with E2BIG.
 */
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { max_descriptors = 256, max_line = 1 << 16 };

struct open_pair {
    char to[64], from[64];
    iconv_t cd;
};

static struct open_pair opened[max_descriptors];
static int n_opened;

static const char *errno_name(int e)
{
    switch (e) {
    case E2BIG: return "E2BIG";
    case EILSEQ: return "EILSEQ";
    case EINVAL: return "EINVAL";
    case EBADF: return "EBADF";
    default: return "other";
    }
}

// The descriptor of a pair, opened once and kept; when the table is full, a new one that *kept says
// the caller closes.
static iconv_t descriptor(const char *to, const char *from, int *kept)
{
    *kept = 1;
    for (int i = 0; i < n_opened; ++i)
        if (strcmp(opened[i].to, to) == 0 && strcmp(opened[i].from, from) == 0)
            return opened[i].cd;
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return cd;
    if (n_opened == max_descriptors) {
        *kept = 0;
        return cd;
    }
    snprintf(opened[n_opened].to, sizeof opened[n_opened].to, "%s", to);
    snprintf(opened[n_opened].from, sizeof opened[n_opened].from, "%s", from);
    opened[n_opened++].cd = cd;
    return cd;
}

static void put_hex(FILE *f, const char *p, size_t n)
{
    if (n == 0)
        fputc('-', f);
    for (size_t i = 0; i < n; ++i)
        fprintf(f, "%02X", (unsigned char)p[i]);
}

/* Converts [in, in + len) in calls with `room` bytes of output, then flushes; prints the calls on
 * `log` and, when `out` is not null, the output there. Returns 0, or 1 when a call failed other than
 * with E2BIG. */
static int run(iconv_t cd, const char *in, size_t len, size_t room, FILE *log, FILE *out)
{
    char *buf = malloc(room ? room : 1);
    if (buf == NULL)
        return 1;
    char *ip = (char *)in;
    size_t left = len;
    int status = 0;
    for (int calls = 0; calls < 1000000; ++calls) {
        char *op = buf;
        size_t out_left = room;
        errno = 0;
        const size_t r = iconv(cd, &ip, &left, &op, &out_left);
        const int e = r == (size_t)-1 ? errno : 0;
        fprintf(log, "%s%ld %s %zu ", calls ? " | " : "", r == (size_t)-1 ? -1L : (long)r, e ? errno_name(e) : "-",
                (size_t)(ip - in));
        put_hex(log, buf, room - out_left);
        if (out != NULL)
            fwrite(buf, 1, room - out_left, out);
        if (e != E2BIG) {
            status = e != 0;
            break;
        }
        if (out_left == room)  /* no progress: not even one character fits */
            break;
    }
    char *op = buf;
    size_t out_left = room;
    const size_t r = iconv(cd, NULL, NULL, &op, &out_left);
    fprintf(log, " | flush %ld ", r == (size_t)-1 ? -1L : (long)r);
    put_hex(log, buf, room - out_left);
    fputc('\n', log);
    free(buf);
    return status;
}

static int hex_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

static int convert_file(const char *to, const char *from, size_t room, const char *path)
{
    FILE *f = fopen(path, "rb");
    if (f == NULL) {
        perror(path);
        return 2;
    }
    static char data[1 << 20];
    const size_t len = fread(data, 1, sizeof data, f);
    fclose(f);
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) {
        perror("iconv_open");
        return 2;
    }
    const int status = run(cd, data, len, room, stderr, stdout);
    iconv_close(cd);
    return status;
}

int main(int argc, char **argv)
{
    if (argc == 5)
        return convert_file(argv[1], argv[2], strtoul(argv[3], NULL, 10), argv[4]);
    static char line[max_line], bytes[max_line / 2];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char to[64], from[64], hex[max_line];
        size_t room = 0;
        if (sscanf(line, "%63s %63s %zu %s", to, from, &room, hex) != 4) {
            printf("bad case\n");
            continue;
        }
        size_t len = 0;
        for (const char *h = hex; h[0] != '\0' && h[0] != '-' && h[1] != '\0'; h += 2)
            bytes[len++] = (char)(hex_value(h[0]) << 4 | hex_value(h[1]));
        int kept;
        iconv_t cd = descriptor(to, from, &kept);
        if (cd == (iconv_t)-1) {
            printf("open %s\n", errno_name(errno));
            continue;
        }
        iconv(cd, NULL, NULL, NULL, NULL);
        run(cd, bytes, len, room, stdout, NULL);
        if (!kept)
            iconv_close(cd);
    }
    return 0;
}
