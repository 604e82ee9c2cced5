#pragma once
// The apply engine of the local-improvement algorithms: collects drivers through a generator, keeps the
// solutions proposed for them, and tries each solution with the apply step, which keeps it or returns the
// netlist to the state before the try by its effect on the timing costs. One engine per pass of a flow;
// single-threaded (every try edits the netlist and the host's timing).

#include "fitter/fenro/h/fenro_apply_driver.h"
#include "fitter/fenro/h/fenro_apply_ml.h"
#include "fitter/fenro/h/fenro_apply_soln.h"
#include "fitter/fenro/h/fenro_wns.h"
#include "host/netlist/h/cdb_netlist_key_ops.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class CDB_ATOM_LOGICAL_PORT;
class CDB_ATOM_NODE;
class FENRO_DESIGN;
class FENRO_SOLN_GENERATOR;
class FENRO_TDB_API;
class TDB_NODE;
template <class T>
class AMM_ATOM_ATTR;
template <class T>
class AMM_ATOM_ATTR_SPARSE;

// Tries of solutions not named "ROLL" over the life of the process (the slack checks' "try_cnt").
extern std::int32_t fenro_try_count;

// Pin -> the local WNS cost recorded by an accepted try that left the global cost unchanged.
using FENRO_TRIED_PINS = KTL_HASH_LITE<CDB_ATOM_LOGICAL_PORT, std::int32_t, LOGICAL_PORT_CHAINED_OPS>;

class FENRO_APPLY
{
public:
    // Reads the engine's settings; the design singleton must exist.
    FENRO_APPLY();
    ~FENRO_APPLY();
    FENRO_APPLY(const FENRO_APPLY&) = delete;
    FENRO_APPLY& operator=(const FENRO_APPLY&) = delete;

    // ---- services of the passes and generators ----
    // Registers the driver the generator's visit_driver returns; outputs without an atom or in a netlist
    // that cannot be modified are not visited.
    void add_driver(CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm);
    // For an input-terminal node: the terminal's register (when unmarked with a single driving output),
    // then the terminal's source atom once per `seen` value.
    void add_drivers_of_timing_node(const TDB_NODE* node, AMM_ATOM_ATTR<int>& seen);
    // Appends the generator's solutions for the driver, each told its driver, pin, engine and source LAB.
    void generate_solutions(const FENRO_APPLY_DRIVER* driver);
    // Internal error while no marked attribute is set for the pass.
    bool is_marked(const CDB_ATOM_NODE* atom) const;
    // Keeps the atom out of later LAB repacks (while fenro_use_bump_blacklist is on).
    void blacklist_atom(const CDB_ATOM_NODE* atom);
    void clear_drivers() { m_drivers.clear(); }
    void clear_solutions() { m_solutions.clear(); }
    // Forgets the output in the list the TNS pass collects.
    void forget_oterm(const CDB_ATOM_OTERM* oterm);

    // ---- the apply step ----
    // Tries one solution: true when accepted. `decide` false leaves the change in place under the caller's
    // marker; `no_check` judges by implementation and LAB legality alone; without `allow_open_changes` a
    // decided try must leave the change tree empty.
    bool apply_solution(FENRO_APPLY_SOLN& soln, bool decide, bool no_check, bool allow_open_changes);
    // The accept rule on a freshly timed design; refreshes m_wns_map.
    bool check_timing(const FENRO_APPLY_SOLN& soln, bool apply_min_margin_gain);
    // The optional hold and incremental-slack consistency checks around a try.
    void check_slack(bool after);
    // After a rollback: the costs must be those from before the try.
    void check_undo_cost(const FENRO_APPLY_SOLN& soln);
    // LABs the solution names must stay legal; the destination LAB is repacked.
    bool legalize_solution(const FENRO_APPLY_SOLN& soln);

    std::int32_t accepted_count() const { return m_accepted_count; }
    const FENRO_TRIED_PINS& tried_pins() const { return m_tried_pins; }
    const FENRO_APPLY_ML& ml() const { return m_ml; }

    // ---- set and read by the passes ----
    FENRO_SOLN_GENERATOR* m_generator = nullptr;
    AMM_ATOM_ATTR<int>* m_marked = nullptr;
    std::vector<std::unique_ptr<FENRO_APPLY_SOLN>> m_solutions;
    std::vector<std::unique_ptr<FENRO_APPLY_DRIVER>> m_drivers;
    std::vector<CDB_ATOM_OTERM*> m_tns_oterms;
    FENRO_WNS_MAP m_wns_map;       // the current map
    FENRO_WNS_MAP m_saved_wns_map; // the map at the start of the try

private:
    // Timing netlist up to date, the host's accessories refreshed, then a full timing update.
    void full_timing_update();
    // Timing netlist up to date and a fresh design map in m_wns_map.
    void refresh_wns_map();
    // The pin's min margin against `map`; CDB_MAX_TSM_DELAY without a timing node.
    std::int32_t pin_min_margin(const FENRO_APPLY_SOLN& soln, const FENRO_WNS_MAP& map) const;
    // False when the memo says the pin has not recovered the local cost an earlier accept left it at.
    bool pin_worth_trying(const FENRO_APPLY_SOLN& soln);
    void report_hold_failures();
    void check_incremental_slack();

    FENRO_DESIGN* m_design;
    FENRO_TDB_API* m_tdb_api;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> m_bump_blacklist;

    std::int32_t m_global_cost_before = 0;
    std::int32_t m_min_margin_before = 0;
    std::int32_t m_local_cost_before = 0;

    // Settings, read by the constructor.
    std::int32_t m_cfi_check;
    bool m_dfs_fix;
    bool m_dup_incremental;
    bool m_use_bump_blacklist;
    std::int32_t m_check_slack_start;
    std::int32_t m_check_hold_slack;
    std::int32_t m_check_slack_mod;
    std::int32_t m_check_slack_ie;
    std::int32_t m_check_slack;
    std::int32_t m_max_accept;

    std::int32_t m_accepted_count = 0;
    FENRO_APPLY_ML m_ml;
    FENRO_TRIED_PINS m_tried_pins;
};
