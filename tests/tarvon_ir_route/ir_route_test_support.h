#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/common/tarvon_reverse_explorer.h"
#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/common/tarvon_rr_wire_map.h"
#include "fitter/tarvon/h/tarvon_congestion_manager.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_simple_lookahead_manager.h"
#include "fitter/tarvon/ir/tarvon_halo_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_ir_policy_run.h"
#include "fitter/tarvon/ir/tarvon_ir_session_state.h"
#include "fitter/tarvon/ir/tarvon_routing_diff.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/session/h/host_session.h"
#include "host/session/h/routing_ripup.h"
#include "kcore/h/ktl_internal_error.h"

namespace IR_ROUTE_TEST {

using TARVON::NODE_ID;

inline std::string example_path(const std::string& relative)
{
    return std::string(OSTREL_SOURCE_DIR) + "/examples/" + relative;
}

// The text of the internal error `action` reports; fails the test when it returns normally.
inline std::string internal_error_text(const std::function<void()>& action)
{
    try {
        action();
    } catch (const HOST_INTERNAL_ERROR& error) {
        EXPECT_EQ(error.module(), "TARVON");
        return error.text();
    }
    ADD_FAILURE() << "no internal error";
    return {};
}

// Router debug lines captured so far, in order.
inline std::vector<std::string> tarvon_debug_lines()
{
    std::vector<std::string> lines;
    for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "TARVON")) lines.push_back(record.text);
    return lines;
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// A connection of the example design.
struct CONNECTION {
    const CDB_ATOM_OTERM* oterm = nullptr;
    const CDB_ATOM_ITERM* iterm = nullptr;
};

// The example device with the example design placed and routed on it.
class PIPE_FIXTURE : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfg_clear_overrides();
        msg_clear_captured();
        m_session.load_device(example_path("devices/tiny29.dev"));
        m_session.load_design(example_path("designs/pipe.net"));
    }
    void TearDown() override
    {
        cfg_clear_overrides();
        msg_clear_tag_levels();
        msg_clear_captured();
    }

    CDB_RE_ROUTING& routing() { return *m_session.get_routing(); }
    const DYGR_ROUTE_GRAPH* route_graph()
    {
        return m_session.get_device()->get_dygr_die_info()->get_route_info()->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    }

    // Up to `count` connections, at most one per net, whose routing rip-up frees routing nodes, ripped up.
    std::vector<CONNECTION> rip_up_connections(std::size_t count)
    {
        std::vector<CONNECTION> ripped;
        for (const CDB_ATOM_OTERM* oterm : m_session.get_atom_netlist()->driving_oterms()) {
            if (ripped.size() == count) break;
            for (const CDB_ATOM_ITERM* iterm : oterm->fanout()) {
                CDB_RE_ROUTING probe_copy = routing();
                if (rip_up_connection_routing(probe_copy, iterm).empty()) continue;
                rip_up_connection_routing(routing(), iterm);
                ripped.push_back({oterm, iterm});
                break;
            }
        }
        return ripped;
    }

    std::unique_ptr<TARVON::INCREMENTAL_ROUTER> make_router(const TARVON::INCREMENTAL_ROUTER::OPTIONS& options = {})
    {
        return std::make_unique<TARVON::INCREMENTAL_ROUTER>(&routing(), route_graph(), "test", options, nullptr);
    }

    HOST_SESSION m_session;
};

// The cost models (as the router builds them) and per-run managers one routing run of the incremental policy
// needs, on a router's session and current batch.
class POLICY_RUN {
public:
    explicit POLICY_RUN(TARVON::INCREMENTAL_ROUTER& router)
        : m_router(router), m_mm(router.message_manager()), m_graph(*router.session_state().m_rr_graph),
          m_delay_manager(&m_graph, &m_mm, nullptr, true), m_explorer(&m_delay_manager, &m_graph, &m_mm),
          m_lookahead(&m_graph, &m_mm, &m_explorer), m_congestion(&m_mm), m_options(TARVON::IR_OPTIONS::read(m_mm))
    {
    }

