// The converters the benchmark compares, each driven the way its own users drive it, behind one small
// interface: open once, then convert a whole input into a buffer large enough for all of its output,
// finishing with the converter's reset. Shared by the benchmark and the instruction counter, so that
// both measure exactly the same calls.
//
//   module  this module, loaded with dlopen and driven through its _icv_ entry points, as a host does;
//           default flags, so a character GB2312 lacks becomes "?". The engine module_unhex is the
//           same module with both hex restoration flags (unhex_flags), on texts without hex text.
//   iconv   the system iconv(3), "UCS-2BE" to "GB2312//TRANSLIT" in the C locale. The plain "GB2312"
//           target stops at the first character it lacks (EILSEQ); with //TRANSLIT every character
//           that has no transliteration rule becomes "?" in the same single pass, as in this module.
//           Only a few symbols have a rule (U+00A9 "(C)", U+00A0 " ", U+2022 "o", ...).
//   host    this module through the host layer (icvh_open_dir "UCS-2BE" to "GB2312" in the module's
//           directory, icvh_iconv, icvh_close); built only when host/ provides its library.
//   icu     ICU's ucnv_convertEx, "UTF-16BE" to "gb2312" through a pivot of 1024 UTF-16 units. ICU's
//           default substitute for this converter is A1 A1 (and 1A for some characters); it is set to
//           "?" to write what the others write.
//   reference  the scalar limit of this conversion: one inline loop over a direct table from code unit
//           to output bytes, with no error handling and no room checks. The table is this module's own
//           conversion of every code unit, so it writes the bytes the module writes.
// The other pairs (`pairs` below) are measured the same way, each with its own codesets in iconv and ICU,
// and the pairs between UTF-8 or UTF-16LE and GBK or GB 18030 also beside encoding_rs:
//   encoding_rs  the codec the browsers use, its GBK and gb18030 decoders (to UTF-8 or to UTF-16) and
//           encoders (from UTF-8 or from UTF-16, with its fast-gb-hanzi-encode feature), through
//           bench/encoding_rs_peer's C functions; "?" for a character GBK lacks. Its UTF-16 is units in
//           the machine's order, so it is UTF-16LE's peer on a little-endian machine only. Built when
//           cargo and Debian's packaged crate are there.
// Every conversion case also gives a hash of the bytes written by a fresh converter (output_hash), so
// that the report can tell where a peer writes exactly this module's bytes.
#pragma once

#include <iconv.h>
#include <unicode/ucnv.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "loaded_module.h"

#ifdef ICV_BENCH_HAVE_HOST
#include "icvhost.h"
#endif

