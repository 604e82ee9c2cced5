#pragma once
// Legality checker of a whole LAB: ALEs of six positions (0 and 3 LUTs, 1, 2, 4, 5 registers), slot =
// ALE * 6 + position. `apply` places a transaction's atoms (those with a slot where they are, the others
// where the checker finds room) and tests the LAB's rules; `check_only` tests without placing.
//
// The rules of the synthetic device (stand-in choice):
// - a LUT position holds a LUT, a register position a register, one atom each;
// - ALE: no register fed by the other half's LUT (LBLK_ALE's rule); the two LUTs and the registers not fed
//   by their own half's LUT use at most 8 distinct data-input signals (the ALE's LEIMs); a half holding a LUT
//   gives its registers one routed signal (the bypass LEIM); a LUT reading DATAF stands alone in its ALE
//   and leaves the registers one routed signal;
// - LAB: the registers use no more distinct clock, clock-enable, synchronous-clear and asynchronous-clear
//   signals than the LAB distributes (2, 2, 2, 1);
// - LAB lines: distinct data-input signals from outside the LAB at most the options' LAB-line limit.
// Free atoms are placed in slot order: a LUT-register half pair in the first half where both positions are
// free, a LUT in the first free LUT position, a register first beside the LUT that feeds it, then in the
// first free register position; every placement keeps its ALE legal.

#include "host/core/h/json_value.h"
#include "host/place/h/lblk_ale.h"

#include <iosfwd>
#include <span>
#include <vector>

class CDB_ATOM_OTERM;

// The checker's reasons; callers read only LBLK_REASON_TOO_MANY_LAB_LINES.
enum LBLK_ILLEGALITY_REASON : int
{
    LBLK_REASON_WRONG_POSITION = 1,   // an atom in a position of another kind, taken or outside the LAB
    LBLK_REASON_NO_ROOM = 2,          // an atom without a slot found none
    LBLK_REASON_ALE_RULE = 3,         // a register fed by the other half's LUT
    LBLK_REASON_LUT_INPUTS = 4,       // an ALE needs more distinct input signals than its pins carry
    LBLK_REASON_CONTROL_SIGNALS = 5,  // more distinct register control signals than the LAB distributes
    LBLK_REASON_UNSUPPORTED_ATOM = 6, // neither a LUT nor a register
    LBLK_REASON_TOO_MANY_LAB_LINES = 14,
};

// Whether the registers among `atoms` use no more distinct control signals than one LAB distributes.
bool lblk_control_signals_fit(std::span<const CDB_ATOM_NODE* const> atoms);

class LBLK_LAB
{
public:
    static constexpr int FRAGS_PER_ALE = LBLK_ALE::POSITIONS;
    static constexpr int MAX_LUT_INPUT_SIGNALS = 8;
    static constexpr int SIX_INPUT_LUT_PINS = 6;

    explicit LBLK_LAB(int ales_per_lab = 10);

    // Places the transaction's atoms and tests every rule; true when the LAB is legal.
    bool apply(const LBLK_TX_ON_ATOMS& transaction, const LBLK_OPTS& options);
    // Whether the atoms can fit at all (counts per kind, control signals, LAB lines); places nothing.
    bool check_only(const LBLK_TX_ON_ATOMS& transaction, const LBLK_OPTS& options);

    const std::vector<int>& get_illegality_reasons() const { return m_reasons; }
    // The placement of the last apply: one entry per slot, null where empty.
    const std::vector<const CDB_ATOM_NODE*>& get_atoms() const { return m_slots; }
    // The ALE views of the last apply's placement.
    std::vector<LBLK_ALE>::const_iterator begin_ales() const { return m_ales.begin(); }
    std::vector<LBLK_ALE>::const_iterator end_ales() const { return m_ales.end(); }

    // The placement and the reasons: {"legal", "reasons", "slots": [{"slot", "atom", "name", "kind"}]}.
    json::Object toJson() const;
    friend std::ostream& operator<<(std::ostream& out, const LBLK_LAB& lab);

private:
    int num_slots() const { return m_ales_per_lab * FRAGS_PER_ALE; }
    void add_reason(int reason);
    bool place_free(const CDB_ATOM_NODE* atom, int slot);
    bool place_half_ale(const LBLK_TX_ON_ATOMS::HALF_ALE& pair);
    bool place_lut(const CDB_ATOM_NODE* lut);
    bool place_register(const CDB_ATOM_NODE* reg);
    bool ale_rules_hold(int ale) const;
    // The signal the register at `position` takes through a LEIM: its data source unless its own half's LUT
    // feeds it directly; null for an empty position or an unconnected register.
    static const CDB_ATOM_OTERM* routed_register_signal(
        const std::array<const CDB_ATOM_NODE*, FRAGS_PER_ALE>& positions, int position);
    // A LUT reading DATAF runs as a six-input LUT: it takes the input pins of both halves, and the ALE's
    // routed registers share one of its pins.
    static bool six_input_lut_fits(const std::array<const CDB_ATOM_NODE*, FRAGS_PER_ALE>& positions);
    // A half whose LUT is used has lost its wire-LUT: its registers reach LAB signals only through the half's
    // bypass LEIM (DATAA's for the first half, DATAB's for the second), one signal for both.
    static bool half_registers_fit(const std::array<const CDB_ATOM_NODE*, FRAGS_PER_ALE>& positions);
    std::array<const CDB_ATOM_NODE*, FRAGS_PER_ALE> ale_positions(int ale) const;
    bool lab_lines_fit(std::span<const CDB_ATOM_NODE* const> atoms, const LBLK_OPTS& options) const;

    int m_ales_per_lab;
    std::vector<const CDB_ATOM_NODE*> m_slots;
    std::vector<int> m_reasons;
    std::vector<LBLK_ALE> m_ales;
};
