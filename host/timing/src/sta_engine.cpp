/*
 * Computes how late and how early signals reach netlist nodes, per clock and per rise or fall, and
 * by when they would have to arrive to meet setup and hold at clocked keepers. Netlist edits queue
 * nodes, refresh cached delays and mark results stale. An update then levels the graph, runs
 * arrivals forward from the clocks, and afterwards runs required times back from the capturing
 * keepers. Both passes share flat value arrays, a compact arc table and edge delays cached for one
 * corner. Slacks, endpoints and the worst and total slack maps are derived from those arrays on
 * request, so an update has to come first.
 */
#include "host/timing/h/sta_engine.h"

#include "host/core/h/msg_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/tdb_netlist.h"

#include <algorithm>
#include <numeric>

namespace
{
// These values double as array offsets, and 1 - transition turns one into the other, so they must
// stay 0 and 1.
constexpr int RISE = 0;
constexpr int FALL = 1;
// Most launch edges examined when two clock periods have a long common multiple.
constexpr std::int64_t MAX_LAUNCH_EDGES = 100000;

int late_add(int value, int delay)
{
    // The sentinel passes through without the delay added. Otherwise an unreached source would
    // turn into an ordinary looking number, and the comparisons with NONE_LATE elsewhere would no
    // longer recognise it.
    return value == STA_ENGINE::NONE_LATE ? value : value + delay;
}

int early_add(int value, int delay)
{
    return value == STA_ENGINE::NONE_EARLY ? value : value + delay;
}

// The four delays are ordered rise max, rise min, fall max, fall min, and the transition is the
// one at the destination of the edge. With {50, 40, 60, 45} a falling output takes 60 as its
// latest delay and 45 as its earliest.
int max_delay(const std::array<int, 4>& d, int transition)
{
    return transition == RISE ? d[0] : d[2];
}

int min_delay(const std::array<int, 4>& d, int transition)
{
    return transition == RISE ? d[1] : d[3];
}

// Source transitions that produce `transition` at the destination of an edge of this unateness.
template <class VISIT>
void for_each_source_transition(int unateness, int transition, VISIT&& visit)
{
    if (unateness == TDB_POS_UNATE)
        visit(transition);
    else if (unateness == TDB_NEG_UNATE)
        visit(1 - transition);
    else
    {
        // Neither unateness holds, so either source transition may cause the output transition and
        // the caller has to merge both.
        visit(RISE);
        visit(FALL);
    }
}
} // namespace

STA_ENGINE::STA_ENGINE(TDB_NETLIST& netlist) : m_netlist(netlist)
{
}

// Storage grows but does not shrink, so the buckets are reused between updates. It must cover
// every level and node id before push is called, because push does no range check.
void STA_ENGINE::DIRTY_QUEUE::prepare(std::size_t levels, std::size_t nodes)
{
    if (buckets.size() < levels)
        buckets.resize(levels);
    if (queued.size() < nodes)
        queued.resize(nodes, 0);
}

void STA_ENGINE::DIRTY_QUEUE::clear()
{
    // Walks the queued nodes and resets just their flags, which keeps the cost tied to the size of
    // the last update and not to the size of the netlist.
    for (std::vector<int>& bucket : buckets)
    {
        for (const int node : bucket)
            queued[static_cast<std::size_t>(node)] = 0;
        bucket.clear();
    }
}

void STA_ENGINE::DIRTY_QUEUE::push(int node, int level)
{
    // The flag stays set after a node has been visited and is reset by clear, so a node enters the
    // queue at most once per pass however many neighbours push it.
    if (queued[static_cast<std::size_t>(node)])
        return;
    queued[static_cast<std::size_t>(node)] = 1;
    buckets[static_cast<std::size_t>(level)].push_back(node);
}

std::size_t STA_ENGINE::arrival_index(int node, int clock, int transition) const
{
    // Layout is node, then clock, then transition, so all values of one node are contiguous. With
    // 3 clocks, node 5, clock 1, falling gives (5 * 3 + 1) * 2 + 1 = 33. The recompute methods
    // rely on this when they copy a whole node from its base index.
    return (static_cast<std::size_t>(node) * static_cast<std::size_t>(m_clocks) + static_cast<std::size_t>(clock)) * 2 +
           static_cast<std::size_t>(transition);
}

std::size_t STA_ENGINE::required_index(int node, int domain, int transition) const
{
    // Same layout with a launch and latch pair in place of the clock, where domain is launch *
    // clocks + latch. With 2 clocks, node 5, launch 1, latch 0, rising gives (5 * 4 + 2) * 2 + 0 =
    // 44.
    return (static_cast<std::size_t>(node) * static_cast<std::size_t>(m_clocks * m_clocks) +
            static_cast<std::size_t>(domain)) *
               2 +
           static_cast<std::size_t>(transition);
}

