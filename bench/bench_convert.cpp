// Throughput of this module beside the system iconv(3) and ICU on the same inputs, the cost of open +
// close, and the heap memory an open converter holds. bench/report.py runs it and prints the table.
//
// Cases (ENGINE is module, host, iconv or icu; INPUT is zh_CN, zh_TW, hanzi, ascii or lacking):
//   convert/ENGINE/INPUT   converts the whole input in one call; bytes_per_second counts input bytes.
//                          ENGINE may also be reference, the scalar limit of this conversion (a loop
//                          over a direct table, converters.h) that shows how close the module comes,
//                          or module_unhex, the module with both hex restoration flags
//   open_close/ENGINE      one open and one close; ENGINE may also be module_translit, the module
//                          built to find this build's transliteration module (loaded at its first
//                          open), where module's looks at a path that never exists
//   open_memory/ENGINE     heap bytes in use per open converter, over 1000 open converters
//   short_string/ENGINE    one open, conversion of a string of 8 characters, reset and close
// With ICV_BENCH_BASELINE_MODULE naming another build of the module, the engine "baseline" runs it too,
// for a before/after comparison within one run.
//
// These are the cases of the first pair, UCS-2BE -> GB2312. Each other pair this build has a module for
// (converters.h, `pairs`) has cases of the same names under its binding's name, e.g.
// GB2312%UCS-2BE/convert/module/zh_CN: convert (the pair's inputs, converters.h, in its source
// codeset: zh_CN, hanzi, ascii and, for a UTF-8 source, lacking for the GB2312 pairs; zh_CN, zh_TW
// and, for GB 18030, fourbyte for the GBK and GB 18030 pairs; zh_CN, zh_TW and, for GB 18030 and
// UTF-16LE, supplementary for the UTF-16LE and UTF-16BE pairs, zh_CN for the marked UTF-16 ones) for
// module, module_unhex, iconv, icu and, between UTF-8 or UTF-16LE and GBK or GB 18030, encoding_rs
// (when built with it), open_close and open_memory for module, iconv and icu. Every conversion case
// reports output_hash, the hash of its output (converters.h), for the report's check of equal bytes. Its
// baseline is the file of the same binding's name beside ICV_BENCH_BASELINE_MODULE, where there is one.
//
// Settings, from the environment: ICV_BENCH_MODULE (the first pair's module file; the other pairs'
// modules are the files beside it), ICV_BENCH_INPUTS (directory of the inputs); both default to this
// build's.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "converters.h"

#ifndef ICV_BENCH_MODULE_PATH
#error "ICV_BENCH_MODULE_PATH must name the module to load"
#endif
#ifndef ICV_BENCH_INPUT_DIR
#error "ICV_BENCH_INPUT_DIR must name the directory of the inputs"
#endif
#ifndef ICV_BENCH_PAIRS
#define ICV_BENCH_PAIRS ""
#endif

