#pragma once
// The variable table of a LUT cone: one BDD variable per output terminal that drives into the cone, with
// the timing figures the resynthesis needs for it, the BDD of a LUT's function over those variables, and
// the way back from a BDD to a LUT mask over an ordered list of variables.

#include "fitter/fenro/h/fenro_truth_table.h"
#include "fitter/fenro/h/fenro_wns.h"
#include "host/bdd/h/bdd_qbdd.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_TDB_API;

// One variable of the table. A divisor variable has neither terminal.
struct FENRO_RESYN_VAR
{
    CDB_ATOM_ITERM* iterm = nullptr; // the first LUT input through which the variable was reached
    CDB_ATOM_OTERM* oterm = nullptr; // the driving output terminal
    int index = -1;
    int id = 0; // BDD variable index = position in the table
    BDD_QBDD bdd;
    int margin = 0;         // ps, smallest margin at the inputs that read the variable
    int delay = 0;          // ps, largest accumulated delay from such an input to the cone's root output
    int ic_rise = 0;        // ps, largest accumulated interconnect delay along that path, rising
    int ic_fall = 0;        // ps, the same, falling
    bool no_expand = false; // reached through a LUT that stays in the netlist
    bool expanded = false;  // the driving LUT has been absorbed into the cone
    int refs = 0;           // cone inputs that read the variable
    int fanouts = 0;        // local fanouts of the driving terminal at creation
};

class FENRO_VARS
{
public:
    // A null domain map means no timing: every timing figure stays 0. The manager is not owned and must
    // keep the order of its variables (reordering off).
    FENRO_VARS(const FENRO_WNS_MAP* domain_map, BDD_QBDD_MGR* mgr, int verbosity, int csyn_compat);
    FENRO_VARS(const FENRO_VARS&) = delete;
    FENRO_VARS& operator=(const FENRO_VARS&) = delete;
    ~FENRO_VARS();

    // The function of a LUT over the table's variables; inputs not seen before become variables.
    BDD_QBDD get_node_bdd(const CDB_ATOM_NODE* node, int extra_delay, int ic_rise_in, int ic_fall_in, bool no_expand);
    BDD_QBDD get_node_bdd(const CDB_ATOM_NODE* node) { return get_node_bdd(node, 0, 0, 0, false); }
    // The variable of `oterm`, created when absent; the figures fold into an existing one.
    FENRO_RESYN_VAR* get_var(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm, int margin, int delay, int ic_rise,
                             int ic_fall, bool no_expand);
    // Appends a divisor variable (no terminals) standing for `function`, with the divisor LUT's output
    // margin; returns its id.
    int add_divisor_var(const BDD_QBDD& function, int margin);
    // Sum of the minterms of the node's mask over the input BDDs; inputs whose connected bit is 0 take part
    // in no product.
    BDD_QBDD lut_function(const CDB_ATOM_NODE* node, const std::vector<BDD_QBDD>& inputs,
                          const std::vector<int>& connected) const;
    // Delay from the input to the LUT's output plus the interconnect into the input (ps); 86 with both
    // interconnect figures 0 in compatibility mode.
    int get_input_delay(const CDB_ATOM_ITERM* iterm, int& ic_rise, int& ic_fall) const;

    bool is_active_low() const { return m_active_high == 0; }
    int lut_inputs() const { return m_lut_inputs; }
    bool is_valid() const { return m_valid; }
    int num_vars() const { return static_cast<int>(m_vars.size()); }
    FENRO_RESYN_VAR* var(int id) const { return m_vars[static_cast<std::size_t>(id)].get(); }
    // The variable of a driving terminal; null when the table has none.
    FENRO_RESYN_VAR* find_var(const CDB_ATOM_OTERM* oterm) const;
    BDD_QBDD_MGR* mgr() const { return m_mgr; }
    int verbosity() const { return m_verbosity; }

    // Debug level 2: the node with its mask and inputs under a title ("ROOT NODE", ...), and a BDD's
    // support as terminal names (divisor variables as their id).
    void print_node(const CDB_ATOM_NODE* node, const char* title) const;
    void print_support(const BDD_QBDD& bdd) const;

private:
    using VAR_KEY = std::pair<const CDB_ATOM_OTERM*, int>;

    FENRO_TDB_API* m_tdb;
    const FENRO_WNS_MAP* m_domain_map;
    BDD_QBDD_MGR* m_mgr;
    std::map<VAR_KEY, FENRO_RESYN_VAR*> m_var_map;
    std::vector<std::unique_ptr<FENRO_RESYN_VAR>> m_vars;
    int m_active_high = -1;
    int m_lut_inputs;
    int m_csyn_compat;
    int m_verbosity;
    bool m_valid = true;
};

// ORs into `mask` the minterms of `bdd`, LUT input k being variable order[k]; start with depth 0 and
// index 0. Where the BDD depends on a variable missing from `order` it yields 0 bits.
void fenro_bdd_to_truth_table(const FENRO_VARS& table, const BDD_QBDD& bdd, const std::vector<int>& order, int depth,
                              std::uint64_t& mask, int index);

// A six-input mask laid into a twelve-variable table: placement[i] >= 0 puts input i on that variable,
// -1 ties it to 1 and -2 to 0.
FENRO_TRUTH_TABLE fenro_expand_lutmask(std::uint64_t mask, const std::array<int, 6>& placement);
