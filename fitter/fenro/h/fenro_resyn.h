#pragma once
// The LUT resynthesis engine. For one root LUT it collects a cone: the root's function as a BDD, widened by
// absorbing the LUTs that drive its most critical inputs, with a timing margin for every input variable. It
// then decomposes that function into a chain of LUTs of at most the device's LUT inputs each (divisors found
// by knocking out critical variables) and estimates the output margin a new LUT would have.

#include "fitter/fenro/h/fenro_div.h"
#include "fitter/fenro/h/fenro_vars.h"
#include "fitter/fenro/h/fenro_wns.h"
#include "host/bdd/h/bdd_qbdd.h"

#include <memory>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_TDB_API;

class FENRO_RESYN
{
public:
    // Variables the per-root BDD manager is made with.
    static constexpr int MANAGER_VARIABLES = 100;
    static constexpr int MAX_EXPANSIONS = 20;
    static constexpr int SUPPORT_LIMIT = 15;   // variables of the cone after an expansion
    static constexpr int LITERAL_LIMIT = 5000; // sum-of-products literals of the cone
    static constexpr int DIVISION_LIMIT = 70;  // division iterations
    static constexpr int MAX_TABLE_VARIABLES = 60;
    static constexpr int WEIGHT_BASE = 5;
    static constexpr int MARGIN_WINDOW = 5 * 80; // ps above the most critical margin that still weighs
    static constexpr int WEIGHT_SPAN = 20;
    static constexpr int CSYN_LUT_DELAY = 86;

    // `lut_limit` -1: no limit on the LUTs a rewrite may add. In area mode only rewrites that save LUTs
    // count, and only cones with an expansion are tried.
    FENRO_RESYN(int lut_limit, bool area_mode);
    FENRO_RESYN(const FENRO_RESYN&) = delete;
    FENRO_RESYN& operator=(const FENRO_RESYN&) = delete;
    // The per-root objects must have been released (cleanup).
    ~FENRO_RESYN();

    // Per root, in this order: init_lut_delays, is_resyn_lut, setup, build_function, decompose,
    // new_lut_margin; cleanup after every setup.
    void init_lut_delays();
    // The node may be a root or be absorbed.
    bool is_resyn_lut(const CDB_ATOM_NODE* node) const;
    void setup(const CDB_ATOM_NODE* root, const FENRO_WNS_MAP* domain_map);
    // Collects the cone; false when the root is not to be tried.
    bool build_function(CDB_ATOM_NODE* root);
    // True when the function now fits one LUT; every divisor variable is then a new LUT.
    bool decompose();
    // Output margin of a new LUT implementing `function`: the smallest margin pairs with the fastest input.
    int new_lut_margin(const BDD_QBDD& function) const;
    void cleanup();

    // The knock-out search for the next divisor; false when there is none.
    bool find_divisor(BDD_QBDD& divisor);
    // Drops variables from the divisor while the division stays as good.
    BDD_QBDD refine_divisor(BDD_QBDD divisor);

    FENRO_VARS* vars() const { return m_vars.get(); }
    FENRO_DIV* div() const { return m_div.get(); }
    BDD_QBDD_MGR* mgr() const { return m_bdd_mgr.get(); }
    const std::vector<CDB_ATOM_NODE*>& expand_nodes() const { return m_expand_nodes; }
    const std::vector<int>& lut_delays() const { return m_lut_delays; }
    int new_connection_delay() const { return m_new_connection_delay; }
    int kept_expansions() const { return m_kept_expansions; }
    int expansions() const { return m_expansions; }
    int divisions() const { return m_divisions; }
    int root_margin() const { return m_root_margin; }
    bool area_mode() const { return m_area_mode; }
    // kept expansions + divisions - expansions: negative saves LUTs.
    int area() const { return m_kept_expansions + m_divisions - m_expansions; }
    void set_verbosity(int verbosity) { m_verbosity = verbosity; }
    // Cover-cache figures summed over every root so far.
    long long cache_hits() const { return m_total_hits; }
    long long cache_lookups() const { return m_total_lookups; }

private:
    bool is_lut_ok(const CDB_ATOM_NODE* node) const;
    bool has_no_clock_input(const CDB_ATOM_NODE* node) const;
    FENRO_RESYN_VAR* choose_expand_var(const std::vector<int>& support) const;
    bool expand_keeps_inputs(const CDB_ATOM_OTERM* oterm) const;
    int estimate_connection_delay(const CDB_ATOM_NODE* source, const CDB_ATOM_NODE* sink,
                                  const CDB_ATOM_ITERM* sink_input) const;
    // A variable's margin as a LUT input: a divisor's output still needs its new connection.
    int input_margin(const FENRO_RESYN_VAR& var) const;
    void print_var_margins(const BDD_QBDD& function) const;
    void print_support_line(const BDD_QBDD& function) const;

    bool m_csyn_compat;
    int m_kept_expansions = 0;
    int m_expansions = 0;
    int m_divisions = 0;
    int m_root_margin = 0;
    std::vector<BDD_QBDD> m_used_divisors;
    std::unique_ptr<BDD_QBDD_MGR> m_bdd_mgr;
    std::unique_ptr<FENRO_VARS> m_vars;
    std::unique_ptr<FENRO_DIV> m_div;
    std::vector<int> m_lut_delays;
    std::vector<CDB_ATOM_NODE*> m_expand_nodes;
    int m_new_connection_delay = 0;
    FENRO_TDB_API* m_tdb;
    const FENRO_WNS_MAP* m_domain_map = nullptr;
    int m_num_data_ports;
    int m_lut_limit;
    bool m_area_mode;
    bool m_delays_ready = false;
    bool m_use_fdi_delays;
    bool m_lab_aware_query;
    bool m_place_fixup;
    bool m_allow_slm;
    int m_verbosity = 0;
    long long m_total_hits = 0;
    long long m_total_lookups = 0;
};
