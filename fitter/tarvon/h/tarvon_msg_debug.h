#pragma once

#include <string_view>

#include "fitter/tarvon/h/tarvon_safe_format.h"

namespace TARVON {

// The router's debug level for everything its streams and managers print.
inline constexpr unsigned DEBUG_PRINT_LEVEL = 2;

// Module debug print: hands tag "TARVON", the level, the format and the arguments to the host's messaging.
bool tarvon_msg_debug(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True when the host's messaging is up, debug messages are on and tag "TARVON" is enabled at this level.
bool tarvon_debug_enabled(unsigned level);

// Whether messages at the router's debug level are shown.
inline bool tarvon_debug_on() { return tarvon_debug_enabled(DEBUG_PRINT_LEVEL); }

// Prints a printf-style message at the router's debug level; the text is formatted here first, so
// arguments that do not fit the format print as a mismatch report instead of reaching the host's printf.
template <class... Args>
void tarvon_debug_print(std::string_view format, const Args&... args)
{
    tarvon_msg_debug(DEBUG_PRINT_LEVEL, "%s", safe_sprintf(format, args...).c_str());
}

// The same for a {}-style format.
template <class... Args>
void tarvon_debug_format(fmt::format_string<const Args&...> format, const Args&... args)
{
    tarvon_msg_debug(DEBUG_PRINT_LEVEL, "%s", safe_format(format, args...).c_str());
}

}  // namespace TARVON
