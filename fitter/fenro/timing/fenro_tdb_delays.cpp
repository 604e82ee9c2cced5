// Edges into timing nodes and the delays read from them: interconnect and clock edges, per-corner delay
// records, interconnect bounds, clock skew, clock-to-output, LUT arcs, routing-element hop and DSP micro
// delays.

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_vpr_facade.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// The array holds maximum and minimum rise, then maximum and minimum fall. Swapping exchanges the
// pairs and keeps the order within each: {10, 8, 12, 9} becomes {12, 9, 10, 8}.
FENRO_4_DELAYS to_record(const std::array<int, 4>& d, bool swap_rise_fall)
{
    if (swap_rise_fall)
        return {d[2], d[3], d[0], d[1]};
    return {d[0], d[1], d[2], d[3]};
}

// Seconds of a routing-element hop to ps, rounded half away from zero; the host's undefined value is illegal.
int hop_seconds_to_ps(float seconds)
{
    // Tested before scaling, because the marker would otherwise be turned into an ordinary-looking
    // number.
    if (seconds == TDB_RE_HOP_NO_VALUE)
        return CDB_ILLEGAL_TSM_DELAY;
    const double ps = static_cast<double>(seconds) * 1e12;
    // The cast truncates towards zero, so half is added with the sign of the value: 12.6 becomes
    // 13 and -12.6 becomes -13.
    return static_cast<int>(ps >= 0 ? ps + 0.5 : ps - 0.5);
}
} // namespace

// Reads LUT arc delays from the device timing model if one was loaded, else from the placer. If
// neither supplies the arc, the zero-initialised values remain and the eight results are 0.
void FENRO_TDB_API::get_comb_cell_delay(int lut_input, int selector, std::array<int, 8>& out, bool swap) const
{
    FMAIN_LUT_ARC_DELAYS seconds{};
    if (m_fdi_timing_model != nullptr)
    {
        if (const FDI_CELL_DELAY* arc = m_fdi_timing_model->get_lut_cell_delay(lut_input, selector))
            for (int edge = 0; edge < 4; ++edge)
                for (int point = 0; point < 2; ++point)
                    seconds[edge][point] = arc->get_delay(edge, point, 0);
    }
    else if (const FMAIN_VPR_FACADE* placer = FENRO_DESIGN::Get()->get_vpr_facade())
        seconds = placer->get_lut_delays(lut_input, selector);
    static constexpr std::array<int, 4> EDGE_ORDER{0, 2, 1, 3};
    static constexpr std::array<int, 4> SWAPPED_EDGE_ORDER{3, 1, 2, 0};
    const std::array<int, 4>& order = swap ? SWAPPED_EDGE_ORDER : EDGE_ORDER;
    // Results are grouped by point, four edges each. Element 5 is point 1, position 1, which reads
    // edge 2 normally and edge 1 when swapped. The conversion to ps truncates, unlike the rounding
    // used for routing hops.
    for (int point = 0; point < 2; ++point)
        for (int i = 0; i < 4; ++i)
            out[point * 4 + i] = static_cast<int>(seconds[order[i]][point] * 1e12f);
}

// Returns the first interconnect edge that has a source node; cell arcs and edges without a source
// are passed over.
TDB_EDGE* FENRO_TDB_API::get_ic_fanin_edge(const TDB_NODE* node) const
{
    for (TDB_EDGE* edge : node->get_fanin_edges())
        if (edge->is_ic() && edge->get_src_node() != nullptr)
            return edge;
    return nullptr;
}

// Stricter than get_ic_fanin_edge: the edge must also be meant for TDC and start outside the clock
// network, so a clock connection is not mistaken for data.
TDB_EDGE* FENRO_TDB_API::get_data_fanin_edge(const TDB_NODE* node) const
{
    for (TDB_EDGE* edge : node->get_fanin_edges())
    {
        const TDB_NODE* src = edge->get_src_node();
        if (edge->is_for_tdc() && edge->is_ic() && src != nullptr && !sta_is_node_in_clock_network(src))
            return edge;
    }
    return nullptr;
}

// Looks for clock edges attached to the terminal's own node first and searches its fan-out only if
// there are none. Null covers both a missing node and a node without a clock edge.
TDB_EDGE* FENRO_TDB_API::get_clock_edge(const CDB_ATOM_ITERM* iterm) const
{
    const TDB_NODE* node = get_tdb_node_from_iterm(iterm);
    if (node == nullptr)
        return nullptr;
    const std::vector<TDB_EDGE*> clock_edges = node->get_clock_edges();
    if (!clock_edges.empty())
        return clock_edges.front();
    // A register's clock input hands the clock to its keeper through the clock edge leaving it.
    for (TDB_EDGE* edge : node->get_fanout_edges())
        if (edge->is_clock_edge())
            return edge;
    return nullptr;
}

