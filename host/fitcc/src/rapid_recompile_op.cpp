/*
 * Holds process-wide state for recompile fixups: three on/off flags, a set of locations vetoed for
 * routing preservation, and a pointer to earlier directives. Flags and pointer are atomics that
 * are read and written independently, while the veto set is guarded by a mutex. Vetoes accumulate
 * until they are cleared explicitly.
 */
#include "host/fitcc/h/rapid_recompile_op.h"

#include "host/core/h/host_call_log.h"

#include <atomic>
#include <mutex>
#include <set>

namespace
{
std::atomic<bool> g_place_fixup_fenro{false};
std::atomic<bool> g_place_fixup_flow{false};
std::atomic<bool> g_hold_fixup_flow{false};
std::mutex g_veto_mutex;
std::set<int> g_vetoed_locations;
// Only the address is kept and nothing here deletes it, so the directives must outlive their use
// through the getter.
std::atomic<const A2C_DIRECTIVES*> g_previous_a2c_directives{nullptr};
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
    // Three separate loads, not one snapshot, so a concurrent setter may fall between them.
    // Short-circuiting also means the fenro query, which writes a call-log record, runs only when
    // the place fixup flow flag is off.
    return is_recompile_place_fixup_flow() || is_recompile_place_fixup_fenro() || is_recompile_hold_fixup_flow();
}

bool RAPID_RECOMPILE_OP::is_candidate_for_routing_preservation(int location)
{
    // Negative locations are rejected before the lock is taken. The veto query locks g_veto_mutex
    // itself, and std::mutex is not recursive, so never call this while holding it.
    return location >= 0 && !is_routing_preservation_vetoed(location);
}

void RAPID_RECOMPILE_OP::set_veto_routing_preservation(int location)
{
    host_call_log_record("RAPID_RECOMPILE_OP::set_veto_routing_preservation");
    const std::lock_guard<std::mutex> lock(g_veto_mutex);
    // Vetoing a location twice has no further effect, because the set keeps one copy.
    g_vetoed_locations.insert(location);
}

bool RAPID_RECOMPILE_OP::is_routing_preservation_vetoed(int location)
{
    const std::lock_guard<std::mutex> lock(g_veto_mutex);
    return g_vetoed_locations.contains(location);
}

void RAPID_RECOMPILE_OP::clear_routing_preservation_vetoes()
{
    const std::lock_guard<std::mutex> lock(g_veto_mutex);
    g_vetoed_locations.clear();
}

const A2C_DIRECTIVES* RAPID_RECOMPILE_OP::get_previous_a2c_directives()
{
    return g_previous_a2c_directives.load();
}

void RAPID_RECOMPILE_OP::set_previous_a2c_directives(const A2C_DIRECTIVES* directives)
{
    g_previous_a2c_directives.store(directives);
}
