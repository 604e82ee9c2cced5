#pragma once
// The row-clock regions of a skew run. Blocks, DIM_FF registers and cascaded registers take their clock
// delay from the row clock that feeds them: a spare row clock of the region is given one of the delay
// settings 1 to 3, and a clock input moves to the row clock carrying the delay it wants. Per region this
// table keeps the clock inputs the run may move and the spare row clocks with the delay each carries; it
// moves clock inputs between row clocks and limits the number of different delays in a region.

#include "fitter/fenro/h/fenro_row_clock_access.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <cstdint>
#include <set>
#include <vector>

class CDB_ATOM_ITERM;
class FENRO_DESIGN;
class FENRO_SKEW_CLOCK_VALUES;
class FENRO_SKEW_DELAYS;
class FENRO_SKEW_TABLES;
class TDB_NODE;

// A spare row clock of a region.
struct ROW_CLK_INFO
{
    std::uint32_t gid = 0;
    std::int32_t init_gid = -1; // the row clock the present batch's first moved input came from; -1 = none
    std::uint16_t delay = 0;    // delay setting assigned to `gid`; 0 = none yet
};

// The row clock each moved input had before its first move (to move it back).
using FENRO_INIT_ROW_CLOCK_TABLE = KTL_HASH_LITE<const CDB_ATOM_ITERM*, int>;
// The inputs already moved in the present batch.
using FENRO_MOVED_INPUT_SET = KTL_HASH_LITE<const CDB_ATOM_ITERM*, bool>;

// What the region-full test reads.
struct FENRO_ROW_CLOCK_LIMIT_SCOPE
{
    const FENRO_DESIGN& design;
    const FENRO_SKEW_CLOCK_VALUES& clock_values;
    const FENRO_SKEW_TABLES& tables;
    bool ideal_flow = false;   // s_ideal_clk_skew_flow
    int half_sector_limit = 6; // fenro_half_sector_clk_limit
};

// What a move reads besides the tables.
struct FENRO_ROW_CLOCK_MOVE_SCOPE
{
    const FENRO_ROW_CLOCK_ACCESS& access;
    const FENRO_DESIGN& design;
    const FENRO_SKEW_DELAYS& delays; // the calibrated clock inputs
    bool incremental_mode = false;   // skew mode 2
};

// The skew mode in which hold is not evaluated, and the strategy that skips it in the incremental mode.
constexpr int FENRO_SKEW_MODE_NO_HOLD = 5;
// The worst hold slack a skew decision reads: 1073741823 (hold not evaluated) in skew mode 5 and in the
// incremental mode (2) under strategy 1024; else the host's answer for the node and corner argument.
int GetNodeWorstHoldSlack(const TDB_NODE* node, bool corner, int skew_mode, int strategy);
constexpr int FENRO_HOLD_NOT_EVALUATED = 1073741823;

class FENRO_ROW_CLOCK_REGIONS
{
public:
    // Region of the row clock the input is routed on; -1 for a null input or one without a routed row clock.
    static int GetRowClockRegionId(const CDB_ATOM_ITERM* input, const LCHIP_KELO_MANAGER* manager);

    // Records one clock input of a run's preparation: the input joins its region's list and, outside the
    // ideal flow, the region's first input reserves the spare row clocks: the first three unused row clocks
    // of its routed row clock get delays 1, 2 and 3, further ones are recorded without delay. Inputs without
    // a routed row clock or region are passed over.
    void RecordRowClockInput(CDB_ATOM_ITERM* input, const FENRO_ROW_CLOCK_ACCESS& access, bool ideal_flow);

    // Whether a move of the input to skew index `index` must be refused for its region's delay limit.
    bool IsRowClockRegionFull(const CDB_ATOM_ITERM* input, int index, bool is_register,
                              const FENRO_ROW_CLOCK_LIMIT_SCOPE& scope, const LCHIP_KELO_MANAGER* manager) const;

    // Moves the input (with every input sharing its row clock) to a row clock of delay setting 0..3, or,
    // for setting 0 with an initial-row-clock table, back to its first row clock. Inputs moved are added to
    // `moved` and appended to `changed`. False when the input may not move (not calibrated, a node not
    // modifiable, no region list, already moved in this batch) or, in the incremental mode, when no row
    // clock can carry the setting; true otherwise, also when nothing had to move.
    bool MoveToDelayedRowClock(CDB_ATOM_ITERM* input, FENRO_INIT_ROW_CLOCK_TABLE* init_table,
                               FENRO_MOVED_INPUT_SET& moved, std::vector<CDB_ATOM_ITERM*>& changed, int setting,
                               const FENRO_ROW_CLOCK_MOVE_SCOPE& scope);

    const std::vector<CDB_ATOM_ITERM*>* region_sinks(int region) const;
    const std::vector<ROW_CLK_INFO>* region_info(int region) const;
    // The row clocks whose inputs changed since the last take (the next timing update re-annotates them).
    const std::set<int>& changed_rowclocks() const { return m_changed_rowclocks; }
    void clear_changed_rowclocks() { m_changed_rowclocks.clear(); }
    void Clear();

private:
    // The incremental-mode move: straight through the edit layer's manager.
    bool MoveIncremental(CDB_ATOM_ITERM* input, std::vector<CDB_ATOM_ITERM*>& changed, int setting,
                         const FENRO_ROW_CLOCK_ACCESS& access) const;
    // The spare row clock a move to `setting` goes to from row clock `from` (assigned on first use); -1
    // when none qualifies.
    int ChooseDelayedRowClock(std::vector<ROW_CLK_INFO>& infos, int from, int setting,
                              const FENRO_ROW_CLOCK_ACCESS& access) const;

    KTL_HASH_LITE<int, std::vector<CDB_ATOM_ITERM*>> m_row_clock_region_sinks;
    KTL_HASH_LITE<int, std::vector<ROW_CLK_INFO>> m_row_clock_region_info;
    std::set<int> m_changed_rowclocks;
};
