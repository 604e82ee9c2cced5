// The delay of a register's clock edge, read from a template register and written on a new one so that a
// copy sees its clock like the original.

#include "fitter/fenro/h/fenro_tdb_api.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_constants.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
// The clock edges from the register's clock inputs into its cell; internal error for more than one.
TDB_EDGE* single_clock_edge(const FENRO_TDB_API& api, const CDB_ATOM_NODE* atom)
{
    std::vector<TDB_EDGE*> clk_edges;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        if (!iterm->is_used_as(DB_IPORT_CLK))
            continue;
        if (const TDB_NODE* node = api.get_tdb_node_from_iterm(iterm))
            for (TDB_EDGE* edge : node->get_fanout_edges())
                if (edge->is_clock_edge())
                    clk_edges.push_back(edge);
    }
    if (clk_edges.size() > 1)
        FENRO_INTERNAL_ERROR("clk_edges.size() == 1");
    return clk_edges.empty() ? nullptr : clk_edges.front();
}
} // namespace

void FENRO_TDB_API::set_clock_edge_delay(const CDB_ATOM_NODE* atom, int delay, bool single)
{
    TDB_EDGE* edge = single_clock_edge(*this, atom);
    if (edge == nullptr)
        return;
    if (single)
    {
        edge->set_4_delays(delay, delay, delay, delay);
        return;
    }
    for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
        edge->set_4_delays(delay, delay, delay, delay, corner);
}

int FENRO_TDB_API::get_clock_edge_delay(const CDB_ATOM_NODE* atom) const
{
    const TDB_EDGE* edge = single_clock_edge(*this, atom);
    if (edge == nullptr)
        return 0;
    const std::array<int, 4> delays = edge->get_4_delays();
    const int max = *std::max_element(delays.begin(), delays.end());
    const int min = *std::min_element(delays.begin(), delays.end());
    if (max > 0 && min < 0)
        return 0;
    return std::abs(max) > std::abs(min) ? max : min;
}