std::vector<TDB_EDGE*> FENRO_TDB_API::get_register_clock_edges(const CDB_ATOM_NODE* atom) const
{
    std::vector<TDB_EDGE*> edges;
    if (atom == nullptr || !atom->is_ff())
        return edges;
    const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
    if (cell == nullptr)
        return edges;
    // The analysis keeps a register's storage points among the cell's keepers.
    for (const int id : cell->keeper_range())
    {
        const TDB_NODE* keeper = m_tdb_netlist->get_node(id);
        if (keeper == nullptr || !keeper->is_keeper())
            continue;
        const std::vector<TDB_EDGE*> own = keeper->get_clock_edges();
        // Each keeper's edges go in at the front, so later keepers come first in the result. The
        // two callers below accept only a single edge and do not depend on this order.
        edges.insert(edges.begin(), own.begin(), own.end());
    }
    return edges;
}

// Serves callers that are about to write the edge, so it also notes the register as a seed for
// traced queries. Code that merely reads should use get_register_clock_edges, which leaves the
// seed table alone. More than one clock edge is an internal error.
TDB_EDGE* FENRO_TDB_API::get_register_clock_edge(const CDB_ATOM_NODE* atom)
{
    const std::vector<TDB_EDGE*> edges = get_register_clock_edges(atom);
    if (edges.empty())
        return nullptr;
    if (edges.size() != 1)
        FENRO_INTERNAL_ERROR("clk_edges.size() == 1");
    if (edges.front() != nullptr)
        m_trace_seed_flops.emplace(atom, 1);
    return edges.front();
}

// Reduces the four delays to the one furthest from zero, keeping its sign: {-40, -10, -25, -30}
// gives -40. If the values lie on both sides of zero there is no common direction and the answer
// is 0, as it is for a register without a clock edge.
int FENRO_TDB_API::get_clock_edge_delay(const CDB_ATOM_NODE* atom) const
{
    const std::vector<TDB_EDGE*> edges = get_register_clock_edges(atom);
    if (edges.empty())
        return 0;
    if (edges.size() != 1)
        FENRO_INTERNAL_ERROR("clk_edges.size() == 1");
    const std::array<int, 4> d = edges.front()->get_4_delays();
    const int hi = *std::max_element(d.begin(), d.end());
    const int lo = *std::min_element(d.begin(), d.end());
    if (hi > 0 && lo < 0)
        return 0;
    // Widened before taking the absolute value, because the magnitude of the smallest int does not
    // fit in an int.
    return std::abs(static_cast<long long>(lo)) < std::abs(static_cast<long long>(hi)) ? hi : lo;
}

// Finds the longest combinational path back to a keeper, counted in input terminals passed. Output
// nodes add nothing, so two LUTs in series count as 2. Results are cached in the caller's table,
// which must be emptied when connectivity changes or old depths will be returned.
int FENRO_TDB_API::get_fanin_depth(const TDB_NODE* node, std::vector<int>& depths) const
{
    if (node->is_keeper())
        return 0;
    const int id = node->get_id();
    if (id < static_cast<int>(depths.size()) && depths[id] != -1)
        return depths[id];
    int depth = 0;
    for (const TDB_EDGE* edge : node->get_fanin_edges())
    {
        const TDB_NODE* src = edge->get_src_node();
        // Clock-network sources are skipped so that the depth covers data logic only.
        if (src == nullptr || sta_is_node_in_clock_network(src))
            continue;
        depth = std::max(depth, get_fanin_depth(src, depths) + (src->get_iterm() != nullptr ? 1 : 0));
    }
    set_node_value(node, depths, depth);
    return depth;
}

// Appends one record per corner in corner order and does not clear the vector, so callers that
// index by corner must pass it empty.
void FENRO_TDB_API::get_tdb_edge_delays(const TDB_EDGE* edge, std::vector<FENRO_4_DELAYS>& out,
                                        bool swap_rise_fall) const
{
    const int corners = m_tdb_netlist->get_corner_manager().get_num_corners();
    for (int corner = 0; corner < corners; ++corner)
        out.push_back(to_record(edge->get_4_delays(corner), swap_rise_fall));
}

