// Runs one measured operation for bench/callgrind.sh, which counts its instructions under valgrind's
// callgrind tool started with --collect-atstart=no. Collection is switched on for the measured
// operation only, after a warm-up run of the same operation, so the count leaves out loading,
// first-use set-up and reading the input.
//
//   icv_count convert ENGINE INPUT   one conversion of the whole file INPUT; prints the input characters
//   icv_count open ENGINE            100 open + close pairs; prints 100
//   icv_count short ENGINE           100 rounds of open, conversion of the short string, reset, close;
//                                    prints 100
//   icv_count engines                prints the engines of this build, separated by spaces
// ENGINE is module, iconv, icu or (when built with the host layer) host; convert also takes reference
// (the direct-table loop) and module_unhex (the module with both hex restoration flags), open also
// module_translit (when built with the transliteration module, the module variant that finds it). The
// module file is ICV_BENCH_MODULE or this build's.
//
//   icv_count --pair BINDING convert|open ENGINE [INPUT]
//                                    the same for another pair (converters.h, `pairs`): ENGINE module,
//                                    module_unhex (convert only), iconv, icu or (convert only, between
//                                    UTF-8 and GBK or GB 18030, when built with it) encoding_rs; the
//                                    module is the file BINDING.so beside the first pair's; INPUT is in
//                                    the pair's source codeset
//   icv_count --pair BINDING engines prints the pair's conversion engines, separated by spaces
//   icv_count --pair BINDING inputs  prints the pair's inputs, a line "NAME FILE" each (FILE in the
//                                    inputs' directory)
//   icv_count pairs                  prints the other pairs of this build, separated by spaces
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "converters.h"

#ifndef ICV_BENCH_MODULE_PATH
#error "ICV_BENCH_MODULE_PATH must name the module to load"
#endif
#ifndef ICV_BENCH_PAIRS
#define ICV_BENCH_PAIRS ""
#endif

namespace {

constexpr int rounds = 100;

template <typename Converter>
int count_convert(Converter &conv, const std::string &in, bench::source_form form = bench::source_form::ucs2be)
{
    std::vector<char> out(bench::output_room(in.size()));
    if (conv.convert(in, out.data(), out.size()) == bench::failed)
        return 1;
    CALLGRIND_TOGGLE_COLLECT;
    const size_t written = conv.convert(in, out.data(), out.size());
    CALLGRIND_TOGGLE_COLLECT;
    if (written == bench::failed)
        return 1;
    std::printf("%zu\n", bench::characters(form, in));
    return 0;
}

template <typename Round>
int count_rounds(Round round)
{
    round();
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < rounds; ++i)
        round();
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("%d\n", rounds);
    return 0;
}

// A short-string round whose conversion fails would count the wrong work.
template <typename Round>
int count_short(Round round)
{
    if (round() == bench::failed)
        return 1;
    return count_rounds(round);
}

int usage()
{
    std::fprintf(stderr, "usage: icv_count convert module|module_unhex|host|reference|iconv|icu INPUT\n"
                         "       icv_count open module|module_translit|host|iconv|icu\n"
                         "       icv_count short module|host|iconv|icu\n"
                         "       icv_count engines\n"
                         "       icv_count --pair BINDING convert module|module_unhex|iconv|icu INPUT\n"
                         "       icv_count --pair BINDING open module|iconv|icu\n"
                         "       icv_count --pair BINDING engines|inputs\n"
                         "       icv_count pairs\n");
    return 2;
}

