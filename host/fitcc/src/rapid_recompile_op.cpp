#include "host/fitcc/h/rapid_recompile_op.h"

#include "host/core/h/host_call_log.h"

#include <atomic>

namespace
{
std::atomic<bool> g_place_fixup_fenro{false};
std::atomic<bool> g_place_fixup_flow{false};
std::atomic<bool> g_hold_fixup_flow{false};
} // namespace

bool RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro()
{
    host_call_log_record("RAPID_RECOMPILE_OP::is_recompile_place_fixup_fenro");
    return g_place_fixup_fenro.load();
}

void RAPID_RECOMPILE_OP::set_recompile_place_fixup_fenro(bool on)
{
    g_place_fixup_fenro.store(on);
}

bool RAPID_RECOMPILE_OP::is_recompile_place_fixup_flow()
{
    return g_place_fixup_flow.load();
}

void RAPID_RECOMPILE_OP::set_recompile_place_fixup_flow(bool on)
{
    g_place_fixup_flow.store(on);
}

bool RAPID_RECOMPILE_OP::is_recompile_hold_fixup_flow()
{
    return g_hold_fixup_flow.load();
}

void RAPID_RECOMPILE_OP::set_recompile_hold_fixup_flow(bool on)
{
    g_hold_fixup_flow.store(on);
}

bool RAPID_RECOMPILE_OP::is_post_route_fixup_flow()
{
    return is_recompile_place_fixup_flow() || is_recompile_place_fixup_fenro() || is_recompile_hold_fixup_flow();
}
