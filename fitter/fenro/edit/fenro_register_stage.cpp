/*
 * Puts a duplicate of a register behind the given output: the duplicate takes over the loads, and
 * the original then feeds the duplicate's data input. The result is the duplicate's Q output, or
 * null when the register has no usable location or the output no fanout.
 */
#include "fitter/fenro/h/fenro_register_stage.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/tdb_edge.h"

#include <vector>

CDB_ATOM_OTERM* insert_register_stage(CDB_ATOM_OTERM* oterm)
{
    CDB_ATOM_NODE* reg = oterm->get_my_node();
    float x = -1.0f;
    float y = -1.0f;
    // These checks precede every edit, so a null result leaves the netlist untouched.
    if (!reg->get_eplace_location(x, y) || x < 0.0f || y < 0.0f || !oterm->has_fanout(true))
        return nullptr;
    // The copy's data input is timed from the node its loads were fed from. It is read before they move: the
    // moved loads' edges then start at the copy's own output.
    FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    std::vector<CDB_ATOM_ITERM*> loads;
    collect_fanout_iterms(oterm, loads);
    // One load is enough, as all of them hang on the same output. If any step of the lookup finds
    // nothing, source stays null and the connection is still made.
    const TDB_NODE* first_load = loads.empty() ? nullptr : tdb->get_tdb_node_from_iterm(loads.front());
    const TDB_EDGE* load_edge = first_load != nullptr ? tdb->get_ic_fanin_edge(first_load) : nullptr;
    TDB_NODE* source = load_edge != nullptr ? load_edge->get_src_node() : nullptr;

    FENRO_AMU* amu = FENRO_AMU::Get();
    CDB_ATOM_NODE* copy = amu->duplicate_atom(reg, "dude", false);
    CDB_ATOM_OTERM* q = copy->get_output_term_by_type(DB_OPORT_Q);
    // The loads must move before the copy is connected. The other way round, the copy's data input
    // would itself be a load of oterm and would be moved to the copy's own output.
    amu->move_all_loads(oterm, q);
    FENRO_AMU_CONNECTION connection;
    connection.oterm = oterm;
    connection.load_atom = copy;
    connection.load_port_type = DB_IPORT_DATA_IN;
    connection.iterm = copy->get_input_term_by_type(DB_IPORT_DATA_IN);
    connection.tdb_source = source;
    amu->connect_iterm(connection, true);
    copy->set_eplace_location(x, y);
    if (FENRO_ANNO* anno = tdb->get_anno())
    {
        anno->annotate_input_edges(copy, nullptr);
        anno->annotate_output_edges(copy, nullptr, nullptr);
    }
    return q;
}
