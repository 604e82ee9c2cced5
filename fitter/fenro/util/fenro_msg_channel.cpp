/*
 * A named debug channel that finds its level once, at construction, by sending trial messages to
 * the host. Later printf calls compare that stored level first and skip the formatting when it is
 * too low.
 */
#include "fitter/fenro/h/fenro_msg_channel.h"

#include <cstdarg>

#include "host/core/h/msg.h"

namespace
{

constexpr int HIGHEST_DEBUG_LEVEL = 4;
constexpr int PRINT_LEVEL = 2;

bool debug_message(const std::string& tag, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

bool debug_message(const std::string& tag, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool shown = msg_local_vdebug(tag.c_str(), level, format, args);
    va_end(args);
    return shown;
}

} // namespace

FENRO_MSG_CHANNEL::FENRO_MSG_CHANNEL(const char* short_name) : m_name(std::string("FENRO::") + short_name)
{
    if (!MSG_D::debug_messages_enabled(m_name.c_str()))
        return;
    // Going from the highest level down, the first trial message shown gives the channel's level;
    // if none is shown, m_level keeps its initial value.
    for (int level = HIGHEST_DEBUG_LEVEL; level >= 0; --level)
    {
        if (debug_message(m_name, level, "LevelDbg"))
        {
            m_level = level;
            return;
        }
    }
}

bool FENRO_MSG_CHANNEL::printf(const char* format, ...) const
{
    if (m_level < PRINT_LEVEL)
        return false;
    va_list args;
    va_start(args, format);
    const bool shown = msg_local_vdebug(m_name.c_str(), PRINT_LEVEL, format, args);
    va_end(args);
    return shown;
}