// Growing keeps existing values and fills new slots with the "no value" sentinels, so it can be
// called after any node is added without losing results.
void STA_ENGINE::resize()
{
    m_clocks = static_cast<int>(m_netlist.get_clocks().size());
    const std::size_t nodes = static_cast<std::size_t>(m_netlist.get_node_bound());
    const std::size_t arrivals = nodes * static_cast<std::size_t>(m_clocks) * 2;
    const std::size_t required = nodes * static_cast<std::size_t>(m_clocks * m_clocks) * 2;
    m_arrival_late.resize(arrivals, NONE_LATE);
    m_arrival_early.resize(arrivals, NONE_EARLY);
    // The sentinels are swapped compared with the arrivals: a setup requirement is merged with min
    // like an early arrival, and a hold requirement with max like a late one.
    m_required_setup.resize(required, NONE_EARLY);
    m_required_hold.resize(required, NONE_LATE);
    m_level.resize(nodes, 0);
}

// For each launch and latch pair, finds the tightest distance from a launch edge to the next
// capture edge (setup) and to the capture edge before that one (hold). Both clocks are taken to
// have an edge at time 0, and the periods must be positive because they are used as divisors.
void STA_ENGINE::compute_relationships()
{
    const auto& clocks = m_netlist.get_clocks();
    m_setup_relation.assign(static_cast<std::size_t>(m_clocks * m_clocks), 0);
    m_hold_relation.assign(static_cast<std::size_t>(m_clocks * m_clocks), 0);
    for (int launch = 0; launch < m_clocks; ++launch)
        for (int latch = 0; latch < m_clocks; ++latch)
        {
            const std::int64_t pl = clocks[static_cast<std::size_t>(launch)].period_ps;
            const std::int64_t pc = clocks[static_cast<std::size_t>(latch)].period_ps;
            // The edge pattern repeats after the common multiple, so that many launch edges are
            // enough. Periods 4 and 6 repeat after 12, which gives 3 launch edges. The cap bounds
            // the loop, and with it the result covers just the edges examined.
            const std::int64_t launches = std::min(std::lcm(pl, pc) / pl, MAX_LAUNCH_EDGES);
            std::int64_t setup = pc;
            std::int64_t hold = 0;
            for (std::int64_t j = 0; j < launches; ++j)
            {
                const std::int64_t edge = j * pl;
                // First capture edge strictly after the launch; a capture that coincides with the
                // launch is skipped. For periods 4 and 6 the launches at 0, 4 and 8 are captured
                // at 6, 6 and 12, with distances 6, 2 and 4, so setup becomes 2. The hold terms
                // are 0, -4 and -2, so hold becomes 0.
                const std::int64_t capture = (edge / pc + 1) * pc;
                setup = j == 0 ? capture - edge : std::min(setup, capture - edge);
                hold = j == 0 ? capture - pc - edge : std::max(hold, capture - pc - edge);
            }
            m_setup_relation[static_cast<std::size_t>(launch * m_clocks + latch)] = static_cast<int>(setup);
            m_hold_relation[static_cast<std::size_t>(launch * m_clocks + latch)] = static_cast<int>(hold);
        }
}

int STA_ENGINE::get_setup_relationship(int launch, int latch) const
{
    return m_setup_relation[static_cast<std::size_t>(launch * m_clocks + latch)];
}

int STA_ENGINE::get_hold_relationship(int launch, int latch) const
{
    return m_hold_relation[static_cast<std::size_t>(launch * m_clocks + latch)];
}

// ---------------------------------------------------------------- edits

void STA_ENGINE::on_node_created(int node)
{
    // The arrays must cover the new id before anything reads or writes its slots.
    resize();
    m_levels_current = false;
    m_current = false;
    m_dirty_forward.push_back(node);
    m_dirty_backward.push_back(node);
}

// Wipes the slots of the node so that no stale times remain under its id. It needs the node object
// still intact, since the id and the atom are looked up through it.
void STA_ENGINE::on_node_deleted(const TDB_NODE& node)
{
    const int id = node.get_id();
    resize();
    bool had_value = false;
    for (int clock = 0; clock < m_clocks; ++clock)
        for (int t = 0; t < 2; ++t)
        {
            const std::size_t index = arrival_index(id, clock, t);
            had_value = had_value || m_arrival_late[index] != NONE_LATE || m_arrival_early[index] != NONE_EARLY;
            m_arrival_late[index] = NONE_LATE;
            m_arrival_early[index] = NONE_EARLY;
        }
    for (int domain = 0; domain < m_clocks * m_clocks; ++domain)
        for (int t = 0; t < 2; ++t)
        {
            const std::size_t index = required_index(id, domain, t);
            had_value = had_value || m_required_setup[index] != NONE_EARLY || m_required_hold[index] != NONE_LATE;
            m_required_setup[index] = NONE_EARLY;
            m_required_hold[index] = NONE_LATE;
        }
    // Register consumers are told of the deletion by an entry that keeps the atom id but holds
    // null in place of the atom. Nodes that carried no timing values are not reported.
    if (had_value && m_track)
        if (const CDB_ATOM_NODE* atom = m_netlist.get_atom_of_node(node); atom != nullptr && atom->is_ff())
            m_changed[static_cast<int>(atom->get_id())] = nullptr;
    m_levels_current = false;
    m_current = false;
}

