#pragma once
// The optimiser's timing facade, as far as the design model uses it: the timing netlist of the design
// (the host's current one; null while none was built), the timing node of an input terminal, and the
// "Timing Dont-touch" attribute (a reason per atom).

#include "fitter/fenro/h/fenro_strategy.h"

#include <unordered_map>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class FITCC_ENV;
class TDB_NETLIST;
class TDB_NODE;

class FENRO_TDB_API
{
public:
    FENRO_TDB_API(FITCC_ENV* env, CDB_ATOM_NETLIST* netlist, FENRO_STRATEGY_TYPE strategy, bool use_vcm,
                  const FENRO_OPTIONS* options);
    FENRO_TDB_API(const FENRO_TDB_API&) = delete;
    FENRO_TDB_API& operator=(const FENRO_TDB_API&) = delete;

    TDB_NETLIST* get_timing_netlist() const { return m_timing_netlist; }
    // Null without a timing netlist or for a terminal it does not know.
    TDB_NODE* get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const;

    // The atom's timing dont-touch reason; false when the attribute holds none for it.
    bool get_timing_dont_touch_reason(const CDB_ATOM_NODE* atom, int& reason) const;
    void set_timing_dont_touch(const CDB_ATOM_NODE* atom, int reason) { m_timing_dont_touch[atom] = reason; }

private:
    TDB_NETLIST* m_timing_netlist;
    std::unordered_map<const CDB_ATOM_NODE*, int> m_timing_dont_touch;
};
