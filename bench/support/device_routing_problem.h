#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_simple_delay_manager.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/lab_port_map.h"
#include "host/session/h/design_generator.h"
#include "host/session/h/host_session.h"
#include "negotiation_policy.h"

namespace TARVON_SEARCH_TEST {

// A generated placed design on an example device, its routable nets as (source, sinks) of the device's routing
// graph, and the cost models a negotiation search needs: simple delays, a reverse explorer and the simple
// lookahead over it. The router's message manager is the caller's; it must outlive the problem.
class DEVICE_ROUTING_PROBLEM {
public:
    DEVICE_ROUTING_PROBLEM(const std::string& device_name, const DESIGN_GENERATOR_OPTIONS& options,
                           TARVON::ROUTER_SERVICES* messages)
    {
        m_session.load_device(std::string(OSTREL_SOURCE_DIR) + "/examples/devices/" + device_name + ".dev");
        m_session.install_design(generate_design(*m_session.get_device(), options).design);
        m_graph = std::make_unique<TARVON::DYGR_GRAPH_WRAPPER>(messages);
        m_explorer = std::make_unique<TARVON::REVERSE_EXPLORER>(&m_delays, m_graph.get(), messages);
        m_lookahead = std::make_unique<TARVON::SIMPLE_LOOKAHEAD_MANAGER>(m_graph.get(), messages, m_explorer.get());
        list_routable_nets();
        m_graph->visit_nodes_parallel([this](TARVON::NODE_ID node) {
            std::int64_t seen = m_node_id_bound.load();
            while (node.value + 1 > seen && !m_node_id_bound.compare_exchange_weak(seen, node.value + 1)) {}
        });
    }

    // One past the largest node id of the graph.
    std::int64_t node_id_bound() const { return m_node_id_bound.load(); }

    const TARVON::DYGR_GRAPH_WRAPPER& graph() const { return *m_graph; }
    const TEST_NETLIST& netlist() const { return m_netlist; }
    std::size_t connection_count() const
    {
        std::size_t count = 0;
        for (const TEST_NETLIST::NET& net : m_netlist.nets) count += net.sink_nodes.size();
        return count;
    }

    // A fresh policy state over the problem's cost models. Congestion starts cheap, so that nets first pile up
    // and are pulled apart over the iterations.
    NEGOTIATION_STATE policy_state() const
    {
        NEGOTIATION_STATE state;
        state.delay_manager = &m_delays;
        state.lookahead = m_lookahead.get();
        state.explorer = m_explorer.get();
        state.node_name = [graph = m_graph.get()](TARVON::NODE_ID node) { return graph->get_node_name(node); };
        state.present_factor = 0.05;
        state.present_growth = 2.0;
        state.max_iterations = 50;
        state.node_id_bound = static_cast<std::size_t>(node_id_bound());
        state.lookahead_memo.size_slots(node_id_bound());
        return state;
    }

private:
    // Every net whose driver and loads all have a routing port: the ports' nodes, driver first.
    void list_routable_nets()
    {
        const LAB_PORT_MAP ports(*m_session.get_device());
        for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms()) {
            const int source = ports.get_oterm_tlp(oterm);
            if (source == -1 || oterm->fanout().empty()) continue;
            TEST_NETLIST::NET net{{m_graph->gid_to_node_id(TARVON::ROUTING_GID{source})}, {}};
            bool routable = true;
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
                const int sink = ports.get_iterm_tlp(iterm);
                routable = routable && !iterm->is_global() && sink != -1;
                if (!routable) break;
                const TARVON::NODE_ID sink_node = m_graph->gid_to_node_id(TARVON::ROUTING_GID{sink});
                // Two loads on one port are one connection.
                if (std::find(net.sink_nodes.begin(), net.sink_nodes.end(), sink_node) == net.sink_nodes.end()) {
                    net.sink_nodes.push_back(sink_node);
                }
            }
            if (routable) m_netlist.nets.push_back(std::move(net));
        }
    }

    HOST_SESSION m_session;
    std::unique_ptr<TARVON::DYGR_GRAPH_WRAPPER> m_graph;
    TARVON::SIMPLE_DELAY_MANAGER m_delays;
    std::unique_ptr<TARVON::REVERSE_EXPLORER> m_explorer;
    std::unique_ptr<TARVON::SIMPLE_LOOKAHEAD_MANAGER> m_lookahead;
    TEST_NETLIST m_netlist;
    std::atomic<std::int64_t> m_node_id_bound{0};
};

}  // namespace TARVON_SEARCH_TEST
