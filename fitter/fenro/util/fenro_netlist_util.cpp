/*
 * Answers questions about atoms, their terminals and timing nodes: chain membership, a lone LUT
 * input, global signals, clock fan-in and wire LUT use. The functions keep no state of their own
 * and read the netlist, placement and timing data of the host.
 */
#include "fitter/fenro/h/fenro_netlist_util.h"

#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/place_db.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"

namespace
{

// Kinds that has_global_input does not count as global.
constexpr int LOCAL_GLOBAL_KINDS[] = {0, 3, 5};
constexpr int GLOBAL_KIND_10 = 10;

bool is_chain_output(int usage)
{
    return usage == DB_OPORT_CARRY_OUT || usage == DB_SUM_OUT || usage == DB_OPORT_SHARE_OUT;
}
bool is_chain_input(int port_type)
{
    return port_type == DB_IPORT_CARRY_IN || port_type == DB_IPORT_SHARE_IN;
}
// Relies on the port types from DATAA to DATAF being consecutive values.
bool is_six_input_data_port(int port_type)
{
    return port_type >= DB_IPORT_DATAA && port_type <= DB_IPORT_DATAF;
}

} // namespace

// A chain port counts only when in use: an output needs fanout, an input a connection.
bool is_lcell_part_of_a_chain(const CDB_ATOM_NODE* atom)
{
    if (!atom->is_lcell_comb())
        return false;
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
        if (is_chain_output(oterm->get_port_type()) && oterm->has_fanout())
            return true;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        if (iterm->is_connected() && is_chain_input(iterm->get_port_type()))
            return true;
    return false;
}

// True when the atom's only connected input is one of DATAA to DATAF. The port type is stored as
// soon as a candidate is found, so it may be set even when a second input then makes the answer
// false; read it only on true.
bool get_single_lut_data_input(const CDB_ATOM_NODE* atom, int* port_type)
{
    if (!atom->is_lcell_comb())
        return false;
    bool found = false;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        if (!iterm->is_connected())
            continue;
        if (found || !is_six_input_data_port(iterm->get_port_type()))
            return false;
        found = true;
        if (port_type != nullptr)
            *port_type = iterm->get_port_type();
    }
    return found;
}

// One connected input of a global kind is enough. Kind 5 does not count, kind 10 counts only with
// include_type_10, and a kind outside the list, such as 1, does.
bool has_global_input(const CDB_ATOM_NODE* atom, bool include_type_10)
{
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    {
        if (!iterm->is_connected())
            continue;
        const int kind = iterm->get_global();
        bool local = kind == GLOBAL_KIND_10 && !include_type_10;
        for (const int local_kind : LOCAL_GLOBAL_KINDS)
            local = local || kind == local_kind;
        if (!local)
            return true;
    }
    return false;
}

// Gives text such as "path:PORT atom 12".
std::string get_iterm_display_name(const CDB_ATOM_ITERM* iterm)
{
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    return atom->get_string_hpath() + ":" + iterm->get_wysiwyg_port_name() + " atom " + std::to_string(atom->get_id());
}

bool has_clock_network_fanin(const TDB_NODE* node)
{
    for (const TDB_EDGE* edge : node->get_fanin_edges())
        if (sta_is_node_in_clock_network(edge->get_src_node()))
            return true;
    return false;
}

// Looks for a flip-flop at this location that uses a wire LUT, leaving out the atom given as
// except. Without an A2C interface the answer is false.
bool fenro_half_wirelut_in_use(int gid, const CDB_ATOM_NODE* except)
{
    const A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
    if (a2c == nullptr)
        return false;
    for (const CDB_ATOM_NODE* atom : PLACE_DB::get()->get_half_ale_atoms_at(gid))
        if (atom != except && atom->is_ff() && a2c->uses_wirelut(atom))
            return true;
    return false;
}
