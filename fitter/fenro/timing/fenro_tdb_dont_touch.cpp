/*
 * Marks atoms as timing-don't-touch, with a reason, in one pass over the atom netlist. The ids of
 * clock nodes are gathered from the timing netlist's edges beforehand, so each atom is tested by
 * looking up the nodes of its cell. The same pass steps back from registers that refuse retiming
 * over an untimed transfer and marks the registers that feed them. A separate query tells whether
 * the placer holds data for a combinational cell.
 */
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/fitcc/h/fitcc_atom_mod_drc.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_vpr_facade.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdc_accessories.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace
{
// A mask rather than a bit number, so it can be tested directly against the flags that the DRC
// hands back.
constexpr std::uint64_t UNTIMED_TRANSFER_REFUSAL = std::uint64_t{1} << AMM_FLAG_BIT_SYNCHRONIZER;

// The clock input of a register: the clock network ends there, and the register stays free to change.
bool is_clock_sink(const TDB_NODE* node)
{
    if (node == nullptr || node->get_iterm() == nullptr)
        return false;
    // A bypassed register's clock input times nothing, so it has no fanout; it still ends the clock network.
    if (node->get_fanout_edge_ids().empty())
        return node->get_iterm()->get_my_node()->is_ff() && node->get_iterm()->get_port_type() == DB_IPORT_CLK;
    // One fanout edge that is not a clock edge disqualifies the pin: two clock edges make a sink,
    // a clock edge and a data edge do not.
    for (const TDB_EDGE* edge : node->get_fanout_edges())
        if (!edge->is_clock_edge())
            return false;
    return true;
}

// Ids of the nodes on clock edges, in the clock network, or fed by a clock-network node that is not a
// clock source; register clock inputs excepted.
std::unordered_set<int> collect_clock_nodes(const TDB_NETLIST& tdb)
{
    std::unordered_set<int> clock_nodes;
    // Every insertion goes through this filter, so the exception for register clock inputs holds
    // for all the cases below. An id reached over several edges is stored once.
    const auto add = [&](int id) {
        if (!is_clock_sink(tdb.get_node(id)))
            clock_nodes.insert(id);
    };
    // Edge ids run up to a bound and may have gaps, hence the null test.
    for (int id = 0; id < tdb.get_edge_bound(); ++id)
    {
        const TDB_EDGE* edge = tdb.get_edge(id);
        if (edge == nullptr)
            continue;
        const TDB_NODE* src = edge->get_src_node();
        const TDB_NODE* dst = edge->get_dst_node();
        // A clock-type edge, or one that leads into the clock network, puts both of its ends in
        // the set.
        if ((edge->get_flags() & TDB_EDGE_CLOCK_TYPE_MASK) != 0 || (dst != nullptr && dst->is_in_clock_network()))
        {
            add(edge->get_src_id());
            add(edge->get_dst_id());
        }
        else if (src != nullptr && src->is_in_clock_network() && !is_clock_sink(src))
        {
            // Here the edge leaves the clock network. The node it reaches is added only if the
            // source is not a clock source, so what a clock source feeds directly is not caught by
            // this case.
            add(edge->get_src_id());
            if (!src->is_clock_source())
                add(edge->get_dst_id());
        }
    }
    return clock_nodes;
}

// Whether the output's atom may not be retimed because it takes part in an untimed transfer.
bool refuses_untimed_transfer(const FITCC_ATOM_MOD_DRC& drc, const CDB_ATOM_OTERM* oterm)
{
    // Read only after a refusal, because of the short-circuit. A refusal without the synchronizer
    // bit gives false.
    std::uint64_t flags = 0;
    return !drc.atom_mod_allowed_for_operation(oterm, AMM_OP_RETIME, nullptr, &flags, nullptr, false) &&
           (flags & UNTIMED_TRANSFER_REFUSAL) != 0;
}

} // namespace

