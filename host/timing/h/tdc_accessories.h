#pragma once
// What the optimiser reaches through the timing accessories: the timing netlist and the retiming utility.

#include <memory>
#include <set>
#include <string>

class TDB_EDGE;
class TDB_NETLIST;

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

// Retiming utility: this stand-in changes nothing.
class TDC_RTM_UTILITY
{
public:
    explicit TDC_RTM_UTILITY(const TDC_RTM_PARAMETERS& parameters) : m_parameters(parameters) {}
    // True; no clock edge is written.
    bool run(bool, int) { return true; }
    const TDC_RTM_PARAMETERS& get_parameters() const { return m_parameters; }

private:
    TDC_RTM_PARAMETERS m_parameters;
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

    // The worst setup path of every domain, printed to standard output under the title and returned.
    std::string report_critical_path(const std::string& title, bool);

    TDC_RTM_UTILITY* create_rtm_utility(const TDC_RTM_PARAMETERS& parameters);
    TDC_RTM_UTILITY* get_rtm_utility() const { return m_rtm.get(); }
    void release_rtm_utility() { m_rtm.reset(); }

private:
    std::unique_ptr<TDC_RTM_UTILITY> m_rtm;
    std::set<const TDB_EDGE*> m_untimed_edges;
};

TDC_ACCESSORIES* tdc_get_accessories();
