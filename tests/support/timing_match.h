#pragma once

#include "fitter/fenro/h/fenro_anno.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace TEST_SUPPORT {
// The worst hold slack and worst setup slack of every input terminal, in netlist order.
inline std::vector<int> all_input_slacks(const TDB_NETLIST& current, const CDB_ATOM_NETLIST& atoms)
{
    std::vector<int> slacks;
    for (const CDB_ATOM_NODE* atom : atoms.nodes())
        for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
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

// Expects the incrementally updated slacks of `current` to equal a full analysis of the same timing netlist
// (same edge delays), which this runs; answers how many terminals carry a timing node.
inline int expect_matches_full_analysis(const TDB_NETLIST& current, const CDB_ATOM_NETLIST& atoms)
{
    const std::vector<int> incremental = all_input_slacks(current, atoms);
    sta_full_update_timing();
    EXPECT_EQ(incremental, all_input_slacks(current, atoms));
    int timed = 0;
    for (const CDB_ATOM_NODE* atom : atoms.nodes())
        for (const CDB_ATOM_ITERM* iterm : atom->iterms()) timed += current.get_tdb_node_from_iterm(iterm) != nullptr;
    return timed;
}

// The output terminal whose node drives the terminal's node, null when none.
inline const CDB_ATOM_OTERM* timing_driver(const TDB_NETLIST& netlist, const CDB_ATOM_ITERM* iterm)
{
    const TDB_NODE* node = netlist.get_tdb_node_from_iterm(iterm);
    if (node != nullptr)
        for (const TDB_EDGE* edge : node->get_fanin_edges())
            if (edge->is_ic() && edge->get_src_node() != nullptr) return edge->get_src_node()->get_oterm();
    return nullptr;
}

// Expects `current` to drive every input terminal from the same output terminal as a timing netlist built
// afresh from the atom netlist, and to give it a node whenever the fresh one does. An input disconnected
// since may keep its node without a driver: nothing arrives there, so it changes no slack.
inline void expect_same_connections_as_fresh(const TDB_NETLIST& current, const CDB_ATOM_NETLIST& atoms)
{
    const TDB_NETLIST fresh(current.get_atom_netlist(), current.get_routing(), current.get_clocks());
    for (const CDB_ATOM_NODE* atom : atoms.nodes())
        for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
            const std::string where = atom->get_string_hpath() + "." + iterm->get_wysiwyg_port_name();
            if (fresh.get_tdb_node_from_iterm(iterm) != nullptr) {
                EXPECT_NE(current.get_tdb_node_from_iterm(iterm), nullptr) << where;
            }
            EXPECT_EQ(timing_driver(current, iterm), timing_driver(fresh, iterm)) << where;
        }
}

// Gives every interconnect edge the annotator's estimate and analyses afresh: an edit undone later
// re-estimates exactly the delays it started from.
inline void annotate_every_connection(const FENRO_ANNO& anno, const CDB_ATOM_NETLIST& atoms)
{
    for (const CDB_ATOM_NODE* atom : atoms.nodes()) {
        anno.annotate_input_edges(atom, nullptr);
        anno.annotate_output_edges(atom, nullptr, nullptr);
    }
    sta_full_update_timing();
}
}  // namespace TEST_SUPPORT
