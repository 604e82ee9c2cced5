#include "fitter/fenro/h/fenro_tdb_api.h"

#include "host/core/h/host_call_log.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <unordered_set>
#include <vector>

FENRO_TDB_API::FENRO_TDB_API(FITCC_ENV*, CDB_ATOM_NETLIST*, FENRO_STRATEGY_TYPE, bool, const FENRO_OPTIONS*)
{
    host_call_log_record("FENRO_TDB_API::FENRO_TDB_API");
}

bool FENRO_TDB_API::is_oterm_in_clock_network(const CDB_ATOM_OTERM* oterm) const
{
    std::vector<const CDB_ATOM_OTERM*> pending{oterm};
    std::unordered_set<const CDB_ATOM_OTERM*> seen{oterm};
    while (!pending.empty())
    {
        const CDB_ATOM_OTERM* current = pending.back();
        pending.pop_back();
        for (const CDB_ATOM_ITERM* sink : current->fanout())
        {
            if (sink->get_port_type() == DB_IPORT_CLK)
                return true;
            const CDB_ATOM_NODE* atom = sink->get_my_node();
            if (!atom->is_clkbuf())
                continue;
            for (const CDB_ATOM_OTERM* next : atom->oterms())
                if (seen.insert(next).second)
                    pending.push_back(next);
        }
    }
    return false;
}

bool FENRO_TDB_API::get_timing_dont_touch_reason(const CDB_ATOM_NODE* atom, int& reason) const
{
    const auto it = m_timing_dont_touch.find(atom);
    if (it == m_timing_dont_touch.end())
        return false;
    reason = it->second;
    return true;
}