// For edits that change which edges exist or what role they play: levels and arcs are rebuilt at
// the next update, on top of the handling of a delay change.
void STA_ENGINE::on_edge_structure(const TDB_EDGE& edge)
{
    m_levels_current = false;
    on_edge_delays(edge);
}

// Copies the edge's delays at the current corner into the cache that the recompute methods read,
// then queues both ends. The destination needs a new arrival and the source a new required time,
// as each of these includes the edge delay.
void STA_ENGINE::on_edge_delays(const TDB_EDGE& edge)
{
    m_current = false;
    const auto id = static_cast<std::size_t>(edge.get_id());
    if (m_edge_delays.size() <= id)
        m_edge_delays.resize(static_cast<std::size_t>(m_netlist.get_edge_bound()));
    m_edge_delays[id] = edge.get_4_delays(m_netlist.get_current_internal_corner());
    m_dirty_forward.push_back(edge.get_dst_id());
    m_dirty_backward.push_back(edge.get_src_id());
}

// Besides the node itself, this queues the sources of its fanin edges backwards. For a keeper that
// matters because its setup and hold micro delays enter the required times stored at those
// sources, not at the keeper. An id without a node is still queued, and the update skips it.
void STA_ENGINE::invalidate_node(int node)
{
    m_current = false;
    m_dirty_forward.push_back(node);
    m_dirty_backward.push_back(node);
    // Delays written into the node while edge writes were kept from the analysis take effect now.
    if (const TDB_NODE* record = m_netlist.get_node(node))
        for (const int id : record->get_fanin_edge_ids())
            on_edge_delays(*m_netlist.get_edge(id));
}

void STA_ENGINE::invalidate_all()
{
    // Makes the next incremental_update fall back to a full one. Clock relationships are
    // recomputed there and not on the incremental path, so a changed clock period needs this call.
    m_all_dirty = true;
    m_current = false;
}

// ---------------------------------------------------------------- levels

bool STA_ENGINE::is_propagation_edge(const TDB_EDGE& edge) const
{
    const ARC_ROLE role = role_of(edge);
    return role == ARC_PROPAGATE || role == ARC_CLOCK;
}

// Decides how an edge takes part in timing, mostly from its destination. Data edges into a keeper
// become captures, which do not propagate; this cuts the graph at registers, so feedback through a
// register is not a combinational loop.
STA_ENGINE::ARC_ROLE STA_ENGINE::role_of(const TDB_EDGE& edge) const
{
    if (!edge.is_used_for_analysis())
        return ARC_NONE;
    if (!m_netlist.get_node(edge.get_dst_id())->is_keeper())
        return ARC_PROPAGATE;
    if (edge.is_clock_edge())
        return ARC_CLOCK;
    // Other fanins of a keeper, neither clock nor data, take no part in the analysis.
    return edge.get_fanin_type() == TDB_EDGE_FANIN_TYPE_DATA ? ARC_CAPTURE : ARC_NONE;
}

// Flattens the netlist into contiguous fanin and fanout arc lists, with offsets per node id.
// Roles, unateness, keeper flags and source clocks are snapshots here; they are refreshed when
// levels are rebuilt, so a change to any of them has to clear m_levels_current.
void STA_ENGINE::build_arcs()
{
    const int bound = m_netlist.get_node_bound();
    m_fanin_begin.assign(static_cast<std::size_t>(bound) + 1, 0);
    m_fanout_begin.assign(static_cast<std::size_t>(bound) + 1, 0);
    m_fanin_arcs.clear();
    m_fanout_arcs.clear();
    m_is_keeper.assign(static_cast<std::size_t>(bound), 0);
    m_source_clock.assign(static_cast<std::size_t>(bound), -1);
    for (int id = 0; id < bound; ++id)
    {
        // The offsets are written before the null check, so an id without a node gets an empty
        // range.
        m_fanin_begin[static_cast<std::size_t>(id)] = static_cast<int>(m_fanin_arcs.size());
        m_fanout_begin[static_cast<std::size_t>(id)] = static_cast<int>(m_fanout_arcs.size());
        const TDB_NODE* node = m_netlist.get_node(id);
        if (node == nullptr)
            continue;
        m_is_keeper[static_cast<std::size_t>(id)] = node->is_keeper() ? 1 : 0;
        m_source_clock[static_cast<std::size_t>(id)] = m_netlist.get_clock_of_source(id);
        for (const int edge_id : node->get_fanin_edge_ids())
        {
            const TDB_EDGE& edge = *m_netlist.get_edge(edge_id);
            m_fanin_arcs.push_back(
                {edge.get_src_id(), edge_id, static_cast<std::uint8_t>(edge.get_unateness()), role_of(edge)});
        }
        for (const int edge_id : node->get_fanout_edge_ids())
        {
            const TDB_EDGE& edge = *m_netlist.get_edge(edge_id);
            m_fanout_arcs.push_back(
                {edge.get_dst_id(), edge_id, static_cast<std::uint8_t>(edge.get_unateness()), role_of(edge)});
        }
    }
    // One extra offset closes the range of the last id.
    m_fanin_begin[static_cast<std::size_t>(bound)] = static_cast<int>(m_fanin_arcs.size());
    m_fanout_begin[static_cast<std::size_t>(bound)] = static_cast<int>(m_fanout_arcs.size());
}