void FENRO_TDB_API::mark_timing_dont_touch(const CDB_ATOM_NETLIST* netlist)
{
    const std::unordered_set<int> clock_nodes = collect_clock_nodes(*m_tdb_netlist);
    const bool check_transfers = FENRO_KEYS::CHECK_ASYNC_TRANSFER.read() > 0;
    const FITCC_ATOM_MOD_DRC* drc = m_env->get_atom_mod_drc();
    int marked = 0;
    for (const CDB_ATOM_NODE* atom : netlist->nodes())
    {
        const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
        if (cell == nullptr)
            continue;
        // Null for anything but a register, which turns off the transfer check for that atom.
        const CDB_ATOM_OTERM* q = atom->is_ff() ? atom->get_output_term_by_type(DB_OPORT_Q) : nullptr;
        // The cheap tests come first, so the DRC is asked only about registers whose Q drives
        // something. A null DRC disables the check.
        if (check_transfers && drc != nullptr && q != nullptr && q->has_fanout(true) &&
            refuses_untimed_transfer(*drc, q))
            for (const int keeper_id : cell->keeper_range())
            {
                const TDB_NODE* keeper = m_tdb_netlist->get_node(keeper_id);
                for (const TDB_EDGE* edge : keeper->get_fanin_edges(fenro_keeper_fanin_type(*keeper)))
                {
                    const TDB_NODE* src = edge->get_src_node();
                    // Goes from the timing edge back to the netlist: the source node's input
                    // terminal, its driver through the hierarchy, then the driver's atom. A null
                    // at any step leaves source_reg null and the edge is skipped.
                    const CDB_ATOM_ITERM* iterm = src != nullptr ? src->get_iterm() : nullptr;
                    const CDB_ATOM_OTERM* driver =
                        iterm != nullptr ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
                    const CDB_ATOM_NODE* source_reg = driver != nullptr ? driver->get_my_node() : nullptr;
                    // Registers that already carry a mark are passed over, so they are not counted
                    // either.
                    if (source_reg == nullptr || !source_reg->is_ff() || is_timing_dont_touch(source_reg))
                        continue;
                    const CDB_ATOM_OTERM* source_q = source_reg->get_output_term_by_type(DB_OPORT_Q);
                    // The source is marked only if its own Q does not refuse for the same reason
                    // and this edge is untimed.
                    if ((source_q == nullptr || !refuses_untimed_transfer(*drc, source_q)) &&
                        !tdc_get_accessories()->is_edge_timed(edge))
                    {
                        set_timing_dont_touch(source_reg, TIMING_DONT_TOUCH_UNTIMED_TRANSFER_SOURCE);
                        ++marked;
                    }
                }
            }
        // The first node with a reason decides for the whole atom. Within a node the clock network
        // outranks max skew, which outranks a slack that cannot be updated incrementally.
        for (const int node_id : cell->total_range())
        {
            const TDB_NODE* node = m_tdb_netlist->get_node(node_id);
            int reason = 0;
            if (clock_nodes.contains(node_id))
                reason = TIMING_DONT_TOUCH_CLOCK_NETWORK;
            else if (sta_tdb_node_has_max_skew(node))
                reason = TIMING_DONT_TOUCH_MAX_SKEW;
            else if (!sta_slack_can_be_updated_incrementally(node))
                reason = TIMING_DONT_TOUCH_NOT_INCREMENTAL;
            if (reason != 0)
            {
                set_timing_dont_touch(atom, reason);
                break;
            }
        }
    }
    fenro_msg_debug(FENRO_DEBUG_LEVEL, "%s",
                    ("Number of FF's marked as source of cross clock transfer: " + std::to_string(marked)).c_str());
}

bool fenro_any_lut_has_placer_data(const CDB_ATOM_NETLIST* netlist)
{
    // Without a placer facade there is no data to find, so the answer is false.
    const FMAIN_VPR_FACADE* placer = FMAIN_ENV::get_vpr_facade();
    if (placer == nullptr)
        return false;
    for (const CDB_ATOM_NODE* atom : netlist->nodes())
        if (atom->is_lcell_comb() && placer->has_placer_data(atom))
            return true;
    return false;
}
