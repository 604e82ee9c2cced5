#pragma once
// One trial move of retiming (T = the LUT atom moved across) or of the skew optimiser (T = its register
// key). The move function builds the state on its stack and lets it go on every path: the state records the
// registers around the move, keeps the costs that were at least as good as the last one kept (each bound to
// a change-tree marker, the first taken before the move), and on destruction returns the netlist to the
// marker of the last kept cost, so an improving move stays and any other one is undone. It also checks
// (with the base's cost check) that an undone move left timing as it was, and counts the move.
//
// Calling order: constructor; AddFlop per driver output; optionally Uniquify; Begin; edits with AddNewAtom,
// AddReusedLoad, AddReusedRegister and IsNotWorseThanLast; SaveCostIfImproved one or more times; Finalize;
// destructor. A failing move may stop after any step.

#include "fitter/fenro/h/fenro_retime_base.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_VERILOG;
struct FENRO_CTREE_MARKER;
namespace FITTER::FFV
{
class RTM_FV_HINT_MANAGER;
}
using FENRO_RTM_HINTS = std::shared_ptr<FITTER::FFV::RTM_FV_HINT_MANAGER>;

// Hints are recorded only while the manager exists and is enabled.
bool fenro_rtm_hints_active(const FENRO_RTM_HINTS& hints);

template <class T>
class FENRO_RTM_STATE;

// The cost of the whole design at one point of a move, bound to the change-tree marker of that point (none
// through the connection manager). Releasing it frees the marker.
class FENRO_RTM_STATE_COST
{
public:
    // `first`: the cost before the move (margin from the records, else from the new atoms).
    template <class T>
    FENRO_RTM_STATE_COST(const FENRO_RTM_STATE<T>& state, bool first);
    ~FENRO_RTM_STATE_COST();
    FENRO_RTM_STATE_COST(const FENRO_RTM_STATE_COST&) = delete;
    FENRO_RTM_STATE_COST& operator=(const FENRO_RTM_STATE_COST&) = delete;

    // A higher WNS cost is better; at an equal one, both margins at least as large is not worse.
    bool is_better_than(const FENRO_RTM_STATE_COST& other) const { return m_wns_cost > other.m_wns_cost; }
    bool is_not_worse_than(const FENRO_RTM_STATE_COST& other) const
    {
        return m_wns_cost == other.m_wns_cost && m_margin >= other.m_margin && m_driver_margin >= other.m_driver_margin;
    }

    FENRO_CTREE_MARKER* m_marker = nullptr;
    int m_margin = 0;
    int m_driver_margin = 0;
    int m_wns_cost = 0;
};

struct FENRO_RTM_FLOP_ID_LESS
{
    bool operator()(const FENRO_RTM_FLOP* a, const FENRO_RTM_FLOP* b) const;
};

template <class T>
class FENRO_RTM_STATE
{
public:
    FENRO_RTM_STATE(FENRO_RETIME_BASE<T>* base, bool is_forward, T driver, int driver_id);
    // Its internal errors ("WNS Cost Mismatch") end the flow from here.
    ~FENRO_RTM_STATE() noexcept(false);
    FENRO_RTM_STATE(const FENRO_RTM_STATE&) = delete;
    FENRO_RTM_STATE& operator=(const FENRO_RTM_STATE&) = delete;

    // One register of a driver output; a null or expired record enters the output with no register.
    void AddFlop(CDB_ATOM_OTERM* driver_output, int domain_index, FENRO_RTM_FLOP* flop);
    const std::vector<FENRO_RTM_FLOP*>& get_rtm_flop(CDB_ATOM_OTERM* driver_output) const;
    void Uniquify();
    void BuildUniqueFlops();
    // Starts the move and keeps the first cost.
    void Begin(bool dump, const FENRO_RTM_HINTS& hints, bool skew);
    void AddNewAtom(CDB_ATOM_NODE* atom);
    void AddReusedLoad(CDB_ATOM_ITERM* load);
    void AddReusedRegister(CDB_ATOM_NODE* reg);
    // Keeps the current cost when it is better than, or not worse than, the last kept one.
    bool SaveCostIfImproved(bool* wns_cost_changed = nullptr);
    bool IsNotWorseThanLast() const;
    // The register margin of the first saved cost (the cost before the move); none saved is an internal
    // error.
    int get_saved_cost() const;
    void Finalize(const FENRO_RTM_HINTS& hints);

    // ---- read by the moves and the costs ----
    const std::unordered_map<CDB_ATOM_OTERM*, std::vector<FENRO_RTM_FLOP*>>& rtm_flops() const { return m_rtm_flops; }
    // Driver outputs in the order they were first added.
    const std::vector<CDB_ATOM_OTERM*>& driver_outputs() const { return m_driver_order; }
    const std::set<FENRO_RTM_FLOP*, FENRO_RTM_FLOP_ID_LESS>& unique_flops() const { return m_unique_flops; }
    const std::vector<std::shared_ptr<FENRO_RTM_STATE_COST>>& saved_costs() const { return m_saved_costs; }
    FENRO_RETIME_BASE<T>* base() const { return m_base; }
    T driver() const { return m_driver; }
    bool unique_flops_built() const { return m_unique_flops_built; }
    bool operation_succeeded() const { return m_operation_succeeded; }
    bool all_power_up_dont_care() const { return m_all_power_up_dont_care; }

    std::vector<CDB_ATOM_ITERM*> m_reused_loads;
    std::unordered_set<CDB_ATOM_NODE*> m_reused_registers;
    std::vector<CDB_ATOM_NODE*> m_swapped_luts;
    std::vector<CDB_ATOM_NODE*> m_new_atoms;
    std::unordered_map<CDB_ATOM_OTERM*, int> m_input_source_counts;
    bool m_is_forward;
    bool m_wns_changed = false;
    bool m_skipped_initialization = false;
    int m_domain_index = -1;
    int m_driver_id;

private:
    std::unordered_map<CDB_ATOM_OTERM*, std::vector<FENRO_RTM_FLOP*>> m_rtm_flops;
    std::vector<CDB_ATOM_OTERM*> m_driver_order;
    std::vector<std::shared_ptr<FENRO_RTM_STATE_COST>> m_saved_costs;
    std::set<FENRO_RTM_FLOP*, FENRO_RTM_FLOP_ID_LESS> m_unique_flops;
    T m_driver;
    FENRO_RETIME_BASE<T>* m_base;
    std::unique_ptr<FENRO_VERILOG> m_vl;
    bool m_operation_succeeded = false;
    bool m_finalized = false;
    bool m_uniquified = false;
    bool m_unique_flops_built = false;
    bool m_all_power_up_dont_care = false;
};

extern template class FENRO_RTM_STATE<CDB_ATOM_NODE*>;
extern template class FENRO_RTM_STATE<long long>;
