// The delay calculator's services to a slack allocator: extra-edge records, edge delay data, templates, edge
// flags, the slack allocation itself and the netlist dump.

#include "host/timing/h/tdc_accessories.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "host/core/h/host_input_error.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

// The record's pointers aim into the vectors beside it, so a live store must stay at one address,
// and resizing one of those vectors means setting its pointer again.
struct TDC_ACCESSORIES::EDGE_DELAY_STORE
{
    TDC_EDGE_DELAY_DATA record;
    std::vector<std::int32_t> edge_id_to_index;
    std::vector<TDC_IC_EDGE_DELAY_DATA> ic_edges;
    std::array<std::vector<TDC_CORNER_IC_DELAY>, TDC_ACCESSORIES_NUM_DELAY_CORNERS> corners;
    TDC_DELAY_SCALING_TEMPLATES templates;
};

namespace
{

// Edges carrying TDB_EDGE_ADDED_BY_TDB get no slot in the delay arrays. The slack allocation and
// the clock flags test is_ic alone, so they do cover such edges.
bool is_tdc_ic_edge(const TDB_EDGE* edge)
{
    return edge != nullptr && edge->is_ic() && (edge->get_flags() & TDB_EDGE_ADDED_BY_TDB) == 0;
}

} // namespace

// Hands out a borrowed array indexed by edge id, which the caller fills with delay limits and
// allocate_slack then updates in place. Calling it again resets every record and can invalidate
// the earlier pointer.
void TDC_ACCESSORIES::create_extra_edge_optimization_data(TDC_EXTRA_EDGE_OPTIMIZATION_DATA** data)
{
    const TDB_NETLIST* netlist = get_tdb_netlist();
    m_extra_edge_data.assign(netlist != nullptr ? static_cast<std::size_t>(netlist->get_edge_bound()) : 0,
                             TDC_EXTRA_EDGE_OPTIMIZATION_DATA{});
    // A separate flag is needed because the array is legitimately empty when there is no netlist.
    m_has_extra_edge_data = true;
    *data = m_extra_edge_data.data();
}

void TDC_ACCESSORIES::release_extra_edge_optimization_data(TDC_EXTRA_EDGE_OPTIMIZATION_DATA** data)
{
    m_extra_edge_data = {};
    m_has_extra_edge_data = false;
    *data = nullptr;
}

// Builds a dense index over the interconnect edges, so that per-corner arrays need no room for
// other edge ids. The new store replaces the previous one, so pointers from an earlier call must
// not be kept.
void TDC_ACCESSORIES::create_edge_delay_data(TDC_EDGE_DELAY_DATA** data, TDC_DELAY_SCALING_TEMPLATES** templates)
{
    auto store = std::make_shared<EDGE_DELAY_STORE>();
    const TDB_NETLIST* netlist = get_tdb_netlist();
    const int bound = netlist != nullptr ? netlist->get_edge_bound() : 0;
    store->edge_id_to_index.assign(static_cast<std::size_t>(bound), -1);
    for (int id = 0; id < bound; ++id)
    {
        if (!is_tdc_ic_edge(netlist->get_edge(id)))
            continue;
        // The slot number is the count of edges accepted so far. If only ids 1 and 3 of four
        // qualify, the map reads -1, 0, -1, 1 and ic_edges has two entries.
        store->edge_id_to_index[static_cast<std::size_t>(id)] = static_cast<std::int32_t>(store->ic_edges.size());
        store->ic_edges.emplace_back();
    }
    store->record.num_edges = bound;
    store->record.num_ic_edges = static_cast<std::int32_t>(store->ic_edges.size());
    // The addresses are taken only after the loop, since growing ic_edges may move its elements.
    store->record.edge_id_to_index = store->edge_id_to_index.data();
    store->record.ic_edges = store->ic_edges.data();
    // Only the shared pointer moves; the store stays where it is, so the addresses in its record
    // remain good.
    m_edge_delay_store = std::move(store);
    *data = &m_edge_delay_store->record;
    *templates = &m_edge_delay_store->templates;
}