void STA_ENGINE::refresh_edge_delays()
{
    const int corner = m_netlist.get_current_internal_corner();
    // Ids without an edge keep zero delays; the slots exist so that the cache can be indexed
    // directly by edge id.
    m_edge_delays.assign(static_cast<std::size_t>(m_netlist.get_edge_bound()), {});
    for (int id = 0; id < m_netlist.get_edge_bound(); ++id)
        if (const TDB_EDGE* edge = m_netlist.get_edge(id))
            m_edge_delays[static_cast<std::size_t>(id)] = edge->get_4_delays(corner);
}

// Topological sort over propagation and clock arcs. A node's level is the length of its longest
// path from a node without such fanins, so every such arc leads to a strictly higher level. The
// update passes and would_close_loop depend on that.
void STA_ENGINE::ensure_levels()
{
    if (m_levels_current)
        return;
    resize();
    build_arcs();
    const int bound = m_netlist.get_node_bound();
    auto propagates = [](const ARC& arc) { return arc.role == ARC_PROPAGATE || arc.role == ARC_CLOCK; };
    // Counts the propagating fanins of a node that have not been ordered yet.
    std::vector<int> pending(static_cast<std::size_t>(bound), 0);
    m_order.clear();
    int live = 0;
    for (int id = 0; id < bound; ++id)
    {
        if (m_netlist.get_node(id) == nullptr)
            continue;
        ++live;
        for (const ARC* arc = fanins_begin(id); arc != fanins_end(id); ++arc)
            pending[static_cast<std::size_t>(id)] += propagates(*arc) ? 1 : 0;
        m_level[static_cast<std::size_t>(id)] = 0;
        if (pending[static_cast<std::size_t>(id)] == 0)
            m_order.push_back(id);
    }
    m_max_level = 0;
    // m_order is both the work queue and the result. It grows inside the loop, hence the index and
    // not an iterator.
    for (std::size_t i = 0; i < m_order.size(); ++i)
    {
        const int id = m_order[i];
        const int level = m_level[static_cast<std::size_t>(id)];
        m_max_level = std::max(m_max_level, level);
        for (const ARC* arc = fanouts_begin(id); arc != fanouts_end(id); ++arc)
        {
            if (!propagates(*arc))
                continue;
            const auto dst = static_cast<std::size_t>(arc->node);
            // Takes the maximum over all fanins: a node fed from levels 1 and 4 ends at level 5.
            // The value is final once the last fanin has been ordered, which is when the node
            // itself is appended.
            m_level[dst] = std::max(m_level[dst], level + 1);
            if (--pending[dst] == 0)
                m_order.push_back(arc->node);
        }
    }
    // Nodes on a loop wait for each other and are never appended, so the order comes out shorter
    // than the number of live nodes. The exception leaves m_levels_current false, and the next
    // call tries again.
    if (static_cast<int>(m_order.size()) != live)
    {
        for (int id = 0; id < bound; ++id)
            if (pending[static_cast<std::size_t>(id)] > 0)
                throw TDB_ERROR("combinational loop through '" + m_netlist.get_node(id)->get_string_name() + "'");
    }
    m_levels_current = true;
}

int STA_ENGINE::get_level(int node) const
{
    return m_level[static_cast<std::size_t>(node)];
}

// Tells whether a new edge from src to dst would create a loop, that is, whether dst already
// reaches src. The search walks forward from dst over the netlist's own edges, and needs current
// levels to prune.
bool STA_ENGINE::would_close_loop(int src, int dst) const
{
    HOST_ASSERT(m_levels_current, "TDB");
    if (src == dst)
        return true;
    const int limit = get_level(src);
    // Levels rise along each propagating edge, so a node above src cannot lead back to it. With
    // src at level 3 and dst at level 5 the answer is no without any search; the same limit trims
    // the walk below.
    if (get_level(dst) > limit)
        return false;
    std::vector<int> pending{dst};
    std::vector<char> seen(static_cast<std::size_t>(m_netlist.get_node_bound()), 0);
    seen[static_cast<std::size_t>(dst)] = 1;
    while (!pending.empty())
    {
        const int node = pending.back();
        pending.pop_back();
        for (const int edge_id : m_netlist.get_node(node)->get_fanout_edge_ids())
        {
            const TDB_EDGE& edge = *m_netlist.get_edge(edge_id);
            const int next = edge.get_dst_id();
            if (!is_propagation_edge(edge) || seen[static_cast<std::size_t>(next)] || get_level(next) > limit)
                continue;
            if (next == src)
                return true;
            seen[static_cast<std::size_t>(next)] = 1;
            pending.push_back(next);
        }
    }
    return false;
}

// ---------------------------------------------------------------- recomputation

