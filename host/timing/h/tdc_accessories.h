#pragma once
// What the optimiser reaches through the timing accessories: the timing netlist and the retiming utility.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/timing/h/tdc_slack_allocation.h"

class CDB_ATOM_OTERM;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;
class TDB_TIMING_MODEL;

// Parameters of a useful-skew retiming run (80-byte record).
struct TDC_RTM_PARAMETERS
{
    float clk_soln_scaling = 1.0f;
    bool flag_at_5 = false;
    char reserved_6[22] = {};
    bool flag_at_28 = false;
    char reserved_29[51] = {};
};
static_assert(sizeof(TDC_RTM_PARAMETERS) == 80);

class TDC_ACCESSORIES;

// Retiming utility. Its RACAD run writes the skews a test injected into the accessories (nothing else) and
// records the parameters it ran with.
class TDC_RTM_UTILITY
{
public:
    TDC_RTM_UTILITY(const TDC_RTM_PARAMETERS& parameters, TDC_ACCESSORIES* owner)
        : m_parameters(parameters), m_owner(owner)
    {
    }
    bool run(bool, int);
    const TDC_RTM_PARAMETERS& get_parameters() const { return m_parameters; }
    void set_parameters(const TDC_RTM_PARAMETERS& parameters) { m_parameters = parameters; }

private:
    TDC_RTM_PARAMETERS m_parameters;
    TDC_ACCESSORIES* m_owner;
};

class TDC_ACCESSORIES
{
public:
    // The current timing netlist (TDB_MANAGER).
    TDB_NETLIST* get_tdb_netlist() const;

    // Readies the accessories for a full timing update after edits made without incremental updates; the
    // stand-in keeps nothing between updates, so this only logs the call.
    void prepare_for_full_update();

    // Whether the analysis times paths through the edge. The stand-in times every edge except those a test
    // declares untimed (a transfer between unrelated clocks).
    bool is_edge_timed(const TDB_EDGE* edge) const { return !m_untimed_edges.contains(edge); }
    void set_edge_untimed(const TDB_EDGE* edge, bool untimed);
    // Nodes the delay calculation keeps out of local optimisation (none unless set).
    bool is_node_excluded(const TDB_NODE* node) const { return m_excluded_nodes.contains(node); }
    void set_node_excluded(const TDB_NODE* node, bool excluded);
    // Whether the delay calculator can time two registers as one (the pair test of their outputs). The
    // stand-in accepts every pair except those a test refuses, in either order.
    bool accepts_register_pair(const CDB_ATOM_OTERM* q_a, const CDB_ATOM_OTERM* q_b) const;
    void set_register_pair_refused(const CDB_ATOM_OTERM* q_a, const CDB_ATOM_OTERM* q_b, bool refused);

    // The worst setup path of every domain, printed to standard output under the title and returned.
    std::string report_critical_path(const std::string& title, bool);

    // Null (and nothing made) while utilities are unavailable.
    TDC_RTM_UTILITY* create_rtm_utility(const TDC_RTM_PARAMETERS& parameters = {});
    TDC_RTM_UTILITY* get_rtm_utility() const { return m_rtm.get(); }
    void release_rtm_utility() { m_rtm.reset(); }

    // ---- slack allocation ----
    // One zeroed record per timing-edge id (leader field -1), written to *data; freed by the release.
    void create_extra_edge_optimization_data(TDC_EXTRA_EDGE_OPTIMIZATION_DATA** data);
    void release_extra_edge_optimization_data(TDC_EXTRA_EDGE_OPTIMIZATION_DATA** data);
    // The edge delay data (an interconnect record per interconnect edge the timing database did not add, in
    // ascending id; no corner array yet) and an empty template store.
    void create_edge_delay_data(TDC_EDGE_DELAY_DATA** data, TDC_DELAY_SCALING_TEMPLATES** templates);
    // Stores a copy and answers its index; -1 without edge delay data.
    std::int32_t add_delay_scaling_template(TDC_DELAY_SCALING_TEMPLATE scaling_template);
    // The zeroed delay array of a corner, allocated and stored in the edge delay data; null without that data.
    TDC_CORNER_IC_DELAY* create_ic_delays_at_corner(int corner);
    // Frees the edge delay data and the template store.
    void release_edge_delay_data();
    // The edge delay data while it exists, else null.
    const TDC_EDGE_DELAY_DATA* get_edge_delay_data() const;
    // A flag byte per timing-edge id; bit 0: an interconnect edge into a clock input that no global network
    // drives.
    const std::uint8_t* get_edge_flags();
    // All zero, no name and no baseline vectors.
    const TDC_TAN_PARAMETERS& get_default_tan_parameters() const { return m_default_tan_parameters; }
    // Times the netlist with its current delays and writes the budgets of every interconnect edge that has an
    // extra-edge record: maxDB = the lower limit plus `slack_share` of the edge's setup slack (the lower limit
    // for a negative slack), at most the upper limit, the upper limit for an unconstrained edge; with hold
    // models, true_minDB = minDB = the edge's minimum delay less its hold slack while that slack is negative,
    // else 0. Delays and budgets in seconds. Nothing happens without extra-edge data.
    void allocate_slack(const TDC_TAN_PARAMETERS& parameters,
                        const std::vector<std::shared_ptr<const TDB_TIMING_MODEL>>& setup_models,
                        const std::vector<std::shared_ptr<const TDB_TIMING_MODEL>>& hold_models, float slack_share);
    // One line per edge (id, source and destination node, delays at the current corner) into the file `name`.
    void dump_tdb_netlist(const std::string& name, bool, bool) const;

    // ---- test controls of the retiming utility ----
    void set_rtm_utility_available(bool available) { m_rtm_available = available; }
    // Edge id -> skew (ps) that a run adds to every delay of the edge at every corner.
    void inject_rtm_skews(std::map<int, int> skews) { m_injected_skews = std::move(skews); }
    // The parameters of the last run, if any.
    const std::optional<TDC_RTM_PARAMETERS>& last_rtm_run() const { return m_last_run; }
    void clear_rtm_controls();

private:
    friend class TDC_RTM_UTILITY;
    void run_rtm(const TDC_RTM_PARAMETERS& parameters);

    std::unique_ptr<TDC_RTM_UTILITY> m_rtm;
    bool m_rtm_available = true;
    std::map<int, int> m_injected_skews;
    std::optional<TDC_RTM_PARAMETERS> m_last_run;
    std::set<const TDB_EDGE*> m_untimed_edges;
    std::set<const TDB_NODE*> m_excluded_nodes;
    std::set<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>> m_refused_register_pairs;

    struct EDGE_DELAY_STORE;
    std::vector<TDC_EXTRA_EDGE_OPTIMIZATION_DATA> m_extra_edge_data;
    bool m_has_extra_edge_data = false;
    std::shared_ptr<EDGE_DELAY_STORE> m_edge_delay_store;
    std::vector<std::uint8_t> m_edge_flags;
    TDC_TAN_PARAMETERS m_default_tan_parameters;
};

TDC_ACCESSORIES* tdc_get_accessories();

// Annotates every interconnect edge from the routing (as the one-argument form does), then, while the
// accessories hold edge delay data, writes the delays of its per-corner arrays over the interconnect edges that
// have a record: corner 0 to the slow corner, corner 1 (or corner 0 without a fast array) to the fast one.
// `analysis_type` is not consulted.
void tdc_delay_module_annotate_delays_on_tdb_netlist(TDB_NETLIST* netlist, int analysis_type);
