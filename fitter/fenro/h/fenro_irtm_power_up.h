#pragma once
// Power-up values across a register move: a move replaces registers by new kelo registers elsewhere on
// the path, across routing and across the LUT and arithmetic cells it crosses. For the circuit to start in
// the same state, every net the move touches gets the power-up value it must carry (low, high or don't
// care), propagated through the crossed cells' masks: forward from the removed registers' outputs, backward
// from the cells' outputs to input combinations that produce them. A move without a consistent assignment
// is given up. The record lives as long as the retiming manager; one computation per prepared move.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
struct IRTM_MOVE;

// Power-up values of a net or a register.
enum IRTM_POWER_UP : int
{
    IRTM_POWER_UP_LOW = 0,
    IRTM_POWER_UP_HIGH = 1,
    IRTM_POWER_UP_DONT_CARE = 2,
};

// The cell and location tests the propagation needs from the retiming utility.
struct IRTM_POWER_UP_CELL_TESTS
{
    std::function<bool(const CDB_ATOM_NODE*)> is_retimeable_lut;
    std::function<bool(const CDB_ATOM_NODE*)> is_retimeable_arith;
    std::function<bool(int gid)> is_kelo_gid;
};

class IRTM_POWER_UP_INFO
{
public:
    // Reads fenro_kelo_preserve_initial_state; new kelo registers prefer high on families 29 and 44.
    explicit IRTM_POWER_UP_INFO(IRTM_POWER_UP_CELL_TESTS tests);

    // True at once when preserving the initial state is off; otherwise the propagation, with a debug line
    // on failure.
    bool compute_initial_condition(const IRTM_MOVE& move, bool backward);
    bool propagate_power_ups(const IRTM_MOVE& move, bool backward);

    // With preserving the initial state on, each new kelo register of the move (at a kelo location among its
    // slots and re-enabled registers) takes the value recorded for its data net, don't care for a net
    // without loads.
    void set_kelo_power_ups(const IRTM_MOVE& move) const;
    // The register's power-up: don't care (its parameter 240), else high or low.
    static int get_power_up(const CDB_ATOM_NODE* atom);
    // 8 (extended LUT), 4 (arithmetic cell), 6 (other LUT) for retimeable cells, else 0.
    int get_max_inputs(const CDB_ATOM_NODE* atom) const;
    // The output the crossed register stage sits on: COMBOUT of a LUT, SUMOUT of an arithmetic cell.
    CDB_ATOM_OTERM* get_comb_output(const CDB_ATOM_NODE* atom) const;

    // Whether the net's value is known (a net without loads is known don't care); `value` gets it.
    bool get_value(const CDB_ATOM_OTERM* net, int& value) const;
    const std::unordered_map<const CDB_ATOM_OTERM*, int>& values() const { return m_values; }
    bool enabled() const { return m_enabled; }
    int kelo_power_up() const { return m_kelo_power_up; }
    // The device's preference (the constructor's choice) for a test of another family's behaviour.
    void set_kelo_power_up(int value) { m_kelo_power_up = value; }

private:
    enum class CELL : std::uint8_t
    {
        NONE,
        LUT,
        EXTENDED_LUT,
        ARITH,
    };
    // The outputs of one input combination: `usable` false when a don't-care carry input makes both
    // outputs don't care.
    struct OUTPUTS
    {
        bool usable = true;
        int sum = IRTM_POWER_UP_DONT_CARE;
        int carry = IRTM_POWER_UP_DONT_CARE;
    };

    CELL cell_kind(const CDB_ATOM_NODE* atom) const;
    static int num_inputs(CELL kind);
    // Whether the cell's output ignores input k; `clause` selects the low-half reading of an extended LUT.
    static bool is_input_dont_care(CELL kind, std::uint64_t mask, int k, bool clause);
    OUTPUTS evaluate(const CDB_ATOM_NODE* atom, CELL kind, unsigned combination) const;
    // Assigns the cell's input nets the levels of the combination and its carry output the carry value;
    // with `store` false only checks that it could.
    bool apply_input_combination(const CDB_ATOM_NODE* atom, unsigned combination, int carry, bool store);
    // Relevant inputs of the combination at the kelo registers' preferred value.
    int score(CELL kind, std::uint64_t mask, unsigned combination) const;

    bool seed_removed_registers(const IRTM_MOVE& move, bool backward);
    bool seed_control_inputs(const CDB_ATOM_NODE* reg, const CDB_ATOM_OTERM* data_net);
    bool propagate_forward(const CDB_ATOM_NODE* atom);
    bool propagate_backward(const CDB_ATOM_NODE* atom);

    // Stores v when the net is unknown or don't care, else requires the stored value to be v.
    bool require(const CDB_ATOM_OTERM* net, int value);
    void force(const CDB_ATOM_OTERM* net, int value);

    IRTM_POWER_UP_CELL_TESTS m_tests;
    std::unordered_map<const CDB_ATOM_OTERM*, int> m_values;
    bool m_enabled;
    int m_kelo_power_up;
};
