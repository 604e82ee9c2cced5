/*
 * Builds a session's timing netlist from its atoms, routing and clocks, applies row-clock delays
 * to the block clocks and runs the analysis. The session must already hold a design and a fitter,
 * since both are dereferenced here.
 */
#include "host/session/h/session_timing.h"

#include "host/place/h/lchip_kelo_manager.h"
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
    // The block clocks ride row clocks, delayed as the chip's row-clock state says.
    LCHIP_ROWCLOCK_STATE& rowclocks = session.get_fitter()->rowclocks();
    LCHIP_KELO_MANAGER kelo(session.get_device(), &rowclocks);
    kelo.route_block_clocks_to_rowclocks(*session.get_atom_netlist());
    // Comes after the routing call, which works on this same row-clock state, and before the full
    // update, so that the analysis covers these delays.
    for (const auto& [iterm, rowclock] : rowclocks.m_routed_rowclocks)
        netlist->retime_clock_rowclock(*iterm, kelo.get_routed_rowclock_delay(iterm));
    netlist->get_sta().full_update();
    return netlist;
}
