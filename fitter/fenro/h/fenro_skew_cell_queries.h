#pragma once
// Small queries the skew algorithms share about skewable cells: the step a skew index stands for in
// either direction, whether two registers sit in sublocations of the same class, the clock edges a skew
// run may change, and whether an incremental run has block targets.

#include "fitter/fenro/h/fenro_incr_skew.h"

#include <cstdint>
#include <functional>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class FENRO_AMU;
class FENRO_DESIGN;
class FENRO_RTM_FLOP;
class FENRO_SKEW_TABLES;
class FENRO_TDB_API;
class TDB_EDGE;

// The ideal step of `index` for a cell of `mode`: 0 for mode 0 or above DIM_FF; the block steps for
// blocks and DIM_FF and the fine register steps for a four-step register, decreasing when `forward`;
// else the three-step list, for which a forward step is the internal error "!is_fwd".
std::int32_t GetSkewStepValue(const FENRO_SKEW_TABLES& tables, unsigned index, int mode, bool forward);
// A discrete step: the row-clock steps for a row clock, else the four- or three-step register steps.
std::int32_t GetStepValue(const FENRO_SKEW_TABLES& tables, unsigned index, bool four_step, bool row_clock);

// Both atoms sit in LAB sublocations whose records agree in half and ALM (type and z aside).
bool IsSameSublocationClass(const FENRO_AMU& amu, const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b);

// The registers that share a LAB_KELO register's clock (`CollectLabClockPartners`): the registers of the ALE of
// its first load that sit in a sublocation of the register's class, and in that class the unrouted sources of
// their synchronous clear (of their enable when the first load is a synchronous clear). The
// register's record joins `group`; each partner is appended to `out` once.
void CollectLabClockPartners(const FENRO_AMU& amu, FENRO_RTM_FLOP* record, std::vector<FENRO_RTM_FLOP*>& group,
                             std::vector<CDB_ATOM_NODE*>& out);

// The registers that share a SEQ_BYPASS or ALM_FF register's clock (`CollectClockPartners`): the other
// registers of its half-ALE (at most one; a second is an internal error). Their live records, then the
// register's own, join `group`; the partners are appended to `out`. An unplaced register is an internal error.
void CollectClockPartners(FENRO_RTM_FLOP* record, const std::function<FENRO_RTM_FLOP*(CDB_ATOM_NODE*)>& live_record,
                          std::vector<FENRO_RTM_FLOP*>& group, std::vector<CDB_ATOM_NODE*>& out);

// The first clock edge of every clock input a skew run may change (duplicates kept): in the incremental
// mode those of the incremental set; else those of every register and block of the netlist, then every
// fanout of their clock sources.
void CollectClockEdges(const CDB_ATOM_NETLIST& netlist, const FENRO_INCR_SKEW_SET& incr_set, int skew_mode,
                       const FENRO_TDB_API& tdb, std::vector<TDB_EDGE*>& out);

// The block check of a skew run started from `origin`: 0 -> true; on families other than 28, 29, 44 and
// 67 the set is cleared and the answer false; origin 1 replaces the set by the registers the set's first
// atom reaches (the traced changed registers) and answers whether one is a DIM_FF register; other origins
// answer whether the set holds a DIM_FF register or a block.
bool UpdateIncrementalTargets(int origin, FENRO_INCR_SKEW_SET& incr_set, const FENRO_DESIGN& design,
                              FENRO_TDB_API& tdb);
