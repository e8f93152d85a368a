/* A plain C host: loads the module the way a C iconv layer would, resolves the entry points by name
 * and converts "A" and U+4E2D. Exits 0 when the bytes are 41 D6 D0. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "icv_module.h"

static void *resolve(void *lib, const char *name)
{
    void *sym = dlsym(lib, name);
    if (sym == NULL)
        fprintf(stderr, "dlsym %s: %s\n", name, dlerror());
    return sym;
}

int main(void)
{
    void *lib = dlopen(ICV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    icv_open_fn icv_open;
    icv_iconv_fn icv_iconv;
    icv_close_fn icv_close;
    /* POSIX guarantees that a data pointer from dlsym can be used as a function pointer. */
    void *p_open = resolve(lib, "_icv_open");
    void *p_iconv = resolve(lib, "_icv_iconv");
    void *p_close = resolve(lib, "_icv_close");
    if (p_open == NULL || p_iconv == NULL || p_close == NULL)
        return 1;
    memcpy(&icv_open, &p_open, sizeof icv_open);
    memcpy(&icv_iconv, &p_iconv, sizeof icv_iconv);
    memcpy(&icv_close, &p_close, sizeof icv_close);

    void *cd = icv_open();
    if (cd == ICV_OPEN_FAILED) {
        fprintf(stderr, "_icv_open failed\n");
        return 1;
    }
    static const char in[] = {0x00, 0x41, 0x4E, 0x2D};
    const char *inp = in;
    size_t in_left = sizeof in;
    char out[8];
    char *outp = out;
    size_t out_left = sizeof out;
    const size_t r = icv_iconv(cd, &inp, &in_left, &outp, &out_left);
    const size_t reset = icv_iconv(cd, NULL, NULL, &outp, &out_left);
    icv_close(cd);
    dlclose(lib);

    static const unsigned char want[] = {0x41, 0xD6, 0xD0};
    const size_t written = (size_t)(outp - out);
    if (r != 0 || reset != 0 || in_left != 0 || written != sizeof want || out_left != sizeof out - written ||
        memcmp(out, want, sizeof want) != 0) {
        fprintf(stderr, "result %zu, reset %zu, input left %zu, %zu bytes written:", r, reset, in_left, written);
        for (size_t i = 0; i < written; ++i)
            fprintf(stderr, " %02X", (unsigned char)out[i]);
        fprintf(stderr, "\n");
        return 1;
    }
    return 0;
}
