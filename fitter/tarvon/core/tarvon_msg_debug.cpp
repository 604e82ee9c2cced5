/*
 * Forwards formatted debug text to the host message system under one module tag, and tells callers
 * whether a level is shown.
 */
#include "fitter/tarvon/h/tarvon_msg_debug.h"

#include <cstdarg>

#include "host/core/h/msg.h"

namespace TARVON {

namespace {
const char* const s_module_tag = "TARVON";
}

bool tarvon_msg_debug(unsigned level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool shown = msg_local_vdebug(s_module_tag, static_cast<MSG_D_LEVEL>(level), format, args);
    va_end(args);
    return shown;
}

bool tarvon_debug_enabled(unsigned level)
{
    // These checks come first, so no reporter is built before the message system is initialized.
    if (!msg_initialized() || !MSG_D::debug_messages_enabled(nullptr)) return false;
    const MSG_D reporter;
    return reporter.is_enabled(s_module_tag, static_cast<MSG_D_LEVEL>(level));
}

}  // namespace TARVON
