// Routed delays of a connection, hop by hop, as the timing netlist's hop trees hold them.

#include "host/vcm/h/vcm.h"

#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>
#include <cmath>

namespace
{
int seconds_to_ps(float seconds)
{
    // Rounding instead of truncating keeps a float just under a whole picosecond from losing one:
    // 2.5e-10 s gives 250, not 249.
    return static_cast<int>(std::lround(static_cast<double>(seconds) * 1e12));
}
} // namespace

// Walks backwards from the load, one routed hop per pass; the table entry is written only after
// the whole walk succeeds, so an early return leaves any previous entry untouched.
void VCM::get_current_delays_for_connection(const CDB_ATOM_ITERM* iterm, VCM_DELAY_TABLE& table, const void*) const
{
    TDB_NETLIST* netlist = TDB_MANAGER::get()->get_tdb_netlist();
    if (netlist == nullptr)
        return;
    const TDB_RE_HOP_MANAGER& hops = *netlist->get_re_hop_manager();
    std::vector<TARVON::DELAY_BUDGET> delays;
    for (const CDB_ATOM_ITERM* t = iterm; t != nullptr;)
    {
        const int hop = hops.get_re_hop_for_iterm(t);
        if (hop == -1)
            return; // an unrouted hop: no delays for the connection
        const TDB_RE_HOP sum = netlist->get_re_hop_delays()->get_partial_sum(hops, hop);
        // The range spans both the a and b delays: the smaller minimum and the larger maximum.
        delays.push_back(
            {seconds_to_ps(std::min(sum.min_a, sum.min_b)), seconds_to_ps(std::max(sum.max_a, sum.max_b))});
        const CDB_ATOM_OTERM* driver = t->get_source(CDB_TRAVERSE::FLATTEN);
        const CDB_ATOM_NODE* atom = driver != nullptr ? driver->get_my_node() : nullptr;
        // Only a kelo-marked register continues the walk, through its data input; any other driver
        // ends it.
        t = atom != nullptr && CUT_ATOM_UTIL::is_kelo_marked_reg(atom) ? atom->get_input_term_by_type(DB_IPORT_DATA_IN)
                                                                       : nullptr;
    }
    // Hops were collected load first; reversed, one register in the path gives {source to
    // register, register to load}.
    std::reverse(delays.begin(), delays.end());
    table[iterm] = std::move(delays);
}
