#pragma once

#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_netlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace TEST_SUPPORT
{
// Expects every input terminal's setup slacks and worst hold slack in `current` (brought up to date) to
// equal those of a timing netlist built afresh from the atom netlist as it is now; answers how many
// terminals were compared.
inline int expect_matches_fresh_analysis(const TDB_NETLIST& current, const CDB_ATOM_NETLIST& atoms)
{
    TDB_NETLIST fresh(current.get_atom_netlist(), current.get_routing(), current.get_clocks());
    fresh.get_sta().full_update();
    int compared = 0;
    for (const CDB_ATOM_NODE* atom : atoms.nodes())
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        {
            const TDB_NODE* node = current.get_tdb_node_from_iterm(iterm);
            const TDB_NODE* expected = fresh.get_tdb_node_from_iterm(iterm);
            EXPECT_EQ(node == nullptr, expected == nullptr) << iterm->get_wysiwyg_port_name();
            if (node == nullptr || expected == nullptr)
                continue;
            const std::string where = atom->get_string_hpath() + "." + iterm->get_wysiwyg_port_name();
            EXPECT_EQ(sta_get_node_wns_map(node, true), fresh.get_sta().get_node_wns_map(expected->get_id())) << where;
            EXPECT_EQ(sta_get_node_worst_hold_slack(node, true), fresh.get_sta().get_worst_hold_slack(expected->get_id()))
                << where;
            ++compared;
        }
    return compared;
}

// The worst setup slack of every input terminal, in netlist order.
inline std::vector<int> all_input_slacks(const TDB_NETLIST& current, const CDB_ATOM_NETLIST& atoms)
{
    std::vector<int> slacks;
    for (const CDB_ATOM_NODE* atom : atoms.nodes())
        for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        {
            const TDB_NODE* node = current.get_tdb_node_from_iterm(iterm);
            slacks.push_back(node != nullptr ? sta_get_node_worst_hold_slack(node, true) : 0);
            int worst = CDB_MAX_TSM_DELAY;
            if (node != nullptr)
                for (const auto& [domain, values] : sta_get_node_wns_map(node, true))
                    worst = std::min(worst, values.first);
            slacks.push_back(worst);
        }
    return slacks;
}
} // namespace TEST_SUPPORT
