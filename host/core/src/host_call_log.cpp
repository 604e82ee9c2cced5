/*
 * Keeps an in-memory list of call names, appended to only while recording is on; switching it off
 * keeps the earlier entries.
 */
#include "host/core/h/host_call_log.h"

namespace
{
bool g_enabled = false;
std::vector<std::string> g_calls;
} // namespace

void host_call_log_enable(bool on)
{
    g_enabled = on;
}

bool host_call_log_enabled()
{
    return g_enabled;
}

void host_call_log_record(const char* call)
{
    if (g_enabled)
        g_calls.emplace_back(call);
}

const std::vector<std::string>& host_call_log()
{
    return g_calls;
}

void host_call_log_clear()
{
    g_calls.clear();
}
