#include "host/fitcc/h/rapid_recompile_op.h"

#include "host/core/h/host_call_log.h"

#include <atomic>

namespace
{
std::atomic<bool> g_place_fixup_fenro{false};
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
