#include "host/session/h/session_timing.h"

#include "host/session/h/host_session.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_manager.h"

TDB_NETLIST* create_session_timing_netlist(const HOST_SESSION& session)
{
    std::vector<TDB_CLOCK_DEFINITION> clocks;
    for (const HOST_CLOCK& clock : session.get_design()->m_clocks)
        clocks.push_back({clock.m_name, clock.m_period_ps, clock.m_pin});
    TDB_NETLIST* netlist =
        TDB_MANAGER::get()->create_tdb_netlist(session.get_atom_netlist(), session.get_routing(), std::move(clocks));
    netlist->get_sta().full_update();
    return netlist;
}
