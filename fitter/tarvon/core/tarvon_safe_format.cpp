/*
 * Turns a formatting failure into a fixed text and a false result instead of an exception. The
 * printf style and the brace style both pass through one helper, and the mismatch report uses that
 * helper for each argument on its own, so one bad argument does not hide the others.
 */
#include "fitter/tarvon/h/tarvon_safe_format.h"

#include <fmt/format.h>

namespace TARVON {

namespace {

constexpr std::string_view UNPRINTABLE = "(unprintable)";

// Stores what `format_text` returns, or UNPRINTABLE when it throws; answers whether it succeeded.
template <class FORMAT_TEXT>
bool store_or_unprintable(std::string& out, FORMAT_TEXT&& format_text)
{
    try {
        out = format_text();
        return true;
    } catch (...) {
        out = UNPRINTABLE;
        return false;
    }
}

fmt::string_view to_fmt(std::string_view text) { return fmt::string_view(text.data(), text.size()); }

}  // namespace

bool try_vsprintf(std::string& out, std::string_view format, fmt::printf_args args)
{
    return store_or_unprintable(out, [&] { return fmt::vsprintf(to_fmt(format), args); });
}

bool try_vformat(std::string& out, std::string_view format, fmt::format_args args)
{
    return store_or_unprintable(out, [&] { return fmt::vformat(to_fmt(format), args); });
}

void report_format_mismatch(std::string& out, std::string_view format, int count, fmt::format_args args)
{
    out = fmt::format("ERROR: args not compatible with format string\nformat: {}\n", format);
    for (int i = 0; i < count; ++i) {
        out += fmt::format("arg[{}]: ", i);
        std::string argument;
        // For i = 2 the inner call builds "{2}", since doubled braces print as single ones; an
        // index with no argument behind it throws and shows as unprintable.
        store_or_unprintable(argument, [&] { return fmt::vformat(fmt::format("{{{}}}", i), args); });
        out += argument + "\n";
    }
}

}  // namespace TARVON
