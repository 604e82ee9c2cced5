#pragma once
// What the optimiser reaches through the timing accessories: the timing netlist and the retiming utility.

#include <map>
#include <memory>
#include <optional>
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

    // The worst setup path of every domain, printed to standard output under the title and returned.
    std::string report_critical_path(const std::string& title, bool);

    // Null (and nothing made) while utilities are unavailable.
    TDC_RTM_UTILITY* create_rtm_utility(const TDC_RTM_PARAMETERS& parameters = {});
    TDC_RTM_UTILITY* get_rtm_utility() const { return m_rtm.get(); }
    void release_rtm_utility() { m_rtm.reset(); }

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
};

TDC_ACCESSORIES* tdc_get_accessories();
