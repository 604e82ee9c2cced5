/*
 * Stores one delay per hop number and sums delays along the path from a hop to its root. The tree
 * shape and the inversion flags stay in the hop manager, which is passed in by the caller, so both
 * objects must use the same numbering.
 */
#include "host/timing/h/tdb_re_hop_delays.h"

#include "host/core/h/msg_internal_error.h"
#include "host/timing/h/tdb_re_hop_manager.h"

void TDB_RE_HOP_DELAYS::set_re_hop_delay(int hop, const TDB_RE_HOP& delay)
{
    HOST_ASSERT(hop >= 0, "TDB");
    // Growing to reach this hop fills the skipped numbers with the no-value delay.
    if (static_cast<std::size_t>(hop) >= m_delays.size())
        m_delays.resize(static_cast<std::size_t>(hop) + 1, TDB_RE_HOP::no_value());
    m_delays[static_cast<std::size_t>(hop)] = delay;
}

TDB_RE_HOP_RECORD TDB_RE_HOP_DELAYS::get_re_hop(const TDB_RE_HOP_MANAGER& hops, int hop) const
{
    HOST_ASSERT(hops.is_valid(hop), "TDB");
    TDB_RE_HOP_RECORD result;
    result.inverting = hops.is_inverting(hop);
    if (static_cast<std::size_t>(hop) < m_delays.size())
        result.delay = m_delays[static_cast<std::size_t>(hop)];
    return result;
}

// Walks from the hop up to its root. At an inverting hop the sum gathered so far, from the hops
// below, has its transitions swapped before that hop's own delay is added; reversing the two steps
// would also swap the hop's own delay.
TDB_RE_HOP TDB_RE_HOP_DELAYS::get_partial_sum(const TDB_RE_HOP_MANAGER& hops, int hop) const
{
    HOST_ASSERT(hops.is_valid(hop), "TDB");
    TDB_RE_HOP sum;
    for (int current = hop; current != -1; current = hops.get_parent(current))
    {
        const TDB_RE_HOP_RECORD record = get_re_hop(hops, current);
        if (record.inverting)
            sum = sum.swapped_transitions();
        sum += record.delay;
    }
    return sum;
}

// Call this before the manager deletes the same subtree, since it needs the hop valid and the
// child links intact. The manager reuses numbers, so a delay left here would pass to a later hop.
void TDB_RE_HOP_DELAYS::delete_re_subtree(const TDB_RE_HOP_MANAGER& hops, int hop)
{
    HOST_ASSERT(hops.is_valid(hop), "TDB");
    std::vector<int> pending{hop};
    while (!pending.empty())
    {
        const int current = pending.back();
        pending.pop_back();
        if (static_cast<std::size_t>(current) < m_delays.size())
            m_delays[static_cast<std::size_t>(current)] = TDB_RE_HOP::no_value();
        for (int child = hops.get_first_child(current); child != -1; child = hops.get_next_sibling(child))
            pending.push_back(child);
    }
}