int STA_ENGINE::get_keeper_clock(int node) const
{
    // Returns the lowest numbered clock that arrives at the node, or -1 if none does. Testing the
    // rising slot is enough, because recompute_arrival gives a keeper the same value for both
    // transitions.
    for (int clock = 0; clock < m_clocks; ++clock)
        if (m_arrival_late[arrival_index(node, clock, RISE)] != NONE_LATE)
            return clock;
    return -1;
}

// Remembers flip-flops whose node had an arrival or required time change. Changes on nodes of
// other atoms are not recorded.
void STA_ENGINE::note_change(int node)
{
    if (!m_track)
        return;
    const CDB_ATOM_NODE* atom = m_netlist.get_atom_of_node(*m_netlist.get_node(node));
    if (atom != nullptr && atom->is_ff())
        m_changed[static_cast<int>(atom->get_id())] = atom;
}

// Rebuilds the arrivals of one node from its fanins and reports whether any value changed, which
// is what lets an incremental update stop early. Fanin arrivals must already be final. Results are
// gathered in scratch vectors first, so old and new values can be compared.
bool STA_ENGINE::recompute_arrival(int id)
{
    const std::size_t width = static_cast<std::size_t>(m_clocks) * 2;
    std::vector<int>& late = m_scratch_late;
    std::vector<int>& early = m_scratch_early;
    late.assign(width, NONE_LATE);
    early.assign(width, NONE_EARLY);
    auto slot = [](int clock, int t) { return static_cast<std::size_t>(clock) * 2 + static_cast<std::size_t>(t); };

    if (const int clock = m_source_clock[static_cast<std::size_t>(id)]; clock >= 0)
    {
        // A clock source launches its own clock's rising edge at time 0; its falling slot and all
        // other clocks stay without a value.
        late[slot(clock, RISE)] = 0;
        early[slot(clock, RISE)] = 0;
    }
    else if (m_is_keeper[static_cast<std::size_t>(id)])
    {
        for (const ARC* arc = fanins_begin(id); arc != fanins_end(id); ++arc)
        {
            if (arc->role != ARC_CLOCK)
                continue;
            const std::array<int, 4>& d = m_edge_delays[static_cast<std::size_t>(arc->edge)];
            for (int clock = 0; clock < m_clocks; ++clock)
            {
                // Registers trigger on the rising edge, so the rising clock arrival and the rise
                // delays are used for both output transitions below, whichever way the output
                // switches.
                const int a_late = late_add(m_arrival_late[arrival_index(arc->node, clock, RISE)], max_delay(d, RISE));
                const int a_early =
                    early_add(m_arrival_early[arrival_index(arc->node, clock, RISE)], min_delay(d, RISE));
                for (int t = 0; t < 2; ++t)
                {
                    late[slot(clock, t)] = std::max(late[slot(clock, t)], a_late);
                    early[slot(clock, t)] = std::min(early[slot(clock, t)], a_early);
                }
            }
        }
    }
    else
    {
        for (const ARC* arc = fanins_begin(id); arc != fanins_end(id); ++arc)
        {
            if (arc->role != ARC_PROPAGATE)
                continue;
            const std::array<int, 4>& d = m_edge_delays[static_cast<std::size_t>(arc->edge)];
            const std::size_t src_base = arrival_index(arc->node, 0, 0);
            for (int t = 0; t < 2; ++t)
                for_each_source_transition(arc->unateness, t, [&](int ts) {
                    // The delay goes by the destination transition t and the arrival by the source
                    // transition ts. For a negative unate arc with delays {50, 40, 60, 45}, a
                    // source falling between 180 and 200 gives a rise between 180 + 40 = 220 and
                    // 200 + 50 = 250. Other fanins can widen that window but not narrow it.
                    for (int clock = 0; clock < m_clocks; ++clock)
                    {
                        const std::size_t src =
                            src_base + static_cast<std::size_t>(clock) * 2 + static_cast<std::size_t>(ts);
                        late[slot(clock, t)] =
                            std::max(late[slot(clock, t)], late_add(m_arrival_late[src], max_delay(d, t)));
                        early[slot(clock, t)] =
                            std::min(early[slot(clock, t)], early_add(m_arrival_early[src], min_delay(d, t)));
                    }
                });
        }
    }
    const std::size_t base = arrival_index(id, 0, 0);
    bool changed = false;
    for (std::size_t i = 0; i < width; ++i)
    {
        changed = changed || m_arrival_late[base + i] != late[i] || m_arrival_early[base + i] != early[i];
        m_arrival_late[base + i] = late[i];
        m_arrival_early[base + i] = early[i];
    }
    if (changed)
        note_change(id);
    return changed;
}

