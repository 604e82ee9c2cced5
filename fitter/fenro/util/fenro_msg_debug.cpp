/*
 * Passes printf-style debug text to the host's message system under one module tag, and answers
 * whether a level is enabled.
 */
#include "fitter/fenro/h/fenro_msg_debug.h"

#include <cstdarg>

#include "host/core/h/msg.h"

namespace
{
const char* const s_module_tag = "FENRO";
}

bool fenro_msg_debug(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool shown = msg_local_vdebug(s_module_tag, level, format, args);
    va_end(args);
    return shown;
}

bool fenro_msg_debug_enabled(int level)
{
    // Asked first, so no reporter is made before the message system is initialised.
    if (!msg_initialized() || !MSG_D::debug_messages_enabled(nullptr))
        return false;
    const MSG_D reporter(nullptr);
    return reporter.is_enabled(s_module_tag, level);
}
