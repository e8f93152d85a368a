// A filter through one codeset of the engine, for codeset_oracle_test.py, which holds what it writes
// against the independent converters:
//   codeset_filter <GBK|GB18030> decode   codeset bytes on stdin -> UTF-8 on stdout, illegal units dropped
//   codeset_filter <GBK|GB18030> encode   UTF-8 on stdin -> codeset bytes, characters it lacks dropped
// It converts through the descriptors alone (no pair binding, so no compiled path): what it writes is
// the codeset's own reader, tables and writer. Exit status 0 when the whole input converted, 2 otherwise.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "GB18030.h"
#include "GBK.h"
#include "UTF-8.h"
#include "generic_iconv.h"
#include "icv_module.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: codeset_filter <GBK|GB18030> <decode|encode>\n");
        return 2;
    }
    const std::string codeset = argv[1], direction = argv[2];
    const encoding_desc *desc = codeset == "GBK" ? &gbk_desc : codeset == "GB18030" ? &gb18030_desc : nullptr;
    if (!desc || (direction != "decode" && direction != "encode")) {
        std::fprintf(stderr, "codeset_filter: unknown codeset or direction\n");
        return 2;
    }
    const bool decode = direction == "decode";

    std::vector<char> in;
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;)
        in.insert(in.end(), chunk, chunk + n);

    generic_iconv_state st{};
    st.from_enc = decode ? desc : &utf8_desc;
    st.to_enc = decode ? &utf8_desc : desc;
    st.flags = decode ? ICVF_DROP_ILLEGAL : ICVF_DROP_NON_ID;
    if (_generic_iconv_open(&st) <= 0) {
        std::fprintf(stderr, "codeset_filter: set-up failed\n");
        return 2;
    }
    // No character takes more than twice its input bytes either way (two bytes of U+0080-U+07FF become
    // four of GB 18030).
    std::vector<char> out(2 * in.size() + 16);
    const char *ip = in.data();
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    int status = 0;
    if (_generic_iconv(&st, &ip, &il, &op, &ol) == static_cast<size_t>(-1) ||
        _generic_iconv(&st, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) {
        std::fprintf(stderr, "codeset_filter: stopped at input byte %zu: %s\n", in.size() - il, std::strerror(errno));
        status = 2;
    }
    _generic_iconv_close(&st);
    std::fwrite(out.data(), 1, static_cast<size_t>(op - out.data()), stdout);
    return std::fflush(stdout) == 0 ? status : 2;
}
