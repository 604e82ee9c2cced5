// Whether atoms belong to the clock network, per-node value tables, and delay writes onto timing edges
// (the clock-skew optimiser writes skewed clock-edge delays this way).

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

namespace
{
void write(TDB_EDGE* edge, const FENRO_4_DELAYS& d, int corner)
{
    edge->set_4_delays(d.max_rise, d.min_rise, d.max_fall, d.min_fall, corner);
}
} // namespace

bool FENRO_TDB_API::is_iterm_in_clock_network(const CDB_ATOM_NODE* atom, unsigned port_type) const
{
    // A terminal that has no timing node is reported as outside the clock network.
    const TDB_NODE* node = get_tdb_node_from_iterm(atom->get_input_term_by_type(static_cast<int>(port_type)));
    return node != nullptr && sta_is_node_in_clock_network(node);
}

// A combinational cell counts as soon as one input lies in the clock network. A register counts
// through its data, synchronous load, load data or synchronous clear input, or through an output.
// Its clock pin is not tested, so being clocked does not qualify it. Other kinds of atom yield
// false.
bool FENRO_TDB_API::is_clock_network_atom(const CDB_ATOM_NODE* atom) const
{
    if (atom->is_lcell_comb())
    {
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
            if (sta_is_node_in_clock_network(get_tdb_node_from_iterm(iterm)))
                return true;
        return false;
    }
    if (!atom->is_ff())
        return false;
    if (sta_is_node_in_clock_network(get_tdb_node_from_iterm(atom->get_input_term_by_type(DB_IPORT_DATA_IN))))
        return true;
    for (const unsigned port : {DB_IPORT_SLOAD, DB_IPORT_SDATA, DB_IPORT_SCLR})
        if (is_iterm_in_clock_network(atom, port))
            return true;
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        if (sta_is_node_in_clock_network(m_tdb_netlist->get_tdb_node_from_oterm(oterm)))
            return true;
    return false;
}

// The table grows on demand and pads with -1, which get_fanin_depth reads as not yet computed.
// Writing node 5 into a table of 3 entries resizes it to 6 and leaves entries 3 and 4 at -1.
void FENRO_TDB_API::set_node_value(const TDB_NODE* node, std::vector<int>& values, int value)
{
    const auto id = static_cast<std::size_t>(node->get_id());
    if (id >= values.size())
        values.resize(id + 1, -1);
    values[id] = value;
}

// Expects exactly one record per corner. Fetching the edge also notes the register as a trace
// seed, so a later traced query starts from it.
void FENRO_TDB_API::set_edge_delays(const CDB_ATOM_NODE* reg, const std::vector<FENRO_4_DELAYS>& delays)
{
    TDB_EDGE* edge = get_register_clock_edge(reg);
    if (edge == nullptr)
        return;
    const int corners = m_tdb_netlist->get_corner_manager().get_num_corners();
    if (static_cast<int>(delays.size()) != corners)
        FENRO_INTERNAL_ERROR("delay_vec.size() == num_corners || (ideal_edge_delay && delay_vec.size() == 1)");
    for (int corner = 0; corner < corners; ++corner)
        write(edge, delays[corner], corner);
}

void FENRO_TDB_API::set_edge_4_delays(TDB_EDGE* edge, const std::vector<FENRO_4_DELAYS>& delays,
                                      bool current_corner_only, bool ideal_edge_delay)
{
    // Only the last record is used here, whatever the number supplied, and the other corners keep
    // their delays.
    if (current_corner_only)
    {
        if (delays.empty())
            FENRO_INTERNAL_ERROR("delay_vec.size() > 0");
        write(edge, delays.back(), m_tdb_netlist->get_current_internal_corner());
        return;
    }
    const int corners = m_tdb_netlist->get_corner_manager().get_num_corners();
    if (!(static_cast<int>(delays.size()) == corners || (ideal_edge_delay && delays.size() == 1)))
        FENRO_INTERNAL_ERROR("delay_vec.size() == num_corners || (ideal_edge_delay && delay_vec.size() == 1)");
    // With an ideal edge the first record goes to every corner, even when a full set was passed.
    for (int corner = 0; corner < corners; ++corner)
        write(edge, delays[ideal_edge_delay ? 0 : corner], corner);
}
