// The terminals a connection really ends at, past the routing pipeline registers on its way.

#include "fitter/fenro/h/fenro_design.h"
#include "host/dygr/h/kelo_util.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/db_port_types.h"

#include <deque>
#include <unordered_set>

bool FENRO_DESIGN::collect_real_sinks(CDB_ATOM_ITERM* iterm, std::vector<CDB_ATOM_ITERM*>& out, unsigned limit) const
{
    // A terminal is passed through only when its atom sits on a routing pipeline site (LAB sites end it).
    auto is_real_sink = [this](const CDB_ATOM_ITERM* t) {
        const int location = t->get_my_node()->get_location_index();
        return m_kelo_util == nullptr || !m_kelo_util->is_kelo(location, m_route_info, m_place_info) ||
               m_kelo_util->is_lab_kelo(location, m_place_info);
    };
    std::deque<CDB_ATOM_ITERM*> queue{iterm};
    std::unordered_set<const CDB_ATOM_ITERM*> seen{iterm};
    while (!queue.empty())
    {
        CDB_ATOM_ITERM* t = queue.front();
        queue.pop_front();
        if (is_real_sink(t))
        {
            if (out.size() >= limit)
                return false;
            out.push_back(t);
            continue;
        }
        const CDB_ATOM_OTERM* q = t->get_my_node()->get_output_term_by_type(DB_OPORT_Q);
        if (q == nullptr)
            continue;
        for (CDB_ATOM_ITERM* f : q->fanout())
        {
            if (queue.size() >= limit || !seen.insert(f).second)
                return false;
            queue.push_back(f);
        }
    }
    return true;
}