// Returns an index, not an address, because a later push_back may move the templates. The first
// template gets 0, and -1 means create_edge_delay_data has not supplied a store.
std::int32_t TDC_ACCESSORIES::add_delay_scaling_template(TDC_DELAY_SCALING_TEMPLATE scaling_template)
{
    if (!m_edge_delay_store)
        return -1;
    std::vector<TDC_DELAY_SCALING_TEMPLATE>& templates = m_edge_delay_store->templates.templates;
    templates.push_back(scaling_template);
    return static_cast<std::int32_t>(templates.size() - 1);
}

// Answers one default-valued delay per dense interconnect index, not per edge id. A second call
// for the same corner wipes the delays written there; a corner out of range or a missing store
// gives null.
TDC_CORNER_IC_DELAY* TDC_ACCESSORIES::create_ic_delays_at_corner(int corner)
{
    if (!m_edge_delay_store || corner < 0 || corner >= TDC_ACCESSORIES_NUM_DELAY_CORNERS)
        return nullptr;
    std::vector<TDC_CORNER_IC_DELAY>& array = m_edge_delay_store->corners[static_cast<std::size_t>(corner)];
    array.assign(m_edge_delay_store->ic_edges.size(), TDC_CORNER_IC_DELAY{});
    m_edge_delay_store->record.ic_delays_at_corner[static_cast<std::size_t>(corner)] = array.data();
    return array.data();
}

void TDC_ACCESSORIES::release_edge_delay_data()
{
    m_edge_delay_store.reset();
}

const TDC_EDGE_DELAY_DATA* TDC_ACCESSORIES::get_edge_delay_data() const
{
    return m_edge_delay_store ? &m_edge_delay_store->record : nullptr;
}

// Rebuilds the flags on each call, indexed by edge id, so the returned pointer is good only until
// the next call. A 1 marks an interconnect edge into a clock port whose input is not global.
const std::uint8_t* TDC_ACCESSORIES::get_edge_flags()
{
    const TDB_NETLIST* netlist = get_tdb_netlist();
    const int bound = netlist != nullptr ? netlist->get_edge_bound() : 0;
    m_edge_flags.assign(static_cast<std::size_t>(bound), 0);
    for (int id = 0; id < bound; ++id)
    {
        const TDB_EDGE* edge = netlist->get_edge(id);
        if (edge != nullptr && edge->is_ic() && edge->get_iterm() != nullptr &&
            edge->get_iterm()->get_port_type() == DB_IPORT_CLK && !edge->get_iterm()->is_global())
            m_edge_flags[static_cast<std::size_t>(id)] = 1;
    }
    return m_edge_flags.data();
}

// Turns each interconnect edge's limits and slacks into a delay range in seconds, written to the
// records from create_extra_edge_optimization_data. Without those records it does nothing. The
// hold models matter only by being present or not.
void TDC_ACCESSORIES::allocate_slack(const TDC_TAN_PARAMETERS&,
                                     const std::vector<std::shared_ptr<const TDB_TIMING_MODEL>>&,
                                     const std::vector<std::shared_ptr<const TDB_TIMING_MODEL>>& hold_models,
                                     float slack_share)
{
    TDB_NETLIST* netlist = get_tdb_netlist();
    if (netlist == nullptr || !m_has_extra_edge_data)
        return;
    // The slacks read below come from the timing analysis, so it has to be current before the loop
    // starts.
    sta_update_if_stale(netlist);
    // The netlist may have changed size since the records were created, so only ids valid in both
    // are visited.
    const int bound = std::min(netlist->get_edge_bound(), static_cast<int>(m_extra_edge_data.size()));
    for (int id = 0; id < bound; ++id)
    {
        const TDB_EDGE* edge = netlist->get_edge(id);
        if (edge == nullptr || !edge->is_ic())
            continue;
        TDC_EXTRA_EDGE_OPTIMIZATION_DATA& record = m_extra_edge_data[static_cast<std::size_t>(id)];
        // Clamping keeps the range from being negative or inverted: limits of -1 and -2 both
        // become 0.
        const float lower = std::max(0.0f, record.lower_delay_limit);
        const float upper = std::max(lower, record.upper_delay_limit);
        // Slack is in picoseconds. With a lower limit of 1e-10, a share of 0.5 and a slack of 400,
        // maxDB is 3e-10 unless the upper limit is smaller. Negative slack leaves the lower limit,
        // and CDB_MAX_TSM_DELAY takes the upper limit unscaled.
        const int setup_slack = edge->get_wc_slack();
        if (setup_slack == CDB_MAX_TSM_DELAY)
            record.maxDB = upper;
        else
            record.maxDB = std::min(upper, lower + slack_share * static_cast<float>(std::max(0, setup_slack)) * 1e-12f);
        record.true_minDB = 0.0f;
        if (!hold_models.empty())
        {
            const int hold_slack = sta_get_node_worst_hold_slack(edge->get_dst_node(), false);
            // A failing hold check asks for the present minimum delay plus the shortfall: 200 ps
            // with a slack of -30 gives 2.3e-10. The second test keeps the CDB_ILLEGAL_TSM_DELAY
            // marker from counting as a violation.
            if (hold_slack < 0 && hold_slack != CDB_ILLEGAL_TSM_DELAY)
                record.true_minDB = static_cast<float>(edge->get_min_delay() - hold_slack) * 1e-12f;
        }
        record.minDB = record.true_minDB;
    }
}

