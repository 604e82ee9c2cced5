/*
 * Caches a cell mode and a skew value for each clock input. The first GetCellMode query computes
 * both, and later ones return the stored mode even if the design has changed, until Clear drops
 * both caches. GetClockSkewValue only reads, so the input needs a value beforehand.
 */
#include "fitter/fenro/h/fenro_skew_clock_values.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "host/place/h/lchip_kelo_manager.h"

std::uint8_t FENRO_SKEW_CLOCK_VALUES::GetCellMode(const CDB_ATOM_ITERM* input, const FENRO_DESIGN& design,
                                                  const FENRO_SKEW_VALUE_CONTEXT& context)
{
    if (const auto it = m_clock_cell_mode_cache.find(input); it != m_clock_cell_mode_cache.end())
        return it->second;
    const std::uint8_t mode = design.ComputeCellMode(input->get_my_node());
    m_clock_cell_mode_cache.insert(input, mode);
    // A value that was already set is kept, so filling in the mode does not overwrite it.
    if (!HasClockSkewValue(input))
        m_clock_skew_values.insert(input, ComputeClockInputSkew(input, mode, context));
    return mode;
}

std::int32_t FENRO_SKEW_CLOCK_VALUES::GetClockSkewValue(const CDB_ATOM_ITERM* input) const
{
    const auto it = m_clock_skew_values.find(input);
    if (it == m_clock_skew_values.end())
        FENRO_INTERNAL_ERROR("value_iter != m_clock_skew_values.end()");
    return it->second;
}

bool FENRO_SKEW_CLOCK_VALUES::HasClockSkewValue(const CDB_ATOM_ITERM* input) const
{
    return m_clock_skew_values.find(input) != m_clock_skew_values.end();
}

// Adds up to two parts: the register's own step, for registers outside DIM_FF, and the row clock
// delay, for blocks and DIM_FF. An ALM_FF register with cascade_skew gets both, so a step of 20
// and a row clock delay of 15 give 35.
std::int32_t FENRO_SKEW_CLOCK_VALUES::ComputeClockInputSkew(const CDB_ATOM_ITERM* input, int mode,
                                                            const FENRO_SKEW_VALUE_CONTEXT& context)
{
    const CDB_ATOM_NODE& atom = *input->get_my_node();
    const bool is_register = atom.is_ff();
    std::int32_t value = 0;
    if (is_register && mode != DIM_FF)
        value = context.tables.register_step_delay(static_cast<unsigned>(cdb_clock_skew_step(atom)),
                                                   context.tables.is_four_skew(mode));
    const bool row_clocked = !is_register || mode == DIM_FF || (mode == ALM_FF && context.cascade_skew);
    if (row_clocked && context.kelo_manager != nullptr)
    {
        const int row_clock_index = context.kelo_manager->get_routed_rowclock_delay(input);
        // Zero and negative indices add nothing, and testing first keeps a negative one out of the
        // unsigned cast.
        if (row_clock_index > 0)
            value += context.tables.row_clock_step_delay(static_cast<unsigned>(row_clock_index));
    }
    return value;
}

void FENRO_SKEW_CLOCK_VALUES::Clear()
{
    m_clock_skew_values.clear();
    m_clock_cell_mode_cache.clear();
}

// Stores the step as its enum value on the register. The cached skew values are not touched, so a
// caller has to update them separately.
void SetFlopSkewValue(FENRO_AMU& amu, CDB_ATOM_NODE* reg, int index)
{
    if (index < 0 || index > CDB_CLOCK_SKEW_MAX_STEP)
        FENRO_INTERNAL_ERROR("skew_index >= 0 && skew_index <= 4");
    amu.set_enum_data(reg, CDB_FF_PARAM_CLOCK_SKEW, static_cast<int>(cdb_clock_skew_value_of_step(index)));
}