// The cases of another pair, with its module at `module_path`.
int count_pair(const bench::pair_spec &p, const std::string &module_path, const std::string &what,
               const std::string &engine, const char *input)
{
    // Never unloaded, as the first pair's module.
    const loaded_module &module = *new loaded_module(module_path);
    if (what == "convert" && input) {
        const std::string in = bench::read_file(input);
        if (engine == "module" || engine == "module_unhex") {
            bench::module_converter conv(module, engine == "module" ? 0 : bench::unhex_flags);
            return count_convert(conv, in, p.from);
        }
        if (engine == "iconv") {
            bench::iconv_converter conv(p.iconv_from, p.iconv_to);
            return count_convert(conv, in, p.from);
        }
        if (engine == "icu") {
            bench::icu_converter conv(p.icu_from, p.icu_to, p.icu_substitute);
            return count_convert(conv, in, p.from);
        }
#ifdef ICV_BENCH_HAVE_ENCODING_RS
        if (engine == "encoding_rs" && p.encrs != bench::encrs_codec::none) {
            bench::encrs_converter conv(p.encrs);
            return count_convert(conv, in, p.from);
        }
#endif
    } else if (what == "open" && !input) {
        if (engine == "module")
            return count_rounds([&module] { bench::open_close_module(module); });
        if (engine == "iconv")
            return count_rounds([&p] { bench::open_close_iconv(p.iconv_from, p.iconv_to); });
        if (engine == "icu")
            return count_rounds([&p] { bench::open_close_icu(p.icu_from, p.icu_to, p.icu_substitute); });
    }
    return usage();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "engines") == 0) {
        std::printf("module reference");
#ifdef ICV_BENCH_TRANSLIT_MODULE_PATH
        std::printf(" module_translit");
#endif
#ifdef ICV_BENCH_HAVE_HOST
        std::printf(" host");
#endif
        std::printf(" iconv icu\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "pairs") == 0) {
        const char *sep = "";
        for (const bench::pair_spec *p : bench::pairs_in(ICV_BENCH_PAIRS)) {
            std::printf("%s%s", sep, p->binding);
            sep = " ";
        }
        std::printf("\n");
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--pair") == 0) {
        const bench::pair_spec *p = bench::find_pair(argv[2]);
        if (!p)
            return usage();
        if (std::strcmp(argv[3], "engines") == 0) {
            std::printf("module module_unhex iconv icu");
#ifdef ICV_BENCH_HAVE_ENCODING_RS
            if (p->encrs != bench::encrs_codec::none)
                std::printf(" encoding_rs");
#endif
            std::printf("\n");
            return 0;
        }
        if (std::strcmp(argv[3], "inputs") == 0) {
            for (const std::string &name : bench::pair_input_names(*p))
                std::printf("%s %s\n", name.c_str(), bench::pair_input_file(*p, name).c_str());
            return 0;
        }
        return usage();
    }
    if (argc >= 5 && std::strcmp(argv[1], "--pair") == 0) {
        const bench::pair_spec *p = bench::find_pair(argv[2]);
        if (!p)
            return usage();
        try {
            const std::string first = bench::setting("ICV_BENCH_MODULE", ICV_BENCH_MODULE_PATH);
            return count_pair(*p, bench::sibling_module(first, p->binding), argv[3], argv[4],
                              argc == 6 ? argv[5] : nullptr);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "icv_count: %s\n", e.what());
            return 1;
        }
    }
    if (argc < 3)
        return usage();
    const std::string what = argv[1];
    const std::string engine = argv[2];
    try {
        const std::string module_path = bench::setting("ICV_BENCH_MODULE", ICV_BENCH_MODULE_PATH);
        // Never unloaded: callgrind reads the module's line tables when it writes its file at exit.
        const loaded_module &module = *new loaded_module(module_path);
        if (what == "convert" && argc == 4) {
            const std::string in = bench::read_file(argv[3]);
            if (engine == "module" || engine == "module_unhex") {
                bench::module_converter conv(module, engine == "module" ? 0 : bench::unhex_flags);
                return count_convert(conv, in);
            }
            if (engine == "reference") {
                const bench::reference_table table(module);
                bench::reference_converter conv(table);
                return count_convert(conv, in);
            }
#ifdef ICV_BENCH_HAVE_HOST
            if (engine == "host") {
                bench::host_converter conv(bench::module_dir(module_path));
                return count_convert(conv, in);
            }
#endif
            if (engine == "iconv") {
                bench::iconv_converter conv;
                return count_convert(conv, in);
            }
            if (engine == "icu") {
                bench::icu_converter conv;
                return count_convert(conv, in);
            }
        } else if (what == "open" && argc == 3) {
            if (engine == "module")
                return count_rounds([&module] { bench::open_close_module(module); });
#ifdef ICV_BENCH_TRANSLIT_MODULE_PATH
            if (engine == "module_translit") {
                const loaded_module &translit = *new loaded_module(ICV_BENCH_TRANSLIT_MODULE_PATH);
                if (!bench::finds_translit_module(translit)) {
                    std::fprintf(stderr, "icv_count: the module_translit variant finds no transliteration module\n");
                    return 1;
                }
                return count_rounds([&translit] { bench::open_close_module(translit); });
            }
#endif
#ifdef ICV_BENCH_HAVE_HOST
            if (engine == "host")
                return count_rounds([&module_path] { bench::open_close_host(bench::module_dir(module_path)); });
#endif
            if (engine == "iconv")
                return count_rounds([] { bench::open_close_iconv(); });
            if (engine == "icu")
                return count_rounds([] { bench::open_close_icu(); });
        } else if (what == "short" && argc == 3) {
            const std::string &in = bench::short_string;
            if (engine == "module")
                return count_short([&] { return bench::convert_once<bench::module_converter>(in, module); });
#ifdef ICV_BENCH_HAVE_HOST
            if (engine == "host") {
                const std::string dir = bench::module_dir(module_path);
                return count_short([&] { return bench::convert_once<bench::host_converter>(in, dir); });
            }
#endif
            if (engine == "iconv")
                return count_short([&] { return bench::convert_once<bench::iconv_converter>(in); });
            if (engine == "icu")
                return count_short([&] { return bench::convert_once<bench::icu_converter>(in); });
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "icv_count: %s\n", e.what());
        return 1;
    }
    return usage();
}