    TARVON::IR_POLICY_STATE make_policy_state()
    {
        const TARVON::IR_SESSION_STATE& session = m_router.session_state();
        const TARVON::IR_CONNECTION_BATCH& batch = m_router.connection_batch();
        TARVON::IR_POLICY_REFERENCES references;
        references.rr_graph = &m_graph;
        references.netlist = batch.m_netlist.get();
        references.previous_routing = session.m_previous_routing;
        references.tearup_state = batch.m_tearup_state.get();
        references.rr_node_filter = session.m_rr_node_filter.get();
        references.wire_map = session.m_wire_map.get();
        references.delay_manager = &m_delay_manager;
        references.lookahead_manager = &m_lookahead;
        references.reverse_explorer = &m_explorer;
        references.congestion_manager = &m_congestion;
        references.delay_budget_manager = batch.m_delay_budget_manager.get();
        references.kelo_manager = batch.m_kelo_manager.get();
        references.message_manager = &m_mm;
        references.options = &m_options;
        references.router = &m_router;
        references.restricted_source_pairs = &m_restricted;
        references.strategy_config = session.m_strategy_config.get();
        references.halo_manager = m_halo_manager;
        return TARVON::IR_POLICY_STATE(references, false, false, nullptr);
    }

    TARVON::IR_ENGINE_STATE route()
    {
        return TARVON::route_with_incremental_policy(m_mm, m_graph, m_router.session_state().m_flat_graph.get(),
                                                     *m_router.connection_batch().m_netlist, make_policy_state());
    }

    // Routes the batch and writes the result into the routing records the router was made on, through the
    // host's own pointer: the router only reads them.
    TARVON::IR_ENGINE_STATE route_and_commit(CDB_RE_ROUTING& routing)
    {
        TARVON::IR_ENGINE_STATE state = route();
        const TARVON::ROUTING_DIFF diff(std::move(state.router_state.routing_forest), &m_mm);
        diff.commit(routing, *m_router.connection_batch().m_netlist, *m_router.session_state().m_rr_node_filter,
                    m_graph, *m_router.session_state().m_wire_map);
        return state;
    }

    TARVON::DYGR_GRAPH_WRAPPER& graph() { return m_graph; }
    TARVON::ROUTER_SERVICES& messages() { return m_mm; }
    TARVON::CONGESTION_MANAGER& congestion() { return m_congestion; }
    // The run's options, read when the run was set up.
    const TARVON::IR_OPTIONS& options() const { return m_options; }
    // Policy states made from now on price this halo (null: none).
    void use_halo(TARVON::HALO_MANAGER* halo_manager) { m_halo_manager = halo_manager; }

private:
    TARVON::INCREMENTAL_ROUTER& m_router;
    TARVON::ROUTER_SERVICES& m_mm;
    TARVON::DYGR_GRAPH_WRAPPER& m_graph;
    TARVON::PTI_DELAY_MANAGER m_delay_manager;
    TARVON::REVERSE_EXPLORER m_explorer;
    TARVON::SIMPLE_LOOKAHEAD_MANAGER m_lookahead;
    TARVON::CONGESTION_MANAGER m_congestion;
    TARVON::IR_OPTIONS m_options;
    TARVON::SOURCE_SINK_PAIR_SET m_restricted;
    TARVON::HALO_MANAGER* m_halo_manager = nullptr;
};

// Routing-graph nodes of the net's tree in the records, in pre-order.
inline std::vector<std::uint32_t> routed_nodes(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* oterm)
{
    std::vector<std::uint32_t> nodes;
    const int source = routing.get_valid_source_re(oterm);
    if (source == -1) return nodes;
    for (const int re : routing.get_subtree_preorder(source)) {
        if (routing.is_routing_re(re)) nodes.push_back(routing.get_node_id(re));
    }
    return nodes;
}

// The terminal's sink element hangs, through routing elements, below the net's source element.
inline bool sink_is_connected(const CDB_RE_ROUTING& routing, const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm)
{
    const int source = routing.get_valid_source_re(oterm);
    int re = routing.get_valid_sink_re(iterm);
    if (source == -1 || re == -1) return false;
    for (re = routing.get_parent_re(re); re != -1 && re != source; re = routing.get_parent_re(re)) {
        if (!routing.is_routing_re(re)) return false;
    }
    return re == source;
}

// Every routing node is used by one net only, and once within it.
inline bool no_node_shared(const CDB_ATOM_NETLIST& netlist, const CDB_RE_ROUTING& routing)
{
    std::set<std::uint32_t> seen;
    for (const CDB_ATOM_OTERM* oterm : netlist.driving_oterms()) {
        for (const std::uint32_t node : routed_nodes(routing, oterm)) {
            if (!seen.insert(node).second) return false;
        }
    }
    return true;
}

}  // namespace IR_ROUTE_TEST
