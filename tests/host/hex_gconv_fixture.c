/* A gconv module for tests: "ICV-TEST-HEX//" spells every EUC-CN character as the hex digits of its
 * bytes. As the step after the adapter it receives the adapter's output; it takes only the characters
 * whose digits fit into its output, so that with a small output buffer it stops inside the adapter's
 * output, and it refuses "~" as illegal, so that the adapter sees both ways a next step can stop
 * early. */
#include <gconv.h>
#include <string.h>

#define API __attribute__((visibility("default")))

API int gconv_init(struct __gconv_step *step)
{
    if (strcmp(step->__from_name, "EUC-CN//") != 0 || strcmp(step->__to_name, "ICV-TEST-HEX//") != 0)
        return __GCONV_NOCONV;
    step->__data = NULL;
    step->__min_needed_from = 1;
    step->__max_needed_from = 2;
    step->__min_needed_to = 2;
    step->__max_needed_to = 4;
    step->__stateful = 0;
    return __GCONV_OK;
}

API int gconv(struct __gconv_step *step, struct __gconv_step_data *data, const unsigned char **inptrp,
              const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible, int do_flush,
              int consume_incomplete)
{
    static const char digits[] = "0123456789ABCDEF";
    (void)step;
    (void)irreversible;
    (void)consume_incomplete;
    if (do_flush)
        return __GCONV_OK;
    unsigned char *out = outbufstart != NULL ? *outbufstart : data->__outbuf;
    const unsigned char *in = *inptrp;
    int status = __GCONV_EMPTY_INPUT;
    while (in < inend) {
        const long len = *in >= 0xA1 ? 2 : 1;
        if (inend - in < len) {
            status = __GCONV_INCOMPLETE_INPUT;
            break;
        }
        if (*in == '~') {
            status = __GCONV_ILLEGAL_INPUT;
            break;
        }
        if (data->__outbufend - out < 2 * len) {
            status = __GCONV_FULL_OUTPUT;
            break;
        }
        for (long i = 0; i < len; ++i, ++in) {
            *out++ = (unsigned char)digits[*in >> 4];
            *out++ = (unsigned char)digits[*in & 0xF];
        }
    }
    *inptrp = in;
    if (outbufstart != NULL)
        *outbufstart = out;
    else
        data->__outbuf = out;
    return status;
}