// The mirror of recompute_arrival: derives the required times of one node from its fanouts and
// reports any change. Keepers are left out, as the capture requirement is stored at the node
// driving the data arc. Arrivals at the capturing keepers and required times at the fanouts must
// be final.
bool STA_ENGINE::recompute_required(int id)
{
    if (m_is_keeper[static_cast<std::size_t>(id)])
        return false;
    const int corner = m_netlist.get_current_internal_corner();
    const int domains = m_clocks * m_clocks;
    const std::size_t width = static_cast<std::size_t>(domains) * 2;
    // The same scratch vectors serve recompute_arrival, with the roles matched by sentinel: min
    // merged setup uses the early one, max merged hold the late one.
    std::vector<int>& setup = m_scratch_early;
    std::vector<int>& hold = m_scratch_late;
    setup.assign(width, NONE_EARLY);
    hold.assign(width, NONE_LATE);

    for (const ARC* arc = fanouts_begin(id); arc != fanouts_end(id); ++arc)
    {
        const std::array<int, 4>& d = m_edge_delays[static_cast<std::size_t>(arc->edge)];
        const int dst = arc->node;
        if (arc->role == ARC_CAPTURE)
        {
            const int latch = get_keeper_clock(dst);
            // A keeper that no clock reaches puts no requirement on its data.
            if (latch < 0)
                continue;
            const TDB_NODE& keeper = *m_netlist.get_node(dst);
            // Pessimistic choice of clock arrival: setup assumes the earliest capture edge, hold
            // the latest. Say the setup relation is 5000, the clock arrives at 300, setup is 50
            // and the arc takes at most 200: the data is required by 5000 + 300 - 50 - 200 = 5050.
            const int capture_early = m_arrival_early[arrival_index(dst, latch, RISE)] -
                                      keeper.get_micro_delay(TDB_SETUP_MICRO_DELAY, corner);
            const int capture_late =
                m_arrival_late[arrival_index(dst, latch, RISE)] + keeper.get_micro_delay(TDB_HOLD_MICRO_DELAY, corner);
            // Filled in for every launch clock, whether or not it reaches this node. The slack
            // methods later ignore pairs without an arrival.
            for (int launch = 0; launch < m_clocks; ++launch)
            {
                const std::size_t domain = static_cast<std::size_t>(launch * m_clocks + latch);
                for (int t = 0; t < 2; ++t)
                {
                    const std::size_t i = domain * 2 + static_cast<std::size_t>(t);
                    setup[i] = std::min(setup[i], m_setup_relation[domain] + capture_early - max_delay(d, t));
                    hold[i] = std::max(hold[i], m_hold_relation[domain] + capture_late - min_delay(d, t));
                }
            }
            continue;
        }
        if (arc->role != ARC_PROPAGATE)
            continue;
        const std::size_t dst_base = required_index(dst, 0, 0);
        for (std::size_t domain = 0; domain < static_cast<std::size_t>(domains); ++domain)
            for (int t = 0; t < 2; ++t)
            {
                const int r_setup = m_required_setup[dst_base + domain * 2 + static_cast<std::size_t>(t)];
                const int r_hold = m_required_hold[dst_base + domain * 2 + static_cast<std::size_t>(t)];
                // Sentinels must not have a delay subtracted, or an unconstrained path would look
                // constrained. Setup and hold are tested separately again below, since one may
                // exist without the other.
                if (r_setup == NONE_EARLY && r_hold == NONE_LATE)
                    continue;
                for_each_source_transition(arc->unateness, t, [&](int ts) {
                    const std::size_t i = domain * 2 + static_cast<std::size_t>(ts);
                    if (r_setup != NONE_EARLY)
                        setup[i] = std::min(setup[i], r_setup - max_delay(d, t));
                    if (r_hold != NONE_LATE)
                        hold[i] = std::max(hold[i], r_hold - min_delay(d, t));
                });
            }
    }
    const std::size_t base = required_index(id, 0, 0);
    bool changed = false;
    for (std::size_t i = 0; i < width; ++i)
    {
        changed = changed || m_required_setup[base + i] != setup[i] || m_required_hold[base + i] != hold[i];
        m_required_setup[base + i] = setup[i];
        m_required_hold[base + i] = hold[i];
    }
    if (changed)
        note_change(id);
    return changed;
}

// ---------------------------------------------------------------- updates

void STA_ENGINE::full_update()
{
    // The order of these steps matters: levels supply m_order and the arc table, relationships and
    // delays feed the passes, and all arrivals must be done before any required time, since
    // captures read the clock arrival at the keeper.
    ensure_levels();
    // ensure_levels returns early when levels are current, so the sizes and clock count are
    // refreshed here as well.
    resize();
    compute_relationships();
    m_corner = m_netlist.get_current_internal_corner();
    refresh_edge_delays();
    m_last_visits = 0;
    for (const int id : m_order)
    {
        recompute_arrival(id);
        ++m_last_visits;
    }
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
    {
        recompute_required(*it);
        ++m_last_visits;
    }
    m_dirty_forward.clear();
    m_dirty_backward.clear();
    m_all_dirty = false;
    m_current = true;
}

