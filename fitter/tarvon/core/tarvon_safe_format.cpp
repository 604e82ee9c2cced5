#include "fitter/tarvon/h/tarvon_safe_format.h"

#include <fmt/format.h>

namespace TARVON {

namespace {
const char* const s_unprintable = "(unprintable)";
}

bool try_vsprintf(std::string& out, std::string_view format, fmt::printf_args args)
{
    try {
        out = fmt::vsprintf(fmt::string_view(format.data(), format.size()), args);
        return true;
    } catch (...) {
        out = s_unprintable;
        return false;
    }
}

bool try_vformat(std::string& out, std::string_view format, fmt::format_args args)
{
    try {
        out = fmt::vformat(fmt::string_view(format.data(), format.size()), args);
        return true;
    } catch (...) {
        out = s_unprintable;
        return false;
    }
}

void report_format_mismatch(std::string& out, std::string_view format, int count, fmt::format_args args)
{
    out = fmt::format("ERROR: args not compatible with format string\nformat: {}\n", format);
    for (int i = 0; i < count; ++i) {
        out += fmt::format("arg[{}]: ", i);
        const std::string select_one = fmt::format("{{{}}}\n", i);
        try {
            out += fmt::vformat(select_one, args);
        } catch (...) {
            out += "(unprintable)\n";
        }
    }
}

}  // namespace TARVON
