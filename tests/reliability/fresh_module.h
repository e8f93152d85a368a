// A module as a fresh process meets it, for the first-open and fork tests: a copy of the lookup-test
// module in a directory of its own, so that its engine has looked for nothing and loaded nothing yet
// (dlopen loads a copy as a file of its own, with state of its own), and the transliteration fixture
// at the place that module looks for it, translit/translit.so beside the module file, put there before
// the test, never, or while it runs. Converters are opened through the module itself or through the
// host library, which finds the copy in that directory.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "converter.h"
#include "icvhost.h"
#include "loaded_module.h"
#include "ucs2be.h"

namespace reliability {

namespace fs = std::filesystem;

// The text every converter of these tests converts: EURO SIGN, which GB2312 lacks and the fixture
// transliterates, then a hanzi.
inline const std::string euro_zhong = icv_test::ucs2be({0x20AC, 0x4E2D});
inline const std::string with_translit = "EUR\xD6\xD0";
inline const std::string without_translit = "?\xD6\xD0";

enum class translit_file { present, missing, appearing };
enum class opened_via { module, host };

inline const char *name_of(translit_file f)
{
    return f == translit_file::present ? "present" : f == translit_file::missing ? "missing" : "appearing";
}
inline const char *name_of(opened_via v) { return v == opened_via::module ? "module" : "host"; }
inline void PrintTo(translit_file f, std::ostream *os) { *os << name_of(f); }
inline void PrintTo(opened_via v, std::ostream *os) { *os << name_of(v); }

class fresh_module_dir {
public:
    explicit fresh_module_dir(translit_file translit)
    {
        std::string pattern = (fs::temp_directory_path() / "icv-fresh-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        fs::copy_file(ICV_LOOKUP_MODULE, module_file());
        fs::create_directory(dir_ / "translit");
        if (translit == translit_file::present)
            place_translit();
    }
    fresh_module_dir(const fresh_module_dir &) = delete;
    fresh_module_dir &operator=(const fresh_module_dir &) = delete;
    ~fresh_module_dir()
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string dir() const { return dir_.string(); }
    std::string module_file() const { return (dir_ / "UCS-2BE%GB2312.so").string(); }

    // The fixture appears at once and whole: copied beside its place, then renamed into it.
    void place_translit() const
    {
        const fs::path target = dir_ / "translit" / "translit.so";
        const fs::path part = dir_ / "translit" / "translit.so.part";
        fs::copy_file(ICV_TRANSLIT_FIXTURE, part);
        fs::rename(part, target);
    }

private:
    fs::path dir_;
};

// Opens, converts euro_zhong and closes converters with ICVF_TRANSLIT through one of the two ways.
class converter_source {
public:
    converter_source(const fresh_module_dir &where, opened_via via) : dir_(where.dir()), via_(via)
    {
        if (via == opened_via::module)
            module_ = std::make_unique<loaded_module>(where.module_file());
    }

    // What a fresh converter writes for euro_zhong, or "open failed" / "convert failed".
    std::string convert_once() const
    {
        char out[32];
        char *outp = out;
        size_t outleft = sizeof out;
        const char *in = euro_zhong.data();
        size_t inleft = euro_zhong.size();
        if (via_ == opened_via::module) {
            const icv_test::module_converter c(*module_, ICVF_TRANSLIT);
            if (!c.is_open())
                return "open failed";
            const size_t r = module_->iconv(c.cd, &in, &inleft, &outp, &outleft);
            if (r == static_cast<size_t>(-1) || inleft != 0)
                return "convert failed";
        } else {
            icvh_t cd = icvh_open_dir("GB2312//TRANSLIT", "UCS-2BE", dir_.c_str(), 0);
            if (cd == nullptr)
                return "open failed";
            const size_t r = icvh_iconv(cd, &in, &inleft, &outp, &outleft);
            icvh_close(cd);
            if (r == static_cast<size_t>(-1) || inleft != 0)
                return "convert failed";
        }
        return std::string(out, outp);
    }

private:
    std::string dir_;
    opened_via via_;
    std::unique_ptr<loaded_module> module_;
};

}  // namespace reliability
