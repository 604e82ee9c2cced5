#include "host/driver/driver_fenro.h"

#include <cstdio>
#include <ostream>

#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_plan_list.h"
#include "host/core/h/msg_capture.h"
#include "host/session/h/host_design.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"

namespace
{

void print_wns(const char* when, TDB_NETLIST& timing, std::ostream& out)
{
    sta_update_if_stale(&timing);
    out << "WNS per domain " << when << ":\n";
    for (const auto& [domain, values] : sta_get_wns_map(&timing))
        out << "  domain {" << domain.src_clock << "," << domain.dst_clock << "}: " << values.second << " ps\n";
}

} // namespace

bool run_post_route_optimiser(HOST_SESSION& session, std::ostream& out, std::ostream& errors)
{
    TDB_NETLIST* timing = nullptr;
    try
    {
        timing = create_session_timing_netlist(session);
    }
    catch (const TDB_ERROR& error)
    {
        errors << "design " << session.get_design()->m_name << ": timing: " << error.what() << '\n';
        return false;
    }
    const FENRO_STRATEGY_TYPE strategy = FENRO_STRATEGY_POST_ROUTE_KELO;
    out << "Optimiser phase: " << fenro_plan_name(strategy) << '\n';
    print_wns("before", *timing, out);
    out.flush();
    // The phase's own debug lines (its plan), at the levels the ini asks for, go to standard output while it runs.
    msg_set_echo(stdout);
    const bool ran = fenro(strategy, FENRO_OPTIONS{});
    std::fflush(stdout);
    msg_set_echo(nullptr);
    out << "Optimiser call " << (ran ? "succeeded" : "failed") << '\n';
    print_wns("after", *timing, out);
    TDB_MANAGER::get()->delete_tdb_netlist();
    return ran;
}