// Recomputes just what the queued edits can reach. Nodes are visited level by level, and a node
// whose values come out unchanged does not pass the work on to its neighbours.
void STA_ENGINE::incremental_update()
{
    // Cached edge delays belong to one corner, so a corner switch makes all of them stale and
    // calls for a full update.
    if (m_all_dirty || m_updatability != 0 || m_corner != m_netlist.get_current_internal_corner())
    {
        full_update();
        return;
    }
    ensure_levels();
    resize();
    m_last_visits = 0;
    const std::size_t levels = static_cast<std::size_t>(m_max_level) + 1;
    const std::size_t nodes = static_cast<std::size_t>(m_netlist.get_node_bound());

    DIRTY_QUEUE& forward = m_forward;
    DIRTY_QUEUE& backward = m_backward;
    forward.prepare(levels, nodes);
    backward.prepare(levels, nodes);
    for (const int id : m_dirty_forward)
        if (m_netlist.get_node(id) != nullptr)
            forward.push(id, get_level(id));
    for (const int id : m_dirty_backward)
        if (m_netlist.get_node(id) != nullptr)
            backward.push(id, get_level(id));
    m_dirty_forward.clear();
    m_dirty_backward.clear();

    // Fanouts lie on higher levels, so a node is reached after all its changed fanins and needs
    // one visit. Indexing is used because push adds to the buckets while they are being walked.
    for (std::size_t level = 0; level < levels; ++level)
        for (std::size_t i = 0; i < forward.buckets[level].size(); ++i)
        {
            const int id = forward.buckets[level][i];
            ++m_last_visits;
            if (!recompute_arrival(id))
                continue;
            for (const ARC* arc = fanouts_begin(id); arc != fanouts_end(id); ++arc)
                if (arc->role == ARC_PROPAGATE || arc->role == ARC_CLOCK)
                    forward.push(arc->node, get_level(arc->node));
            // A keeper's clock arrival sets the required times of the data it captures.
            if (m_is_keeper[static_cast<std::size_t>(id)])
                for (const ARC* arc = fanins_begin(id); arc != fanins_end(id); ++arc)
                    if (arc->role == ARC_CAPTURE)
                        backward.push(arc->node, get_level(arc->node));
        }

    // Starts after the forward pass has ended, because that pass both settles the keeper clock
    // arrivals and adds entries to this queue.
    for (std::size_t level = levels; level-- > 0;)
        for (std::size_t i = 0; i < backward.buckets[level].size(); ++i)
        {
            const int id = backward.buckets[level][i];
            ++m_last_visits;
            if (!recompute_required(id))
                continue;
            // Sources of propagating arcs lie on lower levels and are therefore still ahead in
            // this descending walk.
            for (const ARC* arc = fanins_begin(id); arc != fanins_end(id); ++arc)
                backward.push(arc->node, get_level(arc->node));
        }
    forward.clear();
    backward.clear();
    m_current = true;
}

// Consistency check for the incremental path: runs a full update on a copy and demands exact
// equality for every live node. This object stays untouched, and on the first mismatch the
// optional difference string names the node. Pending edits can show up as a mismatch, so update
// first.
bool STA_ENGINE::matches_full_computation(std::string* difference) const
{
    STA_ENGINE fresh(*this);
    // Keeps the copy from recording registers as changed during its full update.
    fresh.m_track = false;
    fresh.full_update();
    for (int id = 0; id < m_netlist.get_node_bound(); ++id)
    {
        if (m_netlist.get_node(id) == nullptr)
            continue;
        for (int clock = 0; clock < m_clocks; ++clock)
            for (int t = 0; t < 2; ++t)
            {
                const std::size_t index = arrival_index(id, clock, t);
                if (m_arrival_late[index] != fresh.m_arrival_late[index] ||
                    m_arrival_early[index] != fresh.m_arrival_early[index])
                {
                    if (difference != nullptr)
                        *difference = "arrival of " + m_netlist.get_node(id)->get_string_name();
                    return false;
                }
            }
        for (int domain = 0; domain < m_clocks * m_clocks; ++domain)
            for (int t = 0; t < 2; ++t)
            {
                const std::size_t index = required_index(id, domain, t);
                if (m_required_setup[index] != fresh.m_required_setup[index] ||
                    m_required_hold[index] != fresh.m_required_hold[index])
                {
                    if (difference != nullptr)
                        *difference = "required time of " + m_netlist.get_node(id)->get_string_name();
                    return false;
                }
            }
    }
    return true;
}

// ---------------------------------------------------------------- results

int STA_ENGINE::get_arrival(int node, int clock, int transition, bool latest) const
{
    const std::size_t index = arrival_index(node, clock, transition);
    // An index beyond the arrays reads as "no value" rather than out of bounds.
    if (index >= m_arrival_late.size())
        return latest ? NONE_LATE : NONE_EARLY;
    return latest ? m_arrival_late[index] : m_arrival_early[index];
}

int STA_ENGINE::get_required(int node, int launch, int latch, int transition, bool setup) const
{
    const std::size_t index = required_index(node, launch * m_clocks + latch, transition);
    if (index >= m_required_setup.size())
        return setup ? NONE_EARLY : NONE_LATE;
    return setup ? m_required_setup[index] : m_required_hold[index];
}

