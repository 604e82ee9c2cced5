#pragma once
// The LAB slot packer: whether atoms can join a LAB and which slot each of the LAB's atoms then takes. It
// asks the host's LAB checker first with every present atom kept in its slot, then (when allowed) after
// repacking the LAB's registers and lone five-input LUTs around the new atoms. It also keeps the slot book
// of callers that assign slots themselves (begin_lab, assign_slot, check_slots).
//
// Slot model: 60 slots = 10 ALEs of 6 fragments; fragments 0 and 3 are the LUT positions, 1, 2 and 4, 5
// the register positions of the two halves. Between packings the state is clean: no slots, nothing
// remaining, LAB -1, slot cursor 0, both flags clear. A failed packing is a false answer; the packer never
// changes the netlist. Single-threaded.

#include <string>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_DESIGN;
class FMAIN_LAB_MANAGER;
class LBLK_LAB;
class LBLK_TX_ON_ATOMS;
struct LBLK_OPTS;

// Checker modes of the options' first four bytes.
constexpr int FENRO_LBLK_MODE_APPLY = 2;
constexpr int FENRO_LBLK_MODE_CHECK_ONLY = 4;

// The checker's options as every LAB check of the optimiser fills them (mode 2), adjusted by the LAB manager.
LBLK_OPTS fenro_lblk_options(const FMAIN_LAB_MANAGER& lab_mgr);
// Writes the checker's result as JSON to `path`, replacing an earlier file; a failure is a warning.
bool fenro_write_lab_json(const LBLK_LAB& checked, const std::string& path);

class FENRO_PACKER
{
public:
    // Reads the LAB manager and the LUT-input count of the design and the load-time packer switches; the
    // LAB manager's sizes must be 60, 10 and 6.
    explicit FENRO_PACKER(const FENRO_DESIGN& design);

    // Can `atom1` (and `atom2`, a LUT whose register is atom1) join the LAB whose atoms are `lab_atoms`? On
    // success the full slot assignment goes to `slots_out` when given. `too_many_lab_lines` (when given)
    // tells whether the direct attempt failed for too many LAB lines; `no_repack` forbids the repack.
    bool pack(int lab, const std::vector<CDB_ATOM_NODE*>& lab_atoms, CDB_ATOM_NODE* atom1, CDB_ATOM_NODE* atom2,
              std::vector<CDB_ATOM_NODE*>* slots_out, bool* too_many_lab_lines, bool no_repack);
    // One checker call on `slots` plus the free atoms; with a LAB id the placement is read back into m_slots.
    bool try_pack(const std::vector<CDB_ATOM_NODE*>& slots, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff,
                  const std::vector<CDB_ATOM_NODE*>* further, int lab, bool as_half_ale, bool register_second,
                  bool dedicated);
    // Puts the atom into m_slots; `remaining_index` (or -1) clears that entry of the remaining list.
    void assign_slot(CDB_ATOM_NODE* atom, int slot, int remaining_index);
    // Starts a packing of the LAB (its atoms, when given, become the remaining list or kept ALEs).
    void begin_lab(const std::vector<CDB_ATOM_NODE*>* atoms, int lab);
    // The checker's feasibility test of the LAB's atoms plus the new ones; true when switched off.
    bool quick_check(const std::vector<CDB_ATOM_NODE*>& atoms, CDB_ATOM_NODE* atom1, CDB_ATOM_NODE* atom2);
    // Whether an atom of the slot's ALE carries A2C constraints (never while the LAB-level test is on).
    bool ale_has_a2c_atom(int slot) const;
    // The checker's verdict on m_slots as they stand; `expected` >= 1 must equal the number of atoms.
    bool check_slots(int expected);
    // Back to the clean state.
    void reset();