namespace bench {

inline constexpr size_t failed = static_cast<size_t>(-1);

inline std::string read_file(const std::string &path)
{
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    std::string data;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        data.append(buf, n);
    return data;
}

// The value of an environment variable, or `fallback` when it is unset or empty.
inline std::string setting(const char *name, const char *fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

// No pair writes more than three bytes per input byte (GBK's one-byte 0x80, U+20AC, is three bytes of
// UTF-8; an ASCII byte becomes two of UCS-2BE, a two-byte U+0080-U+07FF of UTF-8 four of GB 18030);
// the slack covers a peer's multi-byte substitute.
inline size_t output_room(size_t input_bytes) { return 3 * input_bytes + 64; }

// Both hex restoration bits: the way back of the round trip through GB2312 hex text.
inline constexpr int unhex_flags = ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID;

class module_converter {
public:
    // `flags`: the converter's flag word, opened with _icv_open_attr when it is not 0.
    explicit module_converter(const loaded_module &m, int flags = 0)
        : m_(m), cd_(flags == 0 ? m.open() : m.open_attr(flags, nullptr))
    {
        if (cd_ == ICV_OPEN_FAILED)
            throw std::runtime_error("_icv_open failed");
    }
    module_converter(const module_converter &) = delete;
    module_converter &operator=(const module_converter &) = delete;
    ~module_converter() { m_.close(cd_); }

    // Output bytes written, or `failed`.
    size_t convert(const std::string &in, char *out, size_t room)
    {
        const char *ip = in.data();
        size_t il = in.size();
        char *op = out;
        size_t ol = room;
        if (m_.iconv(cd_, &ip, &il, &op, &ol) == failed || il != 0)
            return failed;
        if (m_.iconv(cd_, nullptr, nullptr, &op, &ol) == failed)
            return failed;
        return static_cast<size_t>(op - out);
    }

private:
    const loaded_module &m_;
    void *cd_;
};

// The module's output for each code unit: one or two bytes, none for the byte-order mark U+FEFF
// (dropped wherever it stands), "?" for a unit GB2312 lacks. A unit the module refuses (a surrogate,
// U+FFFE, U+FFFF) also gets "?": the reference loop has no error handling. Four bytes to an entry, so
// that a code unit indexes it with a scaled address.
struct alignas(4) reference_entry {
    char bytes[2];
    unsigned char length;
};

// Built once at start-up: each code unit converted by the module on its own, one call and a reset.
class reference_table {
public:
    explicit reference_table(const loaded_module &m) : entries_(0x10000)
    {
        void *cd = m.open();
        for (unsigned unit = 0; unit < entries_.size(); ++unit) {
            if (cd == ICV_OPEN_FAILED)
                throw std::runtime_error("_icv_open failed");
            const char in[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
            char out[8];
            const char *ip = in;
            size_t il = sizeof in;
            char *op = out;
            size_t ol = sizeof out;
            reference_entry &e = entries_[unit];
            if (m.iconv(cd, &ip, &il, &op, &ol) == failed || il != 0 ||
                m.iconv(cd, nullptr, nullptr, &op, &ol) == failed) {
                e = {{'?', 0}, 1};
                // A converter that failed starts afresh for the next unit.
                m.close(cd);
                cd = m.open();
                continue;
            }
            const size_t n = static_cast<size_t>(op - out);
            if (n > sizeof e.bytes) {
                m.close(cd);
                char msg[96];
                std::snprintf(msg, sizeof msg, "the module writes %zu bytes for U+%04X; a table entry holds two", n,
                              unit);
                throw std::runtime_error(msg);
            }
            std::memcpy(e.bytes, out, n);
            e.length = static_cast<unsigned char>(n);
        }
        m.close(cd);
    }

    const reference_entry *data() const { return entries_.data(); }

private:
    std::vector<reference_entry> entries_;
};

class reference_converter {
public:
    explicit reference_converter(const reference_table &table) : table_(table.data()) {}

    // Every unit stores two bytes and keeps `length` of them, so the output needs as much room as the
    // input: checked once here, never in the loop.
    size_t convert(const std::string &in, char *out, size_t room)
    {
        if (room < in.size())
            return failed;
        const unsigned char *ip = reinterpret_cast<const unsigned char *>(in.data());
        const unsigned char *const end = ip + in.size() / 2 * 2;
        char *op = out;
        for (; ip != end; ip += 2) {
            const reference_entry &e = table_[ip[0] << 8 | ip[1]];
            std::memcpy(op, e.bytes, 2);
            op += e.length;
        }
        return static_cast<size_t>(op - out);
    }

private:
    const reference_entry *table_;
};

// Whether the module's converters find the transliteration module: with ICVF_TRANSLIT, U+570B (a
// traditional ideograph GB2312 lacks) becomes its simplified form U+56FD, B9 FA; without the
// transliteration module it becomes "?".
inline bool finds_translit_module(const loaded_module &m)
{
    void *cd = m.open_attr(ICVF_TRANSLIT, nullptr);
    if (cd == ICV_OPEN_FAILED)
        throw std::runtime_error("_icv_open_attr failed");
    const char in[2] = {0x57, 0x0B};
    char out[8];
    const char *ip = in;
    size_t il = sizeof in;
    char *op = out;
    size_t ol = sizeof out;
    const bool converted = m.iconv(cd, &ip, &il, &op, &ol) != failed && il == 0 &&
                           m.iconv(cd, nullptr, nullptr, &op, &ol) != failed;
    m.close(cd);
    return converted && std::string_view(out, static_cast<size_t>(op - out)) == "\xB9\xFA";
}

#ifdef ICV_BENCH_HAVE_HOST
// The directory of a module file, where the host layer looks for it by its codeset names.
inline std::string module_dir(const std::string &module_path)
{
    const size_t slash = module_path.rfind('/');
    return slash == std::string::npos ? "." : module_path.substr(0, slash);
}

class host_converter {
public:
    explicit host_converter(const std::string &dir) : cd_(icvh_open_dir("GB2312", "UCS-2BE", dir.c_str(), 0))
    {
        if (cd_ == nullptr)
            throw std::runtime_error(std::string("icvh_open_dir: ") + icvh_error());
    }
    host_converter(const host_converter &) = delete;
    host_converter &operator=(const host_converter &) = delete;
    ~host_converter() { icvh_close(cd_); }

    size_t convert(const std::string &in, char *out, size_t room)
    {
        const char *ip = in.data();
        size_t il = in.size();
        char *op = out;
        size_t ol = room;
        if (icvh_iconv(cd_, &ip, &il, &op, &ol) == failed || il != 0)
            return failed;
        if (icvh_iconv(cd_, nullptr, nullptr, &op, &ol) == failed)
            return failed;
        return static_cast<size_t>(op - out);
    }

private:
    icvh_t cd_;
};

inline void open_close_host(const std::string &dir) { icvh_close(icvh_open_dir("GB2312", "UCS-2BE", dir.c_str(), 0)); }
#endif

inline constexpr const char *iconv_from = "UCS-2BE";
inline constexpr const char *iconv_to = "GB2312//TRANSLIT";

class iconv_converter {
public:
    explicit iconv_converter(const char *from = iconv_from, const char *to = iconv_to) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv_open failed");
    }
    iconv_converter(const iconv_converter &) = delete;
    iconv_converter &operator=(const iconv_converter &) = delete;
    ~iconv_converter() { iconv_close(cd_); }

    size_t convert(const std::string &in, char *out, size_t room)
    {
        char *ip = const_cast<char *>(in.data());
        size_t il = in.size();
        char *op = out;
        size_t ol = room;
        if (iconv(cd_, &ip, &il, &op, &ol) == failed || il != 0)
            return failed;
        if (iconv(cd_, nullptr, nullptr, &op, &ol) == failed)
            return failed;
        return static_cast<size_t>(op - out);
    }

private:
    iconv_t cd_;
};

inline constexpr const char *icu_from = "UTF-16BE";
inline constexpr const char *icu_to = "gb2312";

class icu_converter {
public:
    // `substitute`: whether the target writes "?" for a character it lacks (a Unicode target lacks none).
    explicit icu_converter(const char *from = icu_from, const char *to = icu_to, bool substitute = true)
    {
        UErrorCode err = U_ZERO_ERROR;
        src_ = ucnv_open(from, &err);
        dst_ = ucnv_open(to, &err);
        if (substitute)
            ucnv_setSubstChars(dst_, "?", 1, &err);
        if (U_FAILURE(err))
            throw std::runtime_error(std::string("ucnv_open: ") + u_errorName(err));
    }
    icu_converter(const icu_converter &) = delete;
    icu_converter &operator=(const icu_converter &) = delete;
    ~icu_converter()
    {
        ucnv_close(dst_);
        ucnv_close(src_);
    }

    size_t convert(const std::string &in, char *out, size_t room)
    {
        UErrorCode err = U_ZERO_ERROR;
        const char *ip = in.data();
        char *op = out;
        UChar *ps = pivot_;
        UChar *pt = pivot_;
        ucnv_convertEx(dst_, src_, &op, out + room, &ip, in.data() + in.size(), pivot_, &ps, &pt,
                       pivot_ + std::size(pivot_), true, true, &err);
        if (U_FAILURE(err))
            return failed;
        return static_cast<size_t>(op - out);
    }

private:
    UConverter *src_ = nullptr;
    UConverter *dst_ = nullptr;
    UChar pivot_[1024];
};

// Open + close of one converter, for the cost of a short-lived converter.
inline void open_close_module(const loaded_module &m) { m.close(m.open()); }

inline std::string ucs2be(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

// A short string as a caller converts it with a converter of its own: 8 characters, hanzi and ASCII.
inline const std::string short_string = ucs2be(u"第12章 开始了");

// One open, conversion, reset and close of `Converter` (constructed from `args`) on `in`, as a caller
// converting one short string does; the output bytes, or `failed`.
template <typename Converter, typename... Args>
size_t convert_once(const std::string &in, const Args &...args)
{
    char out[64];
    if (in.size() > sizeof out / 2)
        return failed;
    Converter conv(args...);
    return conv.convert(in, out, sizeof out);
}

inline void open_close_iconv(const char *from = iconv_from, const char *to = iconv_to)
{
    iconv_close(iconv_open(to, from));
}

inline void open_close_icu(const char *from = icu_from, const char *to = icu_to, bool substitute = true)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter *src = ucnv_open(from, &err);
    UConverter *dst = ucnv_open(to, &err);
    if (substitute)
        ucnv_setSubstChars(dst, "?", 1, &err);
    ucnv_close(dst);
    ucnv_close(src);
}

// The codeset an input is written in, for counting its characters. utf16 is UTF-16 with a byte-order
// mark that chooses the order.
enum class source_form { ucs2be, gb2312, utf8, gbk, gb18030, utf16le, utf16be, utf16 };

// Characters of `in` in UTF-16 of the order `little`: the code units less the low halves of
// surrogate pairs, and less the mark in front when `marked`.
inline size_t utf16_characters(std::string_view in, bool little, bool marked)
{
    const auto unit = [&in](size_t i, bool le) {
        const unsigned a = static_cast<unsigned char>(in[i]);
        const unsigned b = static_cast<unsigned char>(in[i + 1]);
        return le ? b << 8 | a : a << 8 | b;
    };
    size_t start = 0;
    size_t n = 0;
    if (marked && in.size() >= 2 && (unit(0, false) == 0xFEFF || unit(0, false) == 0xFFFE)) {
        little = unit(0, false) == 0xFFFE;
        start = 2;
    }
    bool after_high = false;
    for (size_t i = start; i + 1 < in.size(); i += 2) {
        const unsigned u = unit(i, little);
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        n += !(low && after_high);
        after_high = u >= 0xD800 && u <= 0xDBFF;
    }
    return n;
}

// Characters of `in`: code units of UCS-2BE; characters of UTF-16 (above); bytes below 0x80 and
// two-byte characters of GB2312 (a byte from 0x80 up counts with the byte after it), the same in GBK
// but for its one-byte 0x80; in GB 18030 a lead byte followed by a digit starts a four-byte code;
// bytes other than continuation bytes of UTF-8.
inline size_t characters(source_form form, std::string_view in)
{
    size_t n = 0;
    const auto byte = [&in](size_t i) { return i < in.size() ? static_cast<unsigned char>(in[i]) : 0u; };
    switch (form) {
    case source_form::ucs2be:
        return in.size() / 2;
    case source_form::utf16le:
        return utf16_characters(in, true, false);
    case source_form::utf16be:
        return utf16_characters(in, false, false);
    case source_form::utf16:
        return utf16_characters(in, false, true);
    case source_form::gb2312:
        for (size_t i = 0; i < in.size(); ++n)
            i += byte(i) < 0x80 ? 1 : 2;
        return n;
    case source_form::gbk:
        for (size_t i = 0; i < in.size(); ++n)
            i += byte(i) <= 0x80 ? 1 : 2;
        return n;
    case source_form::gb18030:
        for (size_t i = 0; i < in.size(); ++n)
            i += byte(i) < 0x80 ? 1 : byte(i + 1) >= 0x30 && byte(i + 1) <= 0x39 ? 4 : 2;
        return n;
    case source_form::utf8:
        for (const char ch : in)
            n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        return n;
    }
    return n;
}

// A hash of a converter's output, 40 bits of FNV-1a, exact in a benchmark counter (a double). Output
// of marked UTF-16 is hashed in the form FE FF and big-endian units: the system iconv and ICU write
// the mark and units in the machine's order (FF FE, little-endian here), this module big-endian, and
// the text is the same. The other outputs are hashed as they are.
inline double output_hash(std::string_view out, bool marked_utf16)
{
    uint64_t h = 14695981039346656037u;
    const auto add = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211u;
    };
    if (marked_utf16 && out.size() % 2 == 0 && out.starts_with("\xFF\xFE")) {
        for (size_t i = 0; i < out.size(); i += 2) {
            add(static_cast<unsigned char>(out[i + 1]));
            add(static_cast<unsigned char>(out[i]));
        }
    } else {
        for (const char c : out)
            add(static_cast<unsigned char>(c));
    }
    return static_cast<double>(h >> 24);
}

// Whether a binding's target is UTF-16 with a mark.
inline bool marked_utf16_target(std::string_view binding) { return binding.ends_with("%UTF-16"); }

// encoding_rs's conversion of a pair, where it has one: it decodes to UTF-8 or UTF-16 and encodes from
// UTF-8 or UTF-16, its UTF-16 in the machine's order.
enum class encrs_codec {
    none,
    gbk_decode,
    gb18030_decode,
    gbk_encode,
    gb18030_encode,
    gbk_decode_utf16,
    gb18030_decode_utf16,
    gbk_encode_utf16,
    gb18030_encode_utf16
};

// encoding_rs's UTF-16 is UTF-16LE on a little-endian machine only.
inline constexpr bool encrs_utf16le = std::endian::native == std::endian::little;
inline constexpr encrs_codec encrs_if_utf16le(encrs_codec c) { return encrs_utf16le ? c : encrs_codec::none; }

// The pairs measured besides the first (UCS-2BE -> GB2312, whose cases have the names without a pair
// prefix): the module built from each binding, the same conversion in the system iconv, in ICU and,
// where it has it, in encoding_rs. A target that may lack characters is asked for "?" instead
// (//TRANSLIT, ICU's substitute), as in the first pair; Unicode targets and GB 18030 lack none.
struct pair_spec {
    const char *binding;  // the module's file name without ".so", and the cases' prefix
    source_form from;
    const char *extension;  // of the input files in this codeset
    const char *iconv_from;
    const char *iconv_to;
    const char *icu_from;
    const char *icu_to;
    bool icu_substitute;
    // The inputs, separated by spaces: zh_CN and zh_TW are the catalogs (zh_CN-catalogs.EXT ...),
    // fourbyte the text of four-byte GB 18030 characters (its BMP-only form where UCS-2BE is one side),
    // supplementary the chat text with Extension B and emoji, any other name the file NAME.EXT.
    const char *inputs;
    encrs_codec encrs = encrs_codec::none;
};

inline constexpr pair_spec pairs[] = {
    {"GB2312%UCS-2BE", source_form::gb2312, "gb2312", "GB2312", "UCS-2BE", "gb2312", "UTF-16BE", false,
     "zh_CN zh_TW hanzi ascii"},
    {"UTF-8%GB2312", source_form::utf8, "utf8", "UTF-8", "GB2312//TRANSLIT", "UTF-8", "gb2312", true,
     "zh_CN hanzi ascii lacking"},
    {"GB2312%UTF-8", source_form::gb2312, "gb2312", "GB2312", "UTF-8", "gb2312", "UTF-8", false,
     "zh_CN hanzi ascii"},
    {"UTF-8%GBK", source_form::utf8, "utf8", "UTF-8", "GBK//TRANSLIT", "UTF-8", "GBK", true, "zh_CN zh_TW",
     encrs_codec::gbk_encode},
    {"GBK%UTF-8", source_form::gbk, "gbk", "GBK", "UTF-8", "GBK", "UTF-8", false, "zh_CN zh_TW",
     encrs_codec::gbk_decode},
    {"UCS-2BE%GBK", source_form::ucs2be, "ucs2be", "UCS-2BE", "GBK//TRANSLIT", "UTF-16BE", "GBK", true,
     "zh_CN zh_TW"},
    {"GBK%UCS-2BE", source_form::gbk, "gbk", "GBK", "UCS-2BE", "GBK", "UTF-16BE", false, "zh_CN zh_TW"},
    {"UTF-8%GB18030", source_form::utf8, "utf8", "UTF-8", "GB18030", "UTF-8", "gb18030", false,
     "zh_CN zh_TW fourbyte", encrs_codec::gb18030_encode},
    {"GB18030%UTF-8", source_form::gb18030, "gb18030", "GB18030", "UTF-8", "gb18030", "UTF-8", false,
     "zh_CN zh_TW fourbyte", encrs_codec::gb18030_decode},
    {"UCS-2BE%GB18030", source_form::ucs2be, "ucs2be", "UCS-2BE", "GB18030", "UTF-16BE", "gb18030", false,
     "zh_CN zh_TW fourbyte"},
    {"GB18030%UCS-2BE", source_form::gb18030, "gb18030", "GB18030", "UCS-2BE", "gb18030", "UTF-16BE", false,
     "zh_CN zh_TW fourbyte"},
    // UTF-16, little-endian, big-endian and with a mark, to and from the three GB codesets. The UTF-16BE
    // pairs read and compare with the UCS-2BE pairs' inputs; the marked pairs take the zh_CN
    // catalogs only, once each.
    {"UTF-16LE%GB2312", source_form::utf16le, "utf16le", "UTF-16LE", "GB2312//TRANSLIT", "UTF-16LE", "gb2312", true,
     "zh_CN zh_TW"},
    {"UTF-16LE%GBK", source_form::utf16le, "utf16le", "UTF-16LE", "GBK//TRANSLIT", "UTF-16LE", "GBK", true,
     "zh_CN zh_TW", encrs_if_utf16le(encrs_codec::gbk_encode_utf16)},
    {"UTF-16LE%GB18030", source_form::utf16le, "utf16le", "UTF-16LE", "GB18030", "UTF-16LE", "gb18030", false,
     "zh_CN zh_TW supplementary", encrs_if_utf16le(encrs_codec::gb18030_encode_utf16)},
    {"GB2312%UTF-16LE", source_form::gb2312, "gb2312", "GB2312", "UTF-16LE", "gb2312", "UTF-16LE", false,
     "zh_CN zh_TW"},
    {"GBK%UTF-16LE", source_form::gbk, "gbk", "GBK", "UTF-16LE", "GBK", "UTF-16LE", false, "zh_CN zh_TW",
     encrs_if_utf16le(encrs_codec::gbk_decode_utf16)},
    {"GB18030%UTF-16LE", source_form::gb18030, "gb18030", "GB18030", "UTF-16LE", "gb18030", "UTF-16LE", false,
     "zh_CN zh_TW supplementary", encrs_if_utf16le(encrs_codec::gb18030_decode_utf16)},
    {"UTF-16BE%GB2312", source_form::utf16be, "ucs2be", "UTF-16BE", "GB2312//TRANSLIT", "UTF-16BE", "gb2312", true,
     "zh_CN zh_TW"},
    {"UTF-16BE%GBK", source_form::utf16be, "ucs2be", "UTF-16BE", "GBK//TRANSLIT", "UTF-16BE", "GBK", true,
     "zh_CN zh_TW"},
    {"UTF-16BE%GB18030", source_form::utf16be, "ucs2be", "UTF-16BE", "GB18030", "UTF-16BE", "gb18030", false,
     "zh_CN zh_TW"},
    {"GB2312%UTF-16BE", source_form::gb2312, "gb2312", "GB2312", "UTF-16BE", "gb2312", "UTF-16BE", false,
     "zh_CN zh_TW"},
    {"GBK%UTF-16BE", source_form::gbk, "gbk", "GBK", "UTF-16BE", "GBK", "UTF-16BE", false, "zh_CN zh_TW"},
    {"GB18030%UTF-16BE", source_form::gb18030, "gb18030", "GB18030", "UTF-16BE", "gb18030", "UTF-16BE", false,
     "zh_CN zh_TW"},
    {"UTF-16%GB2312", source_form::utf16, "utf16", "UTF-16", "GB2312//TRANSLIT", "UTF-16", "gb2312", true, "zh_CN"},
    {"UTF-16%GBK", source_form::utf16, "utf16", "UTF-16", "GBK//TRANSLIT", "UTF-16", "GBK", true, "zh_CN"},
    {"UTF-16%GB18030", source_form::utf16, "utf16", "UTF-16", "GB18030", "UTF-16", "gb18030", false, "zh_CN"},
    {"GB2312%UTF-16", source_form::gb2312, "gb2312", "GB2312", "UTF-16", "gb2312", "UTF-16", false, "zh_CN"},
    {"GBK%UTF-16", source_form::gbk, "gbk", "GBK", "UTF-16", "GBK", "UTF-16", false, "zh_CN"},
    {"GB18030%UTF-16", source_form::gb18030, "gb18030", "GB18030", "UTF-16", "gb18030", "UTF-16", false, "zh_CN"},
};

// The input names of a pair, in order.
inline std::vector<std::string> pair_input_names(const pair_spec &p)
{
    std::vector<std::string> names;
    std::string_view list = p.inputs;
    while (!list.empty()) {
        const size_t space = list.find(' ');
        names.emplace_back(list.substr(0, space));
        list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
    }
    return names;
}

// The file (in the inputs' directory) of the input `name` of a pair.
inline std::string pair_input_file(const pair_spec &p, const std::string &name)
{
    const std::string ext = std::string(".") + p.extension;
    if (name == "zh_CN" || name == "zh_TW")
        return name + "-catalogs" + ext;
    // UCS-2BE holds the BMP only.
    const bool bmp_only = std::string_view(p.binding).find("UCS-2BE") != std::string_view::npos;
    if (name == "fourbyte" && bmp_only)
        return "fourbyte-bmp" + ext;
    return name + ext;
}

// The pair of a binding's name, or null.
inline const pair_spec *find_pair(std::string_view binding)
{
    for (const pair_spec &p : pairs)
        if (binding == p.binding)
            return &p;
    return nullptr;
}

// The bindings listed in `list`, separated by commas.
inline std::vector<const pair_spec *> pairs_in(std::string_view list)
{
    std::vector<const pair_spec *> found;
    while (!list.empty()) {
        const size_t semi = list.find(',');
        if (const pair_spec *p = find_pair(list.substr(0, semi)))
            found.push_back(p);
        list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
    }
    return found;
}

#ifdef ICV_BENCH_HAVE_ENCODING_RS
extern "C" {
// bench/encoding_rs_peer: `which` 0 is GBK, 1 gb18030; the output bytes, or SIZE_MAX. UTF-16 is units
// in the machine's order, at an even address.
size_t encrs_peer_decode_to_utf8(int which, const char *src, size_t src_len, char *dst, size_t dst_len);
size_t encrs_peer_encode_from_utf8(int which, const char *src, size_t src_len, char *dst, size_t dst_len);
size_t encrs_peer_decode_to_utf16(int which, const char *src, size_t src_len, char *dst, size_t dst_len);
size_t encrs_peer_encode_from_utf16(int which, const char *src, size_t src_len, char *dst, size_t dst_len);
}

// A fresh decoder or encoder per conversion, as encoding_rs's own users make one per stream: it is a
// small value on the stack that needs no closing.
class encrs_converter {
public:
    explicit encrs_converter(encrs_codec codec) : codec_(codec)
    {
        if (codec == encrs_codec::none)
            throw std::runtime_error("encoding_rs has no such conversion");
    }

