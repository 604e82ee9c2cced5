/*
 * Turns a flat list of connections into nets and sinks that the router addresses by dense index,
 * and seeds the delay budget and criticality of each pair. The builder resolves terminals to
 * routing nodes through the port map, adds the connection, then uses the returned pair as the key
 * into the budget manager. Two hash tables, one from source terminal to net and one from sink node
 * to pair, decide whether a connection opens a record or joins one. Lookups by node go through the
 * second table and then index the net vector, so both must stay in step with it.
 */
#include "fitter/tarvon/fr/tarvon_fr_netlist.h"

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"

namespace FIT_ROUTER {

FR_NETLIST::FR_NETLIST(TARVON::ROUTER_SERVICES* message_manager) : m_delay_budgets(message_manager) {}

FR_NETLIST::SINK_REF FR_NETLIST::add_connection(const FIT::OTERM& source, std::span<const TARVON::NODE_ID> source_nodes,
                                                const FIT::ITERM& iterm, TARVON::NODE_ID sink_node,
                                                bool has_second_sink, bool is_global)
{
    // The current size is offered as the id and kept only if the source is new: the third distinct
    // source gets 2, while a repeated source gets back the id stored earlier.
    const auto [net_it, new_net] = m_net_of_source.insert(source, static_cast<long long>(m_nets.size()));
    const long long net_id = net_it->second;
    if (new_net) m_nets.push_back(NET{source, {source_nodes.begin(), source_nodes.end()}, {}, {}});
    NET& net = m_nets[static_cast<std::size_t>(net_id)];

    // The key is the node alone, not the net and node together, so an entry made by another net is
    // found here too and reaches the check below. The offered index equals the position the push
    // below will fill.
    const auto [sink_it, new_sink] = m_sinks.insert(sink_node, SINK_REF{net_id, static_cast<int>(net.sinks.size())});
    const SINK_REF ref = sink_it->second;
    if (new_sink) {
        SINK sink;
        sink.iterms.push_back(iterm);
        sink.node = sink_node;
        sink.has_second_sink = has_second_sink;
        sink.is_global = is_global;
        net.sinks.push_back(std::move(sink));
        // Must grow together with `sinks`, since both are read by the same sink index.
        net.sink_nodes.push_back(sink_node);
        return ref;
    }
    const long long same_net_id = ref.net;
    if (!(same_net_id == net_id)) TARVON_INTERNAL_ERROR("same_net_id == net_id");
    // Only the terminal is added; the two flags keep the values given by the connection that
    // created the sink.
    net.sinks[static_cast<std::size_t>(ref.sink)].iterms.push_back(iterm);
    return ref;
}

const FR_NETLIST::NET& FR_NETLIST::get_net(TARVON::NET_ID net) const
{
    if (!(net.index() < m_nets.size())) TARVON_INTERNAL_ERROR("net < m_nets.size()");
    // The reference points into a vector, so adding a connection that opens another net may
    // invalidate it.
    return m_nets[net.index()];
}

const FR_NETLIST::SINK& FR_NETLIST::get_sink(TARVON::NET_ID net, int sink) const
{
    const NET& record = get_net(net);
    TARVON_ASSERT(sink >= 0 && static_cast<std::size_t>(sink) < record.sinks.size());
    return record.sinks[static_cast<std::size_t>(sink)];
}

std::vector<TARVON::NET_ID> FR_NETLIST::get_net_ids() const
{
    std::vector<TARVON::NET_ID> ids(m_nets.size());
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = TARVON::NET_ID{i};
    return ids;
}

const FR_NETLIST::SINK_REF* FR_NETLIST::find_sink(TARVON::NODE_ID node) const
{
    const auto it = m_sinks.find(node);
    return it == m_sinks.end() ? nullptr : &it->second;
}

const FR_NETLIST::SINK* FR_NETLIST::find_connection_sink(TARVON::NET_ID net, std::int32_t sink,
                                                         TARVON::NODE_ID node) const
{
    // The given pair is only a hint: it is used when both indices are in range and the record
    // really ends at `node`.
    if (net.value < m_nets.size()) {
        const std::vector<SINK>& sinks = m_nets[static_cast<std::size_t>(net.value)].sinks;
        if (sink >= 0 && static_cast<std::size_t>(sink) < sinks.size() &&
            sinks[static_cast<std::size_t>(sink)].node == node)
            return &sinks[static_cast<std::size_t>(sink)];
    }
    // The fallback ignores the given pair, so the record returned may belong to a net other than
    // `net`.
    const SINK_REF* ref = find_sink(node);
    return ref != nullptr ? &get_sink(TARVON::NET_ID{static_cast<std::uint64_t>(ref->net)}, ref->sink) : nullptr;
}

std::vector<FIT::ITERM> FR_NETLIST::get_sink_iterms(TARVON::NODE_ID node) const
{
    const SINK_REF* ref = find_sink(node);
    if (ref == nullptr) TARVON_INTERNAL_ERROR("it!=m_sinks.end()");
    // No range check is needed, because a stored pair is inserted in the same call that pushes its
    // sink.
    const SINK& sink = m_nets[static_cast<std::size_t>(ref->net)].sinks[static_cast<std::size_t>(ref->sink)];
    return {sink.iterms.begin(), sink.iterms.end()};
}

std::string FR_NETLIST::get_net_name(TARVON::NET_ID net) const
{
    // Returns a marker rather than raising an error, unlike `get_net`: with 3 nets, net 5 gives
    // "undefined_net_name:5".
    if (net.index() >= m_nets.size()) return "undefined_net_name:" + std::to_string(net.value);
    return std::to_string(net.value);
}

std::string FR_NETLIST::get_sink_name(TARVON::NET_ID net, int sink) const
{
    if (net.index() >= m_nets.size()) return "bad_net_for_sink:" + std::to_string(net.value);
    const NET& record = m_nets[net.index()];
    if (sink < 0 || static_cast<std::size_t>(sink) >= record.sinks.size())
        return "bad_sink_index:" + std::to_string(sink);
    return "index " + std::to_string(sink) + "node " +
           std::to_string((record.sinks[static_cast<std::size_t>(sink)].node).value);
}

FR_NETLIST make_fr_netlist(const std::vector<CONN_INFO>& connections, const SIMPLE_PORTMAP& portmap,
                           TARVON::ROUTER_SERVICES* message_manager)
{
    FR_NETLIST netlist(message_manager);
    // Without a message manager the mode counts as off, so the connection's own budgets apply.
    const bool min_delay_mode =
        message_manager != nullptr && TARVON::read_min_delay_mode(message_manager->config_manager());
    TARVON::DELAY_BUDGET_MANAGER& budgets = netlist.get_delay_budgets();

    // List order fixes the indices. Sources A, B, A, A ending at nodes 10, 20, 10, 30 yield the
    // pairs (0,0), (1,0), (0,0), (0,1).
    for (const CONN_INFO& connection : connections) {
        const auto sources_it = portmap.sources.find(connection.source);
        const auto sink_it = portmap.sinks.find(connection.sink);
        // A terminal absent from the port map is still added, with the invalid id as its node.
        const TARVON::NODE_ID sink_node = sink_it == portmap.sinks.end() ? TARVON::INVALID_NODE_ID : sink_it->second;
        const FR_NETLIST::SINK_REF ref = netlist.add_connection(
            connection.source,
            sources_it == portmap.sources.end()
                ? std::span<const TARVON::NODE_ID>()
                : std::span<const TARVON::NODE_ID>(sources_it->second.data(), sources_it->second.size()),
            connection.sink, sink_node, portmap.sixlut_iterms.contains(connection.sink), connection.is_global);

        const TARVON::NET_ID net{static_cast<std::uint64_t>(ref.net)};
        if (min_delay_mode) {
            budgets.set_delay_budgets(net, ref.sink, {TARVON::DELAY_BUDGET{}});
            budgets.set_criticality(net, ref.sink, 0.99f);
        } else {
            // Runs once per connection, not per sink, so connections sharing a sink node set the
            // same pair repeatedly.
            budgets.set_delay_budgets(net, ref.sink,
                                      {TARVON::DELAY_BUDGET{connection.min_delay_budget, connection.max_delay_budget}});
            budgets.set_criticality(net, ref.sink, connection.criticality);
        }
    }
    return netlist;
}

}  // namespace FIT_ROUTER
