#pragma once
// The present skew of every skewable clock input, in picoseconds, and its cell mode: filled lazily and
// together on the first lookup of an input, overwritten by every skew move, shared by all skew runs of the
// process until cleared. Also the writer of a register's skew setting.

#include "fitter/fenro/h/fenro_skew_tables.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <cstdint>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class FENRO_AMU;
class FENRO_DESIGN;
class LCHIP_KELO_MANAGER;

// What the skew value of a clock input depends on besides the input.
struct FENRO_SKEW_VALUE_CONTEXT
{
    const FENRO_SKEW_TABLES& tables;
    const LCHIP_KELO_MANAGER* kelo_manager; // the row clocks; null: no delayed row clocks
    bool cascade_skew;                      // ALM_FF registers add their row clock's step
};

class FENRO_SKEW_CLOCK_VALUES
{
public:
    // The input's cell mode; a miss computes it (FENRO_DESIGN::ComputeCellMode of the input's atom) and
    // records it with the input's skew value unless that is known already.
    std::uint8_t GetCellMode(const CDB_ATOM_ITERM* input, const FENRO_DESIGN& design,
                             const FENRO_SKEW_VALUE_CONTEXT& context);
    // The recorded skew value; a missing input is an internal error.
    std::int32_t GetClockSkewValue(const CDB_ATOM_ITERM* input) const;
    bool HasClockSkewValue(const CDB_ATOM_ITERM* input) const;
    bool HasCellMode(const CDB_ATOM_ITERM* input) const
    {
        return m_clock_cell_mode_cache.find(input) != m_clock_cell_mode_cache.end();
    }
    // A move's new value (inserted when absent).
    void SetClockSkewValue(const CDB_ATOM_ITERM* input, std::int32_t value) { m_clock_skew_values[input] = value; }

    // The skew of a clock input of cell mode `mode`: the register's own step (registers other than DIM_FF)
    // plus the step of its delayed row clock (blocks, DIM_FF, and ALM_FF while cascading).
    static std::int32_t ComputeClockInputSkew(const CDB_ATOM_ITERM* input, int mode,
                                              const FENRO_SKEW_VALUE_CONTEXT& context);

    void Clear();

private:
    KTL_HASH_LITE<const CDB_ATOM_ITERM*, std::int32_t> m_clock_skew_values;
    KTL_HASH_LITE<const CDB_ATOM_ITERM*, std::uint8_t> m_clock_cell_mode_cache;
};

// Writes skew index 0..4 into the register's setting (parameter 73) through the edit layer, which records
// the change and re-times the register's clock edge at the next timing update.
void SetFlopSkewValue(FENRO_AMU& amu, CDB_ATOM_NODE* reg, int index);
