// The M-DUP generator's endpoint-tie test.

#include "fitter/fenro/h/fenro_mdup.h"

#include "fitter/fenro/h/fenro_apply.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"

FENRO_MDUP::FENRO_MDUP()
    : m_endpoint_max_tie(FENRO_KEYS::ENDPOINT_MAX_TIE.read()), m_endpoint_offset(FENRO_KEYS::ENDPOINT_OFFSET.read())
{
}

// Limits how many endpoints of one source are about as critical as the target. The source is taken
// from the first fanin edge that has one. A target with no timing node or no source fails, and a
// maximum of -1 turns the test off.
bool FENRO_MDUP::is_endpoint_tie_ok(const FENRO_APPLY& apply, const CDB_ATOM_ITERM* target) const
{
    if (m_endpoint_max_tie == -1)
        return true;
    const FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
    const TDB_NODE* node = tdb->get_tdb_node_from_iterm(target);
    if (node == nullptr)
        return false;
    const TDB_NODE* source = nullptr;
    for (const TDB_EDGE* edge : node->get_fanin_edges())
        if ((source = edge->get_src_node()) != nullptr)
            break;
    if (source == nullptr)
        return false;
    const int limit = sta_get_min_margin(apply.m_wns_map, node, true) + m_endpoint_offset;
    // The target counts as the first. With a maximum of 2, a target margin of -300 and an offset
    // of 50, the limit is -250: a sibling at -280 makes 2 and passes, a second at -260 makes 3 and
    // fails.
    int count = 1;
    for (const TDB_EDGE* edge : source->get_fanout_edges())
    {
        const TDB_NODE* sibling = edge->get_dst_node();
        if (sibling == nullptr || sibling == node || sibling->get_iterm() == nullptr)
            continue;
        const CDB_ATOM_NODE* atom = sibling->get_iterm()->get_my_node();
        if (atom == nullptr)
            continue;
        if (sta_get_min_margin(apply.m_wns_map, sibling, true) <= limit && ++count > m_endpoint_max_tie)
            return false;
        // A marked sibling atom fails the test whatever its margin.
        if (apply.is_marked(atom))
            return false;
    }
    return true;
}
