#pragma once
// The LUT roller: reassigns a LUT's logical inputs to the physical pins of its LUT site without touching
// the netlist or the LUT mask. The new assignment is the input's saved pin rotation in the host's delay
// model, and the input's interconnect delay is re-annotated. The most critical input takes the highest free
// pin the site allows, then the next most critical, and so on. Changes are recorded in the change tree (or
// the connection manager's checkpoint) so that a trial can be undone. Single-threaded.

#include "fitter/fenro/h/fenro_wns.h"

#include <cstdint>
#include <set>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_TDB_API;
class FMAIN_LAB_MANAGER;
class TDB_EDGE;
class TDB_NODE;

class FENRO_ROLL_API
{
public:
    virtual ~FENRO_ROLL_API() = default;
    // True when at least one input of the LUT got a new pin.
    virtual bool roll(CDB_ATOM_NODE* lut, const FENRO_WNS_MAP& map) = 0;
};

// One rollable input of a LUT.
struct ROLL_INPUT
{
    CDB_ATOM_OTERM* source = nullptr;
    CDB_ATOM_ITERM* input = nullptr;
    std::int32_t adjusted_margin = 0; // the input's margin plus its cell delay
    std::int32_t logical_port = 0;    // 0 to 7
};

class FENRO_ROLL2 final : public FENRO_ROLL_API
{
public:
    // The design of the running call must have a LAB model; `verbose` 0 prints nothing.
    explicit FENRO_ROLL2(int verbose);

    bool roll(CDB_ATOM_NODE* lut, const FENRO_WNS_MAP& map) override;

    // The inputs with a driver and usable timing, each with its adjusted margin (appended unless
    // `print_only`); false when an input's timing data is unusable.
    bool collect_inputs(const CDB_ATOM_NODE* lut, std::vector<ROLL_INPUT>& inputs, const FENRO_WNS_MAP& map,
                        bool print_only) const;
    // Most critical first: adjusted margin ascending, then logical port ascending.
    static void order_inputs(std::vector<ROLL_INPUT>& inputs);
    // Gives the inputs, most critical first, their pins; true when one moved.
    bool apply_roll(const CDB_ATOM_NODE* lut, const std::vector<ROLL_INPUT>& inputs) const;
    // The pins the LUT's inputs may use (in pin-bit units).
    unsigned allowed_pins(const CDB_ATOM_NODE* lut) const;
    // The new pin's port type for the input, or DB_IPORT_NONE to keep `current`; `free_lines` may drop to 0.
    int choose_pin(std::set<int>& used, int current, const CDB_ATOM_ITERM* input, unsigned allowed, int site,
                   int logical_port, int& free_lines, bool shared_a, bool shared_b) const;
    // ALE input lines still free for the LUT: -1 without a LAB position. `shared_a` (`shared_b`): both LUTs
    // of the ALE take DATAA (DATAB) from one driver outside the second LUT's half.
    int count_free_ale_inputs(const CDB_ATOM_NODE* lut, bool& shared_a, bool& shared_b, bool count_lut_drivers) const;
    // The node's first fanout edge; null when none.
    static TDB_EDGE* get_cell_edge(const TDB_NODE* node);

private:
    FMAIN_LAB_MANAGER* m_lab_mgr;
    FENRO_TDB_API* m_tdb_api;
    unsigned m_pin_bit;
    int m_frag_per_half;
    int m_frag_per_ale;
    int m_max_lut_inputs;
    int m_ale_lut_inputs;
    int m_ale_input_capacity;
    int m_verbose;
};