void TDC_ACCESSORIES::dump_tdb_netlist(const std::string& name, bool, bool) const
{
    const TDB_NETLIST* netlist = get_tdb_netlist();
    if (netlist == nullptr)
        return;
    std::ostringstream text;
    for (int id = 0; id < netlist->get_edge_bound(); ++id)
    {
        // Edge ids can have gaps, so a null edge is skipped and the printed ids need not be
        // consecutive.
        const TDB_EDGE* edge = netlist->get_edge(id);
        if (edge == nullptr)
            continue;
        const std::array<int, 4> delays = edge->get_4_delays();
        text << "edge " << id << " " << edge->get_src_id() << " -> " << edge->get_dst_id()
             << (edge->is_ic() ? " ic" : "") << " delays " << delays[0] << " " << delays[1] << " " << delays[2] << " "
             << delays[3] << "\n";
    }
    host_write_text_file_or_warn("TDC", name, text.str(), "timing netlist dump");
}

// Falls back to the manager's netlist when given null. The general annotation runs first, then the
// stored corner delays overwrite it, so edges without a stored delay keep the general values.
void tdc_delay_module_annotate_delays_on_tdb_netlist(TDB_NETLIST* netlist, int)
{
    TDB_NETLIST* annotated = netlist != nullptr ? netlist : TDB_MANAGER::get()->get_tdb_netlist();
    if (annotated == nullptr)
        return;
    annotated->annotate_all_ic_edges();
    const TDC_EDGE_DELAY_DATA* data = tdc_get_accessories()->get_edge_delay_data();
    if (data == nullptr)
        return;
    const TDC_CORNER_IC_DELAY* slow = data->ic_delays_at_corner[TDC_ACCESSORIES_DELAY_MAX_CORNER];
    const TDC_CORNER_IC_DELAY* fast = data->ic_delays_at_corner[TDC_ACCESSORIES_DELAY_MIN_CORNER];
    if (slow == nullptr)
        return;
    // With only the slow corner filled in, its delays serve for both corners.
    if (fast == nullptr)
        fast = slow;
    const int bound = std::min(annotated->get_edge_bound(), data->num_edges);
    for (int id = 0; id < bound; ++id)
    {
        const std::int32_t index = data->edge_id_to_index[id];
        TDB_EDGE* edge = annotated->get_edge(id);
        // An index of -1 marks an edge that has no slot in the corner arrays.
        if (index < 0 || index >= data->num_ic_edges || edge == nullptr)
            continue;
        const TDC_CORNER_IC_DELAY& s = slow[index];
        const TDC_CORNER_IC_DELAY& f = fast[index];
        // The arguments go maximum then minimum for rise, then the same for fall, which differs
        // from the order WIRE_DELAY_TABLE returns.
        edge->set_4_delays(s.max_rise, s.min_rise, s.max_fall, s.min_fall, 0);
        if (annotated->get_corner_manager().get_num_corners() > 1)
            edge->set_4_delays(f.max_rise, f.min_rise, f.max_fall, f.min_fall, 1);
    }
}