    // Puts a register behind a LUT into the LUT's LAB, on a register position of the LUT's half-ALE when one
    // is legal, else on the first legal register position of the other half-ALEs; gives it the LUT's
    // coordinates. The edit has a marker of its own and is rolled back when the reference atom's LAB, left
    // without extra atoms, is then illegal. True when the register now sits in the driver's LAB.
    bool pack_with_driver(const CDB_ATOM_OTERM* driver_output, CDB_ATOM_NODE* reg, const CDB_ATOM_NODE* reference);
    // Whether the register can take the LAB position in m_slots; when it can, it is assigned there (`value` is
    // the remaining-list entry to clear, or -1).
    bool try_slot(CDB_ATOM_NODE* reg, int slot, int value);

    const std::vector<CDB_ATOM_NODE*>& slots() const { return m_slots; }
    const std::vector<CDB_ATOM_NODE*>& remaining() const { return m_remaining; }
    void set_debug(int debug) { m_debug = debug; }

    // Partner LUT position of a LUT position: s + 3 in the first half, s - 3 in the second; -1 otherwise.
    static int partner_lut_slot(int slot);
    // The register's dedicated LUT: the source of its data input when that LUT has no other fanout.
    static CDB_ATOM_NODE* get_dedicated_lut(const CDB_ATOM_NODE* ff);

private:
    bool pack_direct(int lab, const std::vector<CDB_ATOM_NODE*>& lab_atoms, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff,
                     std::vector<CDB_ATOM_NODE*>* slots_out, bool dedicated_pair, bool* too_many_lab_lines);
    bool repack(int lab, const std::vector<CDB_ATOM_NODE*>& lab_atoms, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff,
                std::vector<CDB_ATOM_NODE*>* slots_out);
    bool may_repack(const std::vector<CDB_ATOM_NODE*>& atoms, const CDB_ATOM_NODE* lut) const;
    bool make_room(int lab, CDB_ATOM_NODE* lut);
    int find_pair_slot(const std::vector<CDB_ATOM_NODE*>& slots, const CDB_ATOM_NODE* lut_x, int budget,
                       const CDB_ATOM_NODE* excluded) const;
    // The registers of `lab_atoms` (and `ff`) around the LUTs in m_slots; a register's previous slot is its
    // slot in `lab_atoms`.
    bool repack_flops(int lab, const std::vector<CDB_ATOM_NODE*>& lab_atoms, CDB_ATOM_NODE* ff);
    int keep_orig_slot(const CDB_ATOM_NODE* ff, const std::vector<CDB_ATOM_NODE*>& lab_atoms) const;
    // Half-ALE attempt of a LUT and its register on m_slots: register second with the dedicated test, then first.
    bool try_pack_pair(int lab, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff);
    bool has_pr_atom(const std::vector<CDB_ATOM_NODE*>& atoms) const;
    // The first register position next to the driver LUT at `driver_slot` that takes the register in m_slots.
    int find_driver_register_slot(const CDB_ATOM_OTERM* driver_output, int driver_slot, CDB_ATOM_NODE* reg);
    bool ale_has_timing_dont_touch(int lab, int slot) const;
    bool has_a2c_atom(const std::vector<CDB_ATOM_NODE*>& atoms) const;
    bool dedicated_connection_holds(const LBLK_LAB& checked, const CDB_ATOM_NODE* lut, const CDB_ATOM_NODE* ff) const;
    void read_placement(const LBLK_LAB& checked, const std::vector<CDB_ATOM_NODE*>& known, bool whole);
    void expect_clean_state() const;
    int lut_input_count(const CDB_ATOM_NODE* atom) const;

    const FENRO_DESIGN& m_design;
    FMAIN_LAB_MANAGER* m_lab_mgr;
    std::vector<CDB_ATOM_NODE*> m_remaining;
    std::vector<CDB_ATOM_NODE*> m_slots;
    int m_debug = 0;
    int m_max_lut_inputs;
    int m_lab_id = -1;
    int m_slot = 0;
    bool m_fail = false;
    bool m_too_many_lab_lines = false;
    int m_allow_carry_repack;
    int m_allow_slm_repack;
    int m_check_feasible;
    int m_a2c_lab_check;
    int m_pr_lab_check;
    int m_use_repack;
    int m_bles_per_lab;
    int m_ales_per_lab;
    int m_frag_per_ale;
    int m_frag_per_half = 3;
};
