#pragma once

#include <string>
#include <string_view>

#include <fmt/core.h>
#include <fmt/printf.h>

#include "kcore/h/ktl_strong_id.h"

// Typed ids format as their number, like the integers they replace.
template <typename SPACE, typename INT, INT INVALID>
struct fmt::formatter<KTL::STRONG_ID<SPACE, INT, INVALID>> : fmt::formatter<INT> {
    template <typename CONTEXT>
    auto format(KTL::STRONG_ID<SPACE, INT, INVALID> id, CONTEXT& context) const
    {
        return fmt::formatter<INT>::format(id.value, context);
    }
};

// Formatting that never throws: a format that does not fit its arguments yields "(unprintable)" or a
// readable report of the format and each argument, never an exception or a crash.

namespace TARVON {

// printf semantics. On any formatting failure: out = "(unprintable)", false.
bool try_vsprintf(std::string& out, std::string_view format, fmt::printf_args args);
// {} semantics, with the same failure result.
bool try_vformat(std::string& out, std::string_view format, fmt::format_args args);

// Replaces `out` by a report naming the format and printing each of the `count` arguments on its own line.
void report_format_mismatch(std::string& out, std::string_view format, int count, fmt::format_args args);

template <class... Args>
bool try_sprintf(std::string& out, std::string_view format, const Args&... args)
{
    return try_vsprintf(out, format, fmt::make_printf_args(args...));
}

template <class... Args>
bool try_format(std::string& out, std::string_view format, const Args&... args)
{
    return try_vformat(out, format, fmt::make_format_args(args...));
}

// The printf-formatted text, or the mismatch report when the arguments do not fit the format.
template <class... Args>
std::string safe_sprintf(std::string_view format, const Args&... args)
{
    std::string out;
    if (!try_sprintf(out, format, args...))
        report_format_mismatch(out, format, static_cast<int>(sizeof...(Args)), fmt::make_format_args(args...));
    return out;
}

// The {}-formatted text of a format fixed at compile time (fmt checks it against the argument types), or
// the mismatch report when formatting still fails at run time (a formatter of the program's own that throws).
template <class... Args>
std::string safe_format(fmt::format_string<const Args&...> format, const Args&... args)
{
    const fmt::string_view checked = format;
    const std::string_view text(checked.data(), checked.size());
    std::string out;
    if (!try_format(out, text, args...))
        report_format_mismatch(out, text, static_cast<int>(sizeof...(Args)), fmt::make_format_args(args...));
    return out;
}

}  // namespace TARVON
