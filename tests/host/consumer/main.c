/* A C program on the host library's public header: converts a short text by codeset names and
 * checks the default module directory (EXPECTED_DEFAULT_DIR, or the one the CMake package names).
 * Usage: consumer [MODULE_DIR|- [EXPECTED_DEFAULT_DIR]]; without MODULE_DIR, or with "-", the
 * modules of the default directory are used. */
#define _XOPEN_SOURCE 700 /* realpath */
#include <icvhost.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int check(int ok, const char *what)
{
    if (!ok)
        fprintf(stderr, "consumer: %s (%s)\n", what, icvh_error());
    return ok ? 0 : 1;
}

/* The same directory, however each name reaches it. */
static int same_dir(const char *a, const char *b)
{
    char real_a[PATH_MAX], real_b[PATH_MAX];
    if (realpath(a, real_a) == NULL || realpath(b, real_b) == NULL)
        return strcmp(a, b) == 0;
    return strcmp(real_a, real_b) == 0;
}

int main(int argc, char **argv)
{
    /* "A", U+4E2D, U+20AC, "B" */
    static const char input[] = {0x00, 0x41, 0x4E, 0x2D, 0x20, (char)0xAC, 0x00, 0x42};
    const char *module_dir = argc > 1 && strcmp(argv[1], "-") != 0 ? argv[1] : NULL;
    int failures = 0;

    icvh_t cd = icvh_open_dir("EUC-CN", "UNICODEBIG", module_dir, ICVH_HEX_NON_ID);
    if (check(cd != NULL, "icvh_open_dir"))
        return 1;
    const char *in = input;
    size_t left = sizeof input;
    char out[64];
    char *op = out;
    size_t room = sizeof out;
    size_t r = icvh_iconv(cd, &in, &left, &op, &room);
    failures += check(r == 2 && left == 0, "conversion result");
    failures += check((size_t)(op - out) == 16 && memcmp(out, "A\xD6\xD0NI--20NI--ACB", 16) == 0, "output");
    failures += check(icvh_close(cd) == 0, "icvh_close");

    left = sizeof input;
    room = sizeof out;
    r = icvh_iconvstr("GB2312", "UCS-2BE", module_dir, input, &left, out, &room, 0);
    failures += check(r == 2 && room == sizeof out - 5 && memcmp(out, "A\xD6\xD0?B", 5) == 0, "icvh_iconvstr");

    const char *expected_dir = argc > 2 ? argv[2] : NULL;
#ifdef ICVHOST_PACKAGE_MODULE_DIR
    if (expected_dir == NULL)
        expected_dir = ICVHOST_PACKAGE_MODULE_DIR;
#endif
    if (expected_dir != NULL && !same_dir(icvh_default_module_dir(), expected_dir)) {
        fprintf(stderr, "consumer: default module directory %s, expected %s\n", icvh_default_module_dir(),
                expected_dir);
        ++failures;
    }
    return failures != 0;
}