// Worst margin over rise and fall, where a negative result is a violation. Required 5050 and 5040
// against latest arrivals 4500 and 4600 leave 550 and 440, so 440 is returned. CDB_MAX_TSM_DELAY
// means that no transition has both an arrival and a requirement.
int STA_ENGINE::get_setup_slack(int node, int launch, int latch) const
{
    int worst = CDB_MAX_TSM_DELAY;
    for (int t = 0; t < 2; ++t)
    {
        const int arrival = get_arrival(node, launch, t, true);
        const int required = get_required(node, launch, latch, t, true);
        if (arrival != NONE_LATE && required != NONE_EARLY)
            worst = std::min(worst, required - arrival);
    }
    return worst;
}

int STA_ENGINE::get_hold_slack(int node, int launch, int latch) const
{
    int worst = CDB_MAX_TSM_DELAY;
    for (int t = 0; t < 2; ++t)
    {
        const int arrival = get_arrival(node, launch, t, false);
        const int required = get_required(node, launch, latch, t, false);
        // The sign is reversed from setup: the earliest arrival must not come before the required
        // time. An arrival at 180 with 200 required gives -20.
        if (arrival != NONE_EARLY && required != NONE_LATE)
            worst = std::min(worst, arrival - required);
    }
    return worst;
}

int STA_ENGINE::get_worst_hold_slack(int node) const
{
    int worst = CDB_MAX_TSM_DELAY;
    for (int launch = 0; launch < m_clocks; ++launch)
        for (int latch = 0; latch < m_clocks; ++latch)
            worst = std::min(worst, get_hold_slack(node, launch, latch));
    return worst;
}

// Endpoints are the nodes that drive data into clocked registers, not the registers themselves,
// because the capture requirement is held at the driver.
std::vector<int> STA_ENGINE::get_endpoints() const
{
    std::vector<int> endpoints;
    for (int id = 0; id < m_netlist.get_node_bound(); ++id)
    {
        const TDB_NODE* node = m_netlist.get_node(id);
        if (node == nullptr || !node->is_register_keeper() || get_keeper_clock(id) < 0)
            continue;
        for (const TDB_EDGE* edge : node->get_fanin_edges(TDB_EDGE_FANIN_TYPE_DATA))
            endpoints.push_back(edge->get_src_id());
    }
    // One node may drive several registers; removing duplicates keeps it from being counted more
    // than once in the total negative slack.
    std::sort(endpoints.begin(), endpoints.end());
    endpoints.erase(std::unique(endpoints.begin(), endpoints.end()), endpoints.end());
    return endpoints;
}

TDC_INCR_WNS_MAP STA_ENGINE::get_node_wns_map(int node) const
{
    TDC_INCR_WNS_MAP map;
    for (int launch = 0; launch < m_clocks; ++launch)
        for (int latch = 0; latch < m_clocks; ++latch)
            if (const int slack = get_setup_slack(node, launch, latch); slack != CDB_MAX_TSM_DELAY)
                map[{launch, latch, launch, latch}] = {slack, slack};
    return map;
}

TDC_INCR_WNS_MAP STA_ENGINE::get_wns_map() const
{
    TDC_INCR_WNS_MAP map;
    for (const int endpoint : get_endpoints())
        for (const auto& [domain, values] : get_node_wns_map(endpoint))
        {
            const auto [it, inserted] = map.emplace(domain, values);
            // The domain was already there from another endpoint, so the smaller slack of each
            // component is kept.
            if (!inserted)
                it->second = {std::min(it->second.first, values.first), std::min(it->second.second, values.second)};
        }
    return map;
}

TDC_INCR_WNS_MAP STA_ENGINE::get_tns_map() const
{
    TDC_INCR_WNS_MAP map;
    for (const int endpoint : get_endpoints())
        for (const auto& [domain, values] : get_node_wns_map(endpoint))
        {
            TDC_INCR_DOMAIN_VALUES& sum = map[domain];
            // Positive slack does not offset violations: endpoint slacks of -30, 20 and -50 add up
            // to -80. A domain whose endpoints all meet timing still gets an entry, with 0.
            sum.first += std::min(values.first, 0);
            sum.second = sum.first;
        }
    return map;
}

int STA_ENGINE::get_worst_hold_slack_of_design() const
{
    int worst = CDB_MAX_TSM_DELAY;
    for (const int endpoint : get_endpoints())
        worst = std::min(worst, get_worst_hold_slack(endpoint));
    return worst;
}

void STA_ENGINE::reset_changed_registers()
{
    // Sets the recorded changes aside so that restore_changed_registers can bring them back. There
    // is one level of saving: a second reset replaces what the first one saved.
    m_changed_saved = std::move(m_changed);
    m_changed.clear();
}

void STA_ENGINE::restore_changed_registers()
{
    // Inserting does not overwrite, so an entry recorded since the reset wins over the saved one,
    // for example a null left by a deletion.
    m_changed.insert(m_changed_saved.begin(), m_changed_saved.end());
    m_changed_saved.clear();
}

void STA_ENGINE::forget_changed_register(std::uint32_t atom_id)
{
    // Both sets are purged; otherwise a later restore would bring the register back.
    m_changed.erase(static_cast<int>(atom_id));
    m_changed_saved.erase(static_cast<int>(atom_id));
}
