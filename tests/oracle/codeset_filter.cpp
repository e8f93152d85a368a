// A filter through one codeset of the engine, for codeset_oracle_test.py and utf16_oracle_test.py, which
// hold what it writes against the independent converters:
//   codeset_filter <codeset> decode [MODE]   codeset bytes on stdin -> UTF-8 on stdout
//   codeset_filter <codeset> encode [MODE]   UTF-8 on stdin -> codeset bytes on stdout
// for the codesets GBK, GB18030, UTF-16, UTF-16LE and UTF-16BE. MODE says what becomes of an illegal
// unit (decode) or of a character the codeset lacks (encode): "drop" (the default) drops it, "strict"
// stops there, "hex" writes it as hex text (IL--XX, NI--XX). It converts through the descriptors alone
// (no pair binding, so no compiled path): what it writes is the codeset's own reader, tables and writer.
// Exit status 0 when the whole input converted, 2 otherwise, with the input offset where the conversion
// stopped and the error on stderr ("stopped at input byte N: ...").
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "GB18030.h"
#include "GBK.h"
#include "UTF-16.h"
#include "UTF-8.h"
#include "generic_iconv.h"
#include "icv_module.h"

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: codeset_filter <GBK|GB18030|UTF-16|UTF-16LE|UTF-16BE> <decode|encode> "
                             "[drop|strict|hex]\n");
        return 2;
    }
    const std::string codeset = argv[1], direction = argv[2], mode = argc == 4 ? argv[3] : "drop";
    const encoding_desc *desc = codeset == "GBK"        ? &gbk_desc
                                : codeset == "GB18030"  ? &gb18030_desc
                                : codeset == "UTF-16"   ? &utf16_desc
                                : codeset == "UTF-16LE" ? &utf16le_desc
                                : codeset == "UTF-16BE" ? &utf16be_desc
                                                        : nullptr;
    if (!desc || (direction != "decode" && direction != "encode") ||
        (mode != "drop" && mode != "strict" && mode != "hex")) {
        std::fprintf(stderr, "codeset_filter: unknown codeset, direction or mode\n");
        return 2;
    }
    const bool decode = direction == "decode";
    int32_t flags = 0;
    if (mode == "drop")
        flags = decode ? ICVF_DROP_ILLEGAL : ICVF_DROP_NON_ID;
    else if (mode == "hex")
        flags = decode ? ICVF_HEX_ILLEGAL : ICVF_HEX_NON_ID;

    std::vector<char> in;
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;)
        in.insert(in.end(), chunk, chunk + n);

    generic_iconv_state st{};
    st.from_enc = decode ? desc : &utf8_desc;
    st.to_enc = decode ? &utf8_desc : desc;
    st.flags = flags;
    if (_generic_iconv_open(&st) <= 0) {
        std::fprintf(stderr, "codeset_filter: set-up failed\n");
        return 2;
    }
    // No character takes more than twice its input bytes either way (two bytes of U+0080-U+07FF become
    // four of GB 18030, one of ASCII two of UTF-16), but hex text takes six per byte, and UTF-16 writes
    // a mark in front of its first character.
    std::vector<char> out((mode == "hex" ? 12 : 2) * in.size() + 16);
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