namespace {

struct input {
    std::string name;
    std::string file;
    std::string data;
};

// `marked_utf16`: whether the output is UTF-16 with a mark, hashed in one byte order.
template <typename Converter>
void convert_case(benchmark::State &state, Converter &conv, const std::string &in,
                  bench::source_form form = bench::source_form::ucs2be, bool marked_utf16 = false)
{
    std::vector<char> out(bench::output_room(in.size()));
    size_t written = conv.convert(in, out.data(), out.size());
    if (written == bench::failed) {
        state.SkipWithError("conversion failed");
        return;
    }
    // The output of a fresh converter, as a caller converting one text gets it: the system iconv
    // writes UTF-16's mark only in the first conversion of a descriptor, not after each reset.
    state.counters["output_hash"] = bench::output_hash(std::string_view(out.data(), written), marked_utf16);
    for (auto _ : state) {
        written = conv.convert(in, out.data(), out.size());
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
        // A converter that fails on a later round (one that keeps state across its reset) would
        // otherwise be timed for the part it converted.
        if (written == bench::failed) {
            state.SkipWithError("a later conversion failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["input_chars"] = static_cast<double>(bench::characters(form, in));
    state.counters["input_bytes"] = static_cast<double>(in.size());
    state.counters["output_bytes"] = static_cast<double>(written);
}

// One round of `round` (open, convert, reset, close) per iteration.
template <typename Round>
void short_string_case(benchmark::State &state, Round round)
{
    size_t written = round();
    if (written == bench::failed) {
        state.SkipWithError("conversion failed");
        return;
    }
    for (auto _ : state) {
        written = round();
        benchmark::DoNotOptimize(written);
    }
    state.counters["input_chars"] = static_cast<double>(bench::short_string.size() / 2);
    state.counters["output_bytes"] = static_cast<double>(written);
}

// Open + close, unless the module does not find (or miss) the transliteration module as the case's
// name says: then `error` tells and the case reports no figure.
void open_close_case(benchmark::State &state, const loaded_module &m, const char *error)
{
    if (error) {
        state.SkipWithError(error);
        return;
    }
    for (auto _ : state)
        bench::open_close_module(m);
}

size_t heap_in_use()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// Heap bytes that one more open converter holds, averaged over `count` converters open at once. The
// first open before measuring loads whatever a peer caches for all its converters.
template <typename Open, typename Close>
void memory_case(benchmark::State &state, Open open, Close close)
{
    constexpr size_t count = 1000;
    using handle = decltype(open());
    std::vector<handle> handles;
    handles.reserve(count);
    close(open());
    const size_t before = heap_in_use();
    for (size_t i = 0; i < count; ++i)
        handles.push_back(open());
    const size_t after = heap_in_use();
    for (handle h : handles)
        close(h);
    for (auto _ : state) {
    }
    state.counters["heap_bytes_per_open"] = static_cast<double>(after - before) / count;
}

using icu_pair = std::pair<UConverter *, UConverter *>;

icu_pair icu_open()
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *src = ucnv_open(bench::icu_from, &err);
    UConverter *dst = ucnv_open(bench::icu_to, &err);
    ucnv_setSubstChars(dst, "?", 1, &err);
    return {src, dst};
}

void icu_close(icu_pair p)
{
    ucnv_close(p.second);
    ucnv_close(p.first);
}

void register_open_cases(const std::string &engine, const loaded_module &m, const char *open_error,
                         const std::string &prefix = "")
{
    benchmark::RegisterBenchmark((prefix + "open_close/" + engine).c_str(),
                                 [&m, open_error](benchmark::State &s) { open_close_case(s, m, open_error); });
    benchmark::RegisterBenchmark((prefix + "open_memory/" + engine).c_str(), [&m](benchmark::State &s) {
        memory_case(
            s, [&m] { return m.open(); }, [&m](void *cd) { m.close(cd); });
    })->Iterations(1)->Repetitions(1);
}

// The conversion cases of a module under `flags`, named `prefix`convert/`engine`/INPUT.
void register_convert_cases(const std::string &prefix, const std::string &engine, const loaded_module &m,
                            std::vector<input> &inputs, int flags,
                            bench::source_form form = bench::source_form::ucs2be, bool marked_utf16 = false)
{
    for (input &in : inputs)
        benchmark::RegisterBenchmark((prefix + "convert/" + engine + "/" + in.name).c_str(),
                                     [&m, &in, flags, form, marked_utf16](benchmark::State &s) {
                                         bench::module_converter conv(m, flags);
                                         convert_case(s, conv, in.data, form, marked_utf16);
                                     });
}

void register_module_cases(const std::string &engine, const loaded_module &m, std::vector<input> &inputs,
                           const char *open_error = nullptr)
{
    register_convert_cases("", engine, m, inputs, 0);
    register_open_cases(engine, m, open_error);
    benchmark::RegisterBenchmark(("short_string/" + engine).c_str(), [&m](benchmark::State &s) {
        short_string_case(s, [&m] { return bench::convert_once<bench::module_converter>(bench::short_string, m); });
    });
}

void register_reference_cases(const bench::reference_table &table, std::vector<input> &inputs)
{
    for (input &in : inputs)
        benchmark::RegisterBenchmark((std::string("convert/reference/") + in.name).c_str(),
                                     [&table, &in](benchmark::State &s) {
                                         bench::reference_converter conv(table);
                                         convert_case(s, conv, in.data);
                                     });
}

// This module reached through the host layer, which finds it in its directory by the codeset names.
// Built only when host/ provides its library; nothing is registered otherwise.
#ifdef ICV_BENCH_HAVE_HOST
void register_host_cases(const std::string &module_path, std::vector<input> &inputs)
{
    static const std::string dir = bench::module_dir(module_path);
    for (input &in : inputs)
        benchmark::RegisterBenchmark((std::string("convert/host/") + in.name).c_str(), [&in](benchmark::State &s) {
            bench::host_converter conv(dir);
            convert_case(s, conv, in.data);
        });
    benchmark::RegisterBenchmark("open_close/host", [](benchmark::State &s) {
        for (auto _ : s)
            bench::open_close_host(dir);
    });
    benchmark::RegisterBenchmark("short_string/host", [](benchmark::State &s) {
        short_string_case(s, [] { return bench::convert_once<bench::host_converter>(bench::short_string, dir); });
    });
    benchmark::RegisterBenchmark("open_memory/host", [](benchmark::State &s) {
        memory_case(
            s, [] { return icvh_open_dir("GB2312", "UCS-2BE", dir.c_str(), 0); }, [](icvh_t cd) { icvh_close(cd); });
    })->Iterations(1)->Repetitions(1);
}
#else
void register_host_cases(const std::string & /*module_path*/, std::vector<input> & /*inputs*/) {}
#endif

void register_peer_cases(std::vector<input> &inputs)
{
    for (input &in : inputs) {
        benchmark::RegisterBenchmark((std::string("convert/iconv/") + in.name).c_str(), [&in](benchmark::State &s) {
            bench::iconv_converter conv;
            convert_case(s, conv, in.data);
        });
        benchmark::RegisterBenchmark((std::string("convert/icu/") + in.name).c_str(), [&in](benchmark::State &s) {
            bench::icu_converter conv;
            convert_case(s, conv, in.data);
        });
    }
    benchmark::RegisterBenchmark("open_close/iconv", [](benchmark::State &s) {
        for (auto _ : s)
            bench::open_close_iconv();
    });
    benchmark::RegisterBenchmark("open_close/icu", [](benchmark::State &s) {
        for (auto _ : s)
            bench::open_close_icu();
    });
    benchmark::RegisterBenchmark("short_string/iconv", [](benchmark::State &s) {
        short_string_case(s, [] { return bench::convert_once<bench::iconv_converter>(bench::short_string); });
    });
    benchmark::RegisterBenchmark("short_string/icu", [](benchmark::State &s) {
        short_string_case(s, [] { return bench::convert_once<bench::icu_converter>(bench::short_string); });
    });
    benchmark::RegisterBenchmark("open_memory/iconv", [](benchmark::State &s) {
        memory_case(
            s, [] { return iconv_open(bench::iconv_to, bench::iconv_from); }, [](iconv_t cd) { iconv_close(cd); });
    })->Iterations(1)->Repetitions(1);
    benchmark::RegisterBenchmark("open_memory/icu", [](benchmark::State &s) {
        memory_case(s, icu_open, icu_close);
    })->Iterations(1)->Repetitions(1);
}

// The cases of one more pair, each named after the pair's binding.
struct pair_cases {
    const bench::pair_spec *pair;
    std::vector<input> inputs;
    std::unique_ptr<loaded_module> module;
    std::unique_ptr<loaded_module> baseline;
};

std::vector<input> pair_inputs(const bench::pair_spec &p)
{
    std::vector<input> inputs;
    for (const std::string &name : bench::pair_input_names(p))
        inputs.push_back({name, bench::pair_input_file(p, name), {}});
    return inputs;
}

void register_pair_cases(pair_cases &pc)
{
    const bench::pair_spec &p = *pc.pair;
    const std::string prefix = std::string(p.binding) + "/";
    const bool marked = bench::marked_utf16_target(p.binding);
    const auto modules = {std::pair<const char *, const loaded_module *>{"module", pc.module.get()},
                          std::pair<const char *, const loaded_module *>{"baseline", pc.baseline.get()}};
    for (auto [engine, m] : modules) {
        if (!m)
            continue;
        register_convert_cases(prefix, engine, *m, pc.inputs, 0, p.from, marked);
        register_open_cases(engine, *m, nullptr, prefix);
    }
    register_convert_cases(prefix, "module_unhex", *pc.module, pc.inputs, bench::unhex_flags, p.from, marked);
    for (input &in : pc.inputs) {
        benchmark::RegisterBenchmark((prefix + "convert/iconv/" + in.name).c_str(),
                                     [&in, &p, marked](benchmark::State &s) {
                                         bench::iconv_converter conv(p.iconv_from, p.iconv_to);
                                         convert_case(s, conv, in.data, p.from, marked);
                                     });
        benchmark::RegisterBenchmark((prefix + "convert/icu/" + in.name).c_str(),
                                     [&in, &p, marked](benchmark::State &s) {
                                         bench::icu_converter conv(p.icu_from, p.icu_to, p.icu_substitute);
                                         convert_case(s, conv, in.data, p.from, marked);
                                     });
#ifdef ICV_BENCH_HAVE_ENCODING_RS
        if (p.encrs != bench::encrs_codec::none)
            benchmark::RegisterBenchmark((prefix + "convert/encoding_rs/" + in.name).c_str(),
                                         [&in, &p](benchmark::State &s) {
                                             bench::encrs_converter conv(p.encrs);
                                             convert_case(s, conv, in.data, p.from);
                                         });
#endif
    }
    benchmark::RegisterBenchmark((prefix + "open_close/iconv").c_str(), [&p](benchmark::State &s) {
        for (auto _ : s)
            bench::open_close_iconv(p.iconv_from, p.iconv_to);
    });
    benchmark::RegisterBenchmark((prefix + "open_close/icu").c_str(), [&p](benchmark::State &s) {
        for (auto _ : s)
            bench::open_close_icu(p.icu_from, p.icu_to, p.icu_substitute);
    });
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const std::string dir = bench::setting("ICV_BENCH_INPUTS", ICV_BENCH_INPUT_DIR);
    std::vector<input> inputs = {
        {"zh_CN", "zh_CN-catalogs.ucs2be", {}},
        {"zh_TW", "zh_TW-catalogs.ucs2be", {}},
        {"hanzi", "hanzi.ucs2be", {}},
        {"ascii", "ascii.ucs2be", {}},
        {"lacking", "lacking.ucs2be", {}},
    };
    const std::string module_path = bench::setting("ICV_BENCH_MODULE", ICV_BENCH_MODULE_PATH);
    std::unique_ptr<loaded_module> module;
    std::unique_ptr<loaded_module> module_translit;
    std::unique_ptr<loaded_module> baseline;
    std::unique_ptr<bench::reference_table> reference;
    const char *module_open_error = nullptr;
    const char *translit_open_error = nullptr;
    // Reserved, so that the cases registered keep pointing at their pair's inputs.
    std::vector<pair_cases> more_pairs;
    more_pairs.reserve(std::size(bench::pairs));
    try {
        for (input &in : inputs)
            in.data = bench::read_file(dir + "/" + in.file);
        module = std::make_unique<loaded_module>(module_path);
        reference = std::make_unique<bench::reference_table>(*module);
        if (bench::finds_translit_module(*module))
            module_open_error = "the module finds a transliteration module; this case is for one that finds none";
#ifdef ICV_BENCH_TRANSLIT_MODULE_PATH
        module_translit = std::make_unique<loaded_module>(ICV_BENCH_TRANSLIT_MODULE_PATH);
        if (!bench::finds_translit_module(*module_translit))
            translit_open_error = "the module_translit variant finds no transliteration module";
#endif
        const std::string baseline_path = bench::setting("ICV_BENCH_BASELINE_MODULE", "");
        if (!baseline_path.empty())
            baseline = std::make_unique<loaded_module>(baseline_path);
        for (const bench::pair_spec *p : bench::pairs_in(ICV_BENCH_PAIRS)) {
            pair_cases &pc = more_pairs.emplace_back(pair_cases{p, pair_inputs(*p), nullptr, nullptr});
            for (input &in : pc.inputs)
                in.data = bench::read_file(dir + "/" + in.file);
            pc.module = std::make_unique<loaded_module>(bench::sibling_module(module_path, p->binding));
            if (!baseline_path.empty()) {
                const std::string path = bench::sibling_module(baseline_path, p->binding);
                if (FILE *f = std::fopen(path.c_str(), "rb")) {
                    std::fclose(f);
                    pc.baseline = std::make_unique<loaded_module>(path);
                }
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "icv_bench: %s\n", e.what());
        return 1;
    }

    register_module_cases("module", *module, inputs, module_open_error);
    register_convert_cases("", "module_unhex", *module, inputs, bench::unhex_flags);
    if (module_translit)
        register_open_cases("module_translit", *module_translit, translit_open_error);
    register_host_cases(module_path, inputs);
    if (baseline)
        register_module_cases("baseline", *baseline, inputs);
    register_reference_cases(*reference, inputs);
    register_peer_cases(inputs);
    for (pair_cases &pc : more_pairs)
        register_pair_cases(pc);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
