#pragma once

#include "fitter/fenro/h/fenro_safe_format.h"

// Debug output of the optimiser under the module tag "FENRO". The host decides per tag and level whether
// a message is shown; the library uses level 2 almost everywhere and level 3 for a few verbose lines.

inline constexpr int FENRO_DEBUG_LEVEL = 2;

// Module debug print: hands tag "FENRO", the level, the format and the arguments to the host's messaging
// and answers whether the host showed the message. Callers pass "%s" and a text built beforehand.
bool fenro_msg_debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether a debug message of tag "FENRO" at this level would be shown: false while the messaging service
// is not up or debug messages are off entirely.
bool fenro_msg_debug_enabled(int level);

// Builds the printf-style text safely and prints it at level 2; answers whether it was shown. The text is
// built even when the host drops it: guard costly texts with fenro_msg_debug_enabled.
template <class... Args>
bool fenro_debug_printf(std::string_view format, const Args&... args)
{
    return fenro_msg_debug(FENRO_DEBUG_LEVEL, "%s", FENRO::safe_sprintf(format, args...).c_str());
}
