#pragma once
// The solution "RESYN": replaces the logic cone that ends in one root LUT (the root and the LUTs it absorbed)
// by a small network of new LUTs computing the same function, each with its most critical input on its
// last LUT input. The apply step tries it under a change-tree marker and keeps or undoes it.

#include "fitter/fenro/h/fenro_apply_soln.h"

#include <cstdint>
#include <memory>
#include <vector>

class BDD_QBDD;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_VARS;
class FENRO_VERILOG;
class TDB_NODE;

// One decomposed function: `inputs` are indices into the solution's input records (position = LUT input
// before the rotation), `mask` its truth table over them.
struct FENRO_SOLN_LUT
{
    std::vector<int> inputs;
    std::uint64_t mask = 0;
    int margin = 0; // ps expected at the output; 0 for the root
    bool m_is_used = false;
};

// One signal a new LUT may read: a cone input, or the output of a LUT record.
struct FENRO_SOLN_INPUT
{
    CDB_ATOM_ITERM* iterm = nullptr; // the old cone's input it entered; null for LUT outputs
    CDB_ATOM_OTERM* oterm = nullptr; // the driver; null for a LUT record that is not built
    int margin = 0;
    int ic_rise = 0; // interconnect delays of the replaced connection
    int ic_fall = 0;
    int index = -1;
};

class FENRO_SOLN final : public FENRO_APPLY_SOLN
{
public:
    // `expand_nodes`: the root, then every absorbed LUT; an empty list is an internal error.
    FENRO_SOLN(std::vector<CDB_ATOM_NODE*> expand_nodes, int area, int margin, int verbosity);
    // Removes the verification dump files of a rewrite that was never kept.
    ~FENRO_SOLN() override;

    const char* name() const override { return "RESYN"; }
    std::int32_t dest_lab_id() const override { return m_dst_lab; }
    std::int32_t area() const override { return m_area; }
    std::int32_t margin() const override { return m_margin; }
    std::vector<std::int32_t> affected_lab_ids() const override { return m_affected_labs; }
    std::int32_t type_id() const override { return FENRO_SOLN_RESYN; }
    // Builds the network, proves it equal to the cone, replaces the root; false (an ordinary rejection)
    // when the new root closes a register loop and such rewrites are refused.
    bool implement() override;
    // Deletes the replaced LUTs that no longer drive anything.
    void commit() override;

    void add_input(const FENRO_SOLN_INPUT& input) { m_inputs.push_back(input); }
    // A LUT record for `function` over the table's variables (its support in BDD order).
    void add_lut(const FENRO_VARS& table, const BDD_QBDD& function, int margin);
    // Marks the record and, recursively, every record it reads.
    void mark_used(int index);

    const std::vector<FENRO_SOLN_LUT>& luts() const { return m_luts; }
    const std::vector<FENRO_SOLN_INPUT>& inputs() const { return m_inputs; }
    const std::vector<CDB_ATOM_NODE*>& expand_nodes() const { return m_expand_nodes; }
    CDB_ATOM_NODE* root_node() const { return m_root_node; }
    // The new LUTs of the last implementation, the new root last (kept for inspection).
    const std::vector<CDB_ATOM_NODE*>& built_nodes() const { return m_built_nodes; }

private:
    CDB_ATOM_NODE* implement_new_lut(int index);
    void validate(const std::vector<CDB_ATOM_NODE*>& new_nodes) const;
    // The timing source of the replaced connection into `iterm` when it still comes from `driver`.
    TDB_NODE* find_src_tdb_node(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_OTERM* driver) const;
    // Place fix-up runs: the new input keeps the old connection's delay as a delta over the estimate.
    void annotate_new_input(const CDB_ATOM_ITERM* iterm, int ic_rise, int ic_fall) const;
    // Takes the root out of its LAB, unplaces the dead cone, places the new LUTs where the root was and moves
    // the root's loads to the last new LUT.
    void replace_root_node(const std::vector<CDB_ATOM_NODE*>& new_luts);
    void unplace_dead_cone();
    void collect_affected_labs();

    CDB_ATOM_NODE* m_root_node;
    std::unique_ptr<FENRO_VERILOG> m_orig_dump;
    std::vector<FENRO_SOLN_LUT> m_luts;
    std::vector<FENRO_SOLN_INPUT> m_inputs;
    std::vector<CDB_ATOM_NODE*> m_expand_nodes;
    std::vector<CDB_ATOM_NODE*> m_new_nodes;
    std::vector<CDB_ATOM_NODE*> m_built_nodes;
    std::vector<std::int32_t> m_affected_labs;
    std::int32_t m_dst_lab = -1;
    std::int32_t m_area;
    std::int32_t m_margin;
    int m_debug;
    std::size_t m_cone_inputs = 0; // input records of cone inputs, fixed when implementation starts
};

// The solution of a decomposed cone: an input record per table variable with a driver, a LUT record per
// divisor variable in id order, then the root's function `root_function` last.
std::unique_ptr<FENRO_SOLN> fenro_make_resyn_soln(const FENRO_VARS& table, const BDD_QBDD& root_function,
                                                  std::vector<CDB_ATOM_NODE*> expand_nodes, int area, int margin);

// Some input of the node (through hierarchy) is driven by a register that an output of the node feeds.
bool fenro_has_register_feedback(const CDB_ATOM_NODE* node);
