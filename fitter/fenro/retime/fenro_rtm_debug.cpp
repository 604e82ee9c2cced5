/*
 * Routes printf-style retiming messages to the SkewOpt or Retime channel, chosen on each call by
 * the global skew_core_active, and returns false before touching the arguments when the channel's
 * level is too low.
 */
#include "fitter/fenro/h/fenro_rtm_debug.h"

#include "host/core/h/msg.h"

#include <cstdarg>

bool skew_core_active = false;

const FENRO_MSG_CHANNEL& GetRtmDebugChannel()
{
    static const FENRO_MSG_CHANNEL skew_channel("SkewOpt");
    static const FENRO_MSG_CHANNEL retime_channel("Retime");
    return skew_core_active ? skew_channel : retime_channel;
}

bool fenro_rtm_debug(int level, const char* format, ...)
{
    const FENRO_MSG_CHANNEL& channel = GetRtmDebugChannel();
    if (channel.level() < level)
        return false;
    va_list args;
    va_start(args, format);
    const bool shown = msg_local_vdebug(channel.name().c_str(), level, format, args);
    va_end(args);
    return shown;
}
