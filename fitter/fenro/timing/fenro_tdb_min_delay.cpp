// The best delay a connection can reach between two given pins, asked of the min-delay router.

#include "fitter/fenro/h/fenro_tdb_api.h"

#include "fitter/tarvon/h/tarvon_mindelay_router.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/timing/h/tdc_accessories.h"
#include "host/vcm/h/vcm.h"

namespace
{
// The max half of a cell-delay pair; a missing cell delay adds nothing.
std::int32_t cell_delay_max(const TARVON::CONNECTION_RESULT::DELAY_PAIR& pair)
{
    return pair == TARVON::CONNECTION_RESULT::NO_DELAY ? 0 : pair.second;
}
} // namespace

// Adds the connection to the caller's router, routes, and returns the fastest and slowest delay.
// The pair {-1, -1} means that no delay was obtained.
std::pair<std::int32_t, std::int32_t> FENRO_TDB_API::get_min_delay(TARVON::MINDELAY_ROUTER& router,
                                                                   const CDB_ATOM_OTERM* source,
                                                                   const CDB_ATOM_ITERM* iterm,
                                                                   std::uint32_t source_gid, std::uint32_t sink_gid)
{
    const TDC_ACCESSORIES* accessories = tdc_get_accessories();
    const TDB_NETLIST* timing_netlist = accessories != nullptr ? accessories->get_tdb_netlist() : nullptr;
    // The router is told whether timing may change at the sink, which depends on the don't-touch
    // mark of the atom that owns the input terminal.
    const bool timing_modifiable = !VCM::has_timing_dont_touch(iterm->get_my_node(), timing_netlist);
    router.add_connection(source, iterm, timing_modifiable, source_gid, sink_gid);
    const TARVON::MINDELAY_RESULT result = router.route_all_new_connections();
    if (!result.routing_succeeded())
        return {-1, -1};
    const TARVON::CONNECTION_RESULT connection = result.get_delay_estimate(iterm);
    // A successful route may still carry no arc delay, so this is tested before front() is read.
    if (connection.arc_delays.empty())
        return {-1, -1};
    const auto [fastest, slowest] = connection.arc_delays.front();
    // Cell delays are added to the slow end only. An arc of {100, 250} with a sink cell maximum of
    // 40 and no source cell delay gives {100, 290}.
    return {fastest,
            slowest + cell_delay_max(connection.sink_cell_delay) + cell_delay_max(connection.source_cell_delay)};
}