    size_t convert(const std::string &in, char *out, size_t room)
    {
        switch (codec_) {
        case encrs_codec::gbk_decode:
            return encrs_peer_decode_to_utf8(0, in.data(), in.size(), out, room);
        case encrs_codec::gb18030_decode:
            return encrs_peer_decode_to_utf8(1, in.data(), in.size(), out, room);
        case encrs_codec::gbk_encode:
            return encrs_peer_encode_from_utf8(0, in.data(), in.size(), out, room);
        case encrs_codec::gb18030_encode:
            return encrs_peer_encode_from_utf8(1, in.data(), in.size(), out, room);
        case encrs_codec::gbk_decode_utf16:
            return encrs_peer_decode_to_utf16(0, in.data(), in.size(), out, room);
        case encrs_codec::gb18030_decode_utf16:
            return encrs_peer_decode_to_utf16(1, in.data(), in.size(), out, room);
        case encrs_codec::gbk_encode_utf16:
            return encrs_peer_encode_from_utf16(0, in.data(), in.size(), out, room);
        case encrs_codec::gb18030_encode_utf16:
            return encrs_peer_encode_from_utf16(1, in.data(), in.size(), out, room);
        case encrs_codec::none:
            break;
        }
        return failed;
    }

private:
    encrs_codec codec_;
};
#endif

// The file of the module `binding` beside the module file `module_path`.
inline std::string sibling_module(const std::string &module_path, const char *binding)
{
    const size_t slash = module_path.rfind('/');
    return (slash == std::string::npos ? std::string() : module_path.substr(0, slash + 1)) + binding + ".so";
}

}  // namespace bench