// Appends the clock-to-output delays, one record per corner. A missing output node, an output
// without fan-in or a missing clock edge gives false, and the vector is then left untouched.
bool FENRO_TDB_API::get_clk_to_q_delays(const CDB_ATOM_NODE* reg, std::vector<FENRO_4_DELAYS>& out) const
{
    const CDB_ATOM_OTERM* q = reg->get_output_term_by_type(DB_OPORT_Q);
    const TDB_NODE* q_node = q != nullptr ? m_tdb_netlist->get_tdb_node_from_oterm(q) : nullptr;
    if (q_node == nullptr || q_node->fanin_edges_size() == 0)
        return false;
    const TDB_EDGE* clock_edge = get_clock_edge(reg->get_input_term_by_type(DB_IPORT_CLK));
    if (clock_edge == nullptr)
        return false;
    // An inverting clock edge exchanges the rise and fall halves of the records.
    const bool inverted = clock_edge->get_unateness() == TDB_NEG_UNATE;
    // When the output node is itself the register's keeper, its fan-in also includes the clock
    // edge. Excluding that leaves the single arc the check below insists on.
    const int fanin_type = q_node->is_register_keeper() ? TDB_EDGE_FANIN_TYPE_NON_CLOCK : TDB_EDGE_FANIN_TYPE_ALL;
    const std::vector<TDB_EDGE*> arcs = q_node->get_fanin_edges(fanin_type);
    if (arcs.size() != 1)
        FENRO_INTERNAL_ERROR("q_node->fanin_edges_size(m_tdb_netlist) == 1");
    get_tdb_edge_delays(arcs.front(), out, inverted);
    return true;
}

int FENRO_TDB_API::get_iterm_ic_max_delay(const CDB_ATOM_ITERM* iterm) const
{
    return ic_delay_bound(iterm, true);
}

int FENRO_TDB_API::get_iterm_ic_min_delay(const CDB_ATOM_ITERM* iterm) const
{
    return ic_delay_bound(iterm, false);
}

// Takes the extreme over rise and fall of both the maximum and minimum analysis. The sentinel
// doubles as the mark for nothing found yet, so the first real value replaces it. A terminal
// without an interconnect edge returns the sentinel, and a hop budget built from it runs from the
// low sentinel to the high one.
int FENRO_TDB_API::ic_delay_bound(const CDB_ATOM_ITERM* iterm, bool largest) const
{
    // The maximum ignores the high sentinel, the minimum the low one.
    const int sentinel = largest ? CDB_MAX_TSM_DELAY : CDB_ILLEGAL_TSM_DELAY;
    const TDB_NODE* node = get_tdb_node_from_iterm(iterm);
    const TDB_EDGE* edge = node != nullptr ? get_ic_fanin_edge(node) : nullptr;
    if (edge == nullptr)
        return sentinel;
    int result = sentinel;
    for (const int maxmin : {TDB_MAX, TDB_MIN})
        for (const int transition : {TDB_RISE, TDB_FALL})
        {
            const int d = edge->get_delay(maxmin, transition);
            if (d != sentinel)
                result = result == sentinel ? d : largest ? std::max(result, d) : std::min(result, d);
        }
    return result;
}

// Appends one record per corner for the terminal's routing hop, which must exist. The hop's a
// values fill the rise fields and its b values the fall fields.
void FENRO_TDB_API::get_re_hop_delays(const CDB_ATOM_ITERM* iterm, std::vector<FENRO_4_DELAYS>& out) const
{
    const int corners = m_tdb_netlist->get_corner_manager().get_num_corners();
    for (int corner = 0; corner < corners; ++corner)
    {
        const int hop = m_tdb_netlist->get_re_hop_manager()->get_re_hop_for_iterm(iterm);
        if (hop == -1)
            FENRO_INTERNAL_ERROR("re_id != KGL::INVALID_ID");
        const TDB_RE_HOP h =
            m_tdb_netlist->get_re_hop_delays(corner)->get_re_hop(*m_tdb_netlist->get_re_hop_manager(), hop).delay;
        out.push_back({hop_seconds_to_ps(h.max_a), hop_seconds_to_ps(h.min_a), hop_seconds_to_ps(h.max_b),
                       hop_seconds_to_ps(h.min_b)});
    }
}

// Returns the largest register micro delay over the cell's keepers and all corners. Only valid for
// DSP atoms that have a timing cell.
int FENRO_TDB_API::get_mac_register_micro_delay(const CDB_ATOM_NODE* atom) const
{
    if (!atom->is_mac())
        FENRO_INTERNAL_ERROR("atom->is_mac()");
    const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
    if (cell == nullptr)
        FENRO_INTERNAL_ERROR("tdb_cell != nullptr");
    int result = CDB_ILLEGAL_TSM_DELAY;
    const int corners = m_tdb_netlist->get_corner_manager().get_num_corners();
    for (const int id : cell->keeper_range())
        for (int corner = 0; corner < corners; ++corner)
        {
            const int d = m_tdb_netlist->get_node(id)->get_micro_delay(TDB_REGISTER_MICRO_DELAY, corner);
            // Zero is taken as no delay and ignored, and an illegal value cannot replace a real
            // one. Readings of 0, 45 and 60 give 60; with only zeros the result stays illegal.
            if (d != 0 && (result == CDB_ILLEGAL_TSM_DELAY || (d != CDB_ILLEGAL_TSM_DELAY && d > result)))
                result = d;
        }
    return result;
}
