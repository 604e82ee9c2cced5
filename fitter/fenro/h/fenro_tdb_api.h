#pragma once
// The optimiser's timing facade, as far as the design model uses it: whether an output lies in the clock
// network, and the "Timing Dont-touch" attribute (a reason per atom). An output lies in the clock network
// when it feeds a clock input directly or through clock buffers.

#include "fitter/fenro/h/fenro_strategy.h"

#include <unordered_map>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FITCC_ENV;

class FENRO_TDB_API
{
public:
    FENRO_TDB_API(FITCC_ENV* env, CDB_ATOM_NETLIST* netlist, FENRO_STRATEGY_TYPE strategy, bool use_vcm,
                  const FENRO_OPTIONS* options);
    FENRO_TDB_API(const FENRO_TDB_API&) = delete;
    FENRO_TDB_API& operator=(const FENRO_TDB_API&) = delete;

    bool is_oterm_in_clock_network(const CDB_ATOM_OTERM* oterm) const;

    // The atom's timing dont-touch reason; false when the attribute holds none for it.
    bool get_timing_dont_touch_reason(const CDB_ATOM_NODE* atom, int& reason) const;
    void set_timing_dont_touch(const CDB_ATOM_NODE* atom, int reason) { m_timing_dont_touch[atom] = reason; }

private:
    std::unordered_map<const CDB_ATOM_NODE*, int> m_timing_dont_touch;
};
