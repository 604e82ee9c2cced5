/*
 * Keeps one set of four deltas per timing node in a vector indexed by node id, which grows on
 * writes and yields default delays for reads past its end.
 */
#include "fitter/fenro/h/fenro_anno.h"

#include "host/timing/h/tdb_node.h"

FENRO_4_DELAYS FENRO_ANNO::get_node_delta(const TDB_NODE* node) const
{
    const auto index = static_cast<std::size_t>(node->get_id());
    return index < m_anno_deltas.size() ? m_anno_deltas[index] : FENRO_4_DELAYS{};
}

void FENRO_ANNO::set_node_delta(const TDB_NODE* node, const FENRO_4_DELAYS& delta)
{
    const auto index = static_cast<std::size_t>(node->get_id());
    // Slots skipped over by the growth read the same as nodes that were never set.
    if (index >= m_anno_deltas.size())
        m_anno_deltas.resize(index + 1);
    m_anno_deltas[index] = delta;
}
