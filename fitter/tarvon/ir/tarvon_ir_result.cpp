/*
 * Gathers what a routing run produced into one object that outlives the run's managers, and
 * answers queries from it. The constructor copies delays and kelo placements into tables keyed by
 * output and input terminal, so later lookups need neither manager. The routing itself stays a
 * pending difference until commit writes it out, which can succeed once. The IR_RESULT methods
 * only read these contents.
 */
#include "fitter/tarvon/h/tarvon_ir_result.h"

#include <utility>

#include "fitter/tarvon/ir/tarvon_ir_kelo_queries.h"
#include "fitter/tarvon/ir/tarvon_ir_result_contents.h"

namespace TARVON {

// Members are initialized in the order the class declares them, so the torn-up terminals are
// fetched before tearup_state is moved into its member. Declaring m_tearup_state earlier would
// make that call go through a null pointer.
IR_RESULT_CONTENTS::IR_RESULT_CONTENTS(RUN_OUTCOME outcome, std::unique_ptr<IR_NETLIST_WRAPPER> netlist,
                                       std::unique_ptr<TEARUP_STATE> tearup_state,
                                       std::unique_ptr<DELAY_BUDGET_MANAGER> delay_budget_manager,
                                       std::unique_ptr<KELO_MANAGER> kelo_manager)
    : m_routing_succeeded(outcome.succeeded), m_routing_acceptable(outcome.acceptable),
      m_routing_diff(std::move(outcome.routing_diff)), m_portmap_diff(std::move(outcome.portmap_diff)),
      m_rerouted_oterms(tearup_state->get_torn_up_oterms()), m_no_routed_conns(std::move(outcome.no_routed_conns)),
      m_congested_nets(std::move(outcome.congested_nets)),
      m_autonomously_ripped_up_nets(std::move(outcome.ripped_up_nets)), m_netlist(std::move(netlist)),
      m_tearup_state(std::move(tearup_state))
{
    // Every input terminal of a sink node gets the connection's record.
    for (const auto& entry : *m_netlist) {
        const NET_ID net = entry.first;
        const CDB_ATOM_OTERM* oterm = m_netlist->get_oterm(net);
        const std::int32_t num_sinks = m_netlist->get_num_sinks(net);
        for (std::int32_t sink_index = 0; sink_index < num_sinks; ++sink_index) {
            const NODE_ID sink_node{m_netlist->get_sink_node(net, sink_index)};
            const CONNECTION_RESULT result = delay_budget_manager->get_connection_result(net, sink_index);
            const int num_kelos = kelo_manager->get_num_kelos(net, sink_index);
            for (const CDB_ATOM_ITERM* iterm : m_netlist->get_sink_iterms(sink_node)) {
                m_delay_estimates[{oterm, iterm}] = result;
                // A connection without kelos gets no table entry; get_kelo_placements turns the
                // missing entry into an empty list.
                if (num_kelos == 0) continue;
                std::vector<std::uint32_t>& placements = m_kelo_placements[{oterm, iterm}];
                for (int k = 0; k < num_kelos; ++k) {
                    // Placements are appended by rising kelo index, so the position in the list is
                    // the index of the kelo.
                    placements.push_back(get_kelo_placement_gid(kelo_manager.get(), net, sink_index, k));
                }
            }
        }
    }
    for (const auto& [net, sink_index] : m_no_routed_conns) {
        const NODE_ID sink_node{m_netlist->get_sink_node(net, sink_index)};
        // Only the first input terminal stands for an unrouted connection, which keeps this list
        // parallel to m_no_routed_conns. The sink node must have at least one terminal.
        m_no_routed_iterms.push_back(m_netlist->get_sink_iterms(sink_node).front());
    }
}

// The routing difference and the netlist go first, the tear-up state the netlist refers to after them.
IR_RESULT_CONTENTS::~IR_RESULT_CONTENTS()
{
    // The explicit resets are needed because members are otherwise destroyed in reverse order of
    // declaration, which would release the tear-up state before the netlist that refers to it.
    m_routing_diff.reset();
    m_netlist.reset();
    m_portmap_diff.reset();
    m_tearup_state.reset();
}

bool IR_RESULT_CONTENTS::commit(CDB_RE_ROUTING* routing, RR_NODE_FILTER* node_filter, DYGR_GRAPH_WRAPPER* graph,
                                RR_WIRE_MAP* wire_map)
{
    // A repeated call returns false although the routing is in place; routing_committed() tells
    // the two cases apart.
    if (!m_routing_succeeded || m_routing_committed) return false;
    if (!m_routing_diff || !m_netlist) return false;
    // The flag takes the outcome of the write, so a commit that reports failure can be tried
    // again. All four arguments are dereferenced here and must not be null.
    m_routing_committed =
        m_routing_diff->commit(*routing, *m_netlist, *node_filter, *graph, *wire_map, *m_rerouted_oterms);
    return m_routing_committed;
}

IR_RESULT::IR_RESULT(std::unique_ptr<IR_RESULT_CONTENTS> contents) : m_contents(std::move(contents)) {}

bool IR_RESULT::routing_succeeded() const { return m_contents->m_routing_succeeded; }
bool IR_RESULT::routing_acceptable() const { return m_contents->m_routing_acceptable; }
bool IR_RESULT::routing_committed() const { return m_contents->m_routing_committed; }

CONNECTION_RESULT IR_RESULT::get_delay_estimate(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm) const
{
    const auto it = m_contents->m_delay_estimates.find({oterm, iterm});
    // An unknown terminal pair yields a default-constructed result, not an error.
    return it == m_contents->m_delay_estimates.end() ? CONNECTION_RESULT() : it->second;
}

std::vector<std::uint32_t> IR_RESULT::get_kelo_placements(const CDB_ATOM_OTERM* oterm,
                                                          const CDB_ATOM_ITERM* iterm) const
{
    const auto it = m_contents->m_kelo_placements.find({oterm, iterm});
    // An empty list can mean either a connection without kelos or a pair the run did not know.
    return it == m_contents->m_kelo_placements.end() ? std::vector<std::uint32_t>() : it->second;
}

std::vector<const CDB_ATOM_ITERM*> IR_RESULT::get_tarvon_no_routed_iterms() const
{
    return m_contents->m_no_routed_iterms;
}

std::shared_ptr<std::vector<const CDB_ATOM_OTERM*>> IR_RESULT::get_tarvon_rerouted_oterms() const
{
    // Hands out shared ownership of the vector, so it stays alive after the result is gone;
    // callers see the same object, not a copy.
    return m_contents->m_rerouted_oterms;
}

std::vector<std::pair<NET_ID, std::int32_t>> IR_RESULT::get_no_routed_conn() const
{
    return m_contents->m_no_routed_conns;
}

KTL::DENSE_HASH_SET<NET_ID> IR_RESULT::get_autonomously_ripped_up_nets() const
{
    return m_contents->m_autonomously_ripped_up_nets;
}

std::set<NET_ID> IR_RESULT::get_congested_nets() const { return m_contents->m_congested_nets; }

// The contents keep ownership, so the pointer is valid only as long as they live. It is null when
// the run left no port-map changes.
const PORTMAP_DIFF* IR_RESULT::get_portmap_diff() const { return m_contents->m_portmap_diff.get(); }

}  // namespace TARVON
