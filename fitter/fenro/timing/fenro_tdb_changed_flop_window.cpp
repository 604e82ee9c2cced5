// Windows of changed registers: the host's tracking of the registers incremental timing re-timed, the
// facade's observer of the timing nodes the edits touched, and the tracer's tables, switched and restarted
// together.

#include "fitter/fenro/h/fenro_tdb_api.h"

#include "host/timing/h/sta.h"

void FENRO_TDB_API::set_changed_flop_tracking(bool on, bool reset)
{
    m_track_changed_flops = on;
    sta_incr_track_changed_flops(on, reset);
    m_tracker->attach_or_detach_observers(on);
    m_changed_flop_fanins.clear();
}

void FENRO_TDB_API::reset_changed_flop_window()
{
    sta_incr_reset_changed_flops();
    m_tracker->start_window();
    m_traced_changed_flops.clear();
    m_changed_flop_fanins.clear();
    m_trace_seed_flops.clear();
}

void FENRO_TDB_API::stop_changed_flop_tracking()
{
    sta_incr_reset_changed_flops();
    m_tracker->start_window();
    m_new_atoms.clear();
    m_changed_oterms.clear();
    m_changed_locations.clear();
    set_changed_flop_tracking(false, false);
}
