/*
 * Walks the routing records of each net from its sinks up to its source and checks the path found
 * against the port map and the routing graph. Failures are recorded as non-fatal expectations, so
 * one bad connection does not stop the walk over the others.
 */
#include "session_fixture.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/place/h/lab_port_map.h"

#include <algorithm>
#include <map>
#include <vector>

int expect_connected_routing_trees(const HOST_SESSION& session)
{
    const CDB_RE_ROUTING& routing = *session.get_routing();
    const DYGR_ROUTE_INFO& route = *session.get_device()->get_dygr_die_info()->get_route_info();
    const LAB_PORT_MAP ports(*session.get_device());
    // Shared by all nets: the first net to reach a gid owns it. Branches of the same net may pass
    // it again, another net may not.
    std::map<int, const CDB_ATOM_OTERM*> node_owner;
    int routed_nets = 0;
    for (const CDB_ATOM_OTERM* oterm : session.get_atom_netlist()->driving_oterms()) {
        const int source = routing.get_valid_source_re(oterm);
        // A net without a valid source counts as unrouted: it is skipped and left out of the
        // result.
        if (source == -1) continue;
        ++routed_nets;
        const std::string net = oterm->get_my_node()->get_string_hpath();
        EXPECT_EQ(routing.get_port_record(source).m_oterm, oterm) << net;
        for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
            const int sink = routing.get_valid_sink_re(iterm);
            EXPECT_NE(sink, -1) << net << " leaves " << iterm->get_my_node()->get_string_hpath() << " unrouted";
            if (sink == -1) continue;
            // Walk up from the sink: routing nodes, then the driver's element at the top.
            std::vector<int> path;
            int re = routing.get_parent_re(sink);
            // Inserting at the front puts the path in driver-to-sink order. The top bit turns a
            // node id into the gid form used below, so node 5 becomes 0x80000005.
            for (; re != -1 && routing.is_routing_re(re); re = routing.get_parent_re(re))
                path.insert(path.begin(), static_cast<int>(routing.get_node_id(re) | 0x80000000u));
            EXPECT_EQ(re, source) << net;
            EXPECT_FALSE(path.empty()) << net;
            // front() and back() are undefined on an empty vector.
            if (path.empty()) continue;
            EXPECT_EQ(path.front(), ports.get_oterm_tlp(oterm)) << net;
            // A register whose own LEIM carries another signal takes one that feeds its wire-LUT.
            const std::vector<int> wirelut_pins = ports.get_register_wirelut_tlps(iterm);
            if (path.back() != ports.get_iterm_tlp(iterm)) {
                EXPECT_NE(std::find(wirelut_pins.begin(), wirelut_pins.end(), path.back()), wirelut_pins.end()) << net;
            }
            // A path of three nodes has two hops to check, a single node none.
            for (std::size_t i = 0; i + 1 < path.size(); ++i)
                EXPECT_GE(route.get_route_element(path[i])->find_fanout_edge(path[i + 1]), 0)
                    << net << ": no edge at hop " << i;
            for (const int gid : path) {
                const auto [it, inserted] = node_owner.emplace(gid, oterm);
                EXPECT_TRUE(inserted || it->second == oterm) << "gid " << gid << " shared by two nets";
            }
        }
    }
    return routed_nets;
}
