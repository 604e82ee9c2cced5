/*
 * Turns the host's placed netlist and routing into the record the fit router starts from. One
 * INPUT_BUILD object runs fixed steps that fill a shared input record: the routing is converted to
 * graph node ids, connections and their end nodes are derived from it, register sinks and constant
 * terminals are settled, and masks and budgets follow. Later steps read the record as earlier ones
 * left it, so the order in run() matters. End nodes may first be provisional virtual ids, which
 * the mask step replaces on a flat graph.
 */
#include "fitter/tarvon/fr/tarvon_fit_router_input_builder.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "fitter/tarvon/fr/tarvon_fit_connection_extraction.h"
#include "fitter/tarvon/fr/tarvon_fit_router_shell_error.h"
#include "fitter/tarvon/fr/tarvon_fit_routing_view.h"
#include "fitter/tarvon/fr/tarvon_flat_graph.h"
#include "fitter/tarvon/fr/tarvon_fr_slack_allocator_options.h"
#include "fitter/tarvon/h/tarvon_atom_portmap.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/core/h/host_input_error.h"
#include "host/device/h/dev_device.h"
#include "host/fitcore/h/fit_ki.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/hdb_instance_name.h"
#include "host/place/h/lab_port_map.h"

namespace FIT_ROUTER {

using TARVON::NODE_ID;

// The limit is the largest 32-bit value in picoseconds, so larger times become "no budget" instead
// of overflowing the cast. The product is truncated, not rounded: a float lying just below 1.5e-9
// s gives 1499, not 1500.
std::int32_t seconds_to_budget_ps(float seconds)
{
    if (seconds > 0.002147483647) return NO_DELAY_BUDGET;
    return static_cast<std::int32_t>(static_cast<double>(seconds) * 1e12);
}

// Keeps criticality strictly inside 0 to 1: an input of 0 becomes 0.011 and an input of 1 becomes
// 0.989.
float clamp_criticality(float criticality) { return std::clamp(criticality, 0.011f, 0.989f); }

// Takes the routing by value and rewrites the copy in place. Only payload values change, so the
// forest's structure and element ids stay valid, but caches built before the call no longer match
// and the caller must rebuild them.
FIT::ROUTING routing_convert_gids_to_tarvon(FIT::ROUTING routing, const TARVON::DEVICE_GRAPH& graph)
{
    FIT::ROUTING_FOREST& forest = routing.forest();
    for (std::int32_t i = forest.first_root(); i != KGL::INVALID_ID; i = forest.preorder_next(i)) {
        if (auto* re = std::get_if<FIT::RE>(&forest[i].payload)) {
            const NODE_ID node = graph.gid_to_node_id(TARVON::ROUTING_GID{static_cast<std::int32_t>(re->value)});
            re->value = static_cast<std::uint64_t>(node.value);
        }
    }
    return routing;
}

namespace {

// The working state of one build; every step reads what the steps before it produced.
class INPUT_BUILD {
public:
    // Keeps a reference to the settings and dereferences their architecture, so the architecture
    // must not be null and the settings must outlive the build.
    INPUT_BUILD(const FIT_INPUT_SETTINGS& settings, const CDB_RE_ROUTING* routing, const CDB_ATOM_NETLIST* atom_netlist,
                const U2B2_TIMING_UTIL* timing_util, TARVON::DEVICE_GRAPH* graph)
        : m_settings(settings), m_arch(*settings.arch), m_host_routing(routing), m_atom_netlist(atom_netlist),
          m_timing_util(timing_util), m_graph(graph), m_extraction(m_arch, atom_netlist, settings.debug_commit),
          m_tlps(graph)
    {
    }

    // Sinks are looked up in the converted routing, so the conversion precedes extraction.
    // Register moves need the complete port map, masks need the final sinks and the constant
    // terminals, and budgets come last because the slack allocator is given the nearly complete
    // record. The record is moved out, so a build object can run only once.
    FIT_ROUTER_INPUTS run()
    {
        dump_incoming_routing();
        m_inputs.netlist = FIT::KI::gather_netlist(m_atom_netlist, m_arch);
        convert_routing();
        extract_connections();
        move_registers_off_held_pins();
        collect_constant_signals();
        compute_alm_masks();
        if (read_timing_driven_fit_route()) set_budgets();
        return std::move(m_inputs);
    }

private:
    void dump_incoming_routing() const
    {
        // Either switch asks for the dump, and without a host routing there is nothing to write.
        if (m_host_routing == nullptr || !(m_settings.dump_incoming_routing || m_settings.debug_commit)) return;
        std::ostringstream text;
        m_host_routing->debug_dump(text);
        host_write_text_file_or_warn("TARVON", "fit_router_previous_routing", text.str(), "incoming routing dump");
    }

    void convert_routing()
    {
        FIT::ROUTING routing =
            routing_convert_gids_to_tarvon(FIT::KI::gather_routing(m_host_routing, m_atom_netlist, m_arch), *m_graph);
        // The conversion leaves the caches as they were, so both are rebuilt from the converted
        // forest and checked before any terminal is looked up.
        routing.set_caches(FIT::build_oterm_cache(routing.forest()), FIT::build_iterm_cache(routing.forest()));
        if (!FIT::sanity_check_routing_caches(routing))
            FIT_SHELL_INTERNAL_ERROR("FIT::sanity_check_routing_caches(routing_for_tarvon)");
        m_inputs.routing = std::move(routing);
    }

    // The graph nodes a net may start from. An output without a host terminal or without pins
    // gives an empty list, which makes add_connection drop the connection.
    SOURCE_NODES get_source_nodes(const FIT::OTERM& oterm) const
    {
        SOURCE_NODES nodes;
        if (const CDB_ATOM_OTERM* host = FIT::KI::to_cdb(m_atom_netlist, m_arch, oterm)) {
            const std::vector<NODE_ID> tlps = m_tlps.get_oterm_tlps(host);
            nodes.append(tlps.begin(), tlps.end());
        }
        return nodes;
    }

    // The sink's pin node, or the top of the sink's existing partial route; -1 when it has no pin.
    NODE_ID get_sink_node(const FIT::ITERM& iterm) const
    {
        const CDB_ATOM_ITERM* host = FIT::KI::to_cdb(m_atom_netlist, m_arch, iterm);
        const std::vector<NODE_ID> tlps = host != nullptr ? m_tlps.get_iterm_tlps(host) : std::vector<NODE_ID>();
        // A terminal may have up to two pin nodes, and the first is the default sink; more than
        // two is an internal error.
        if (tlps.size() > 2) FIT_SHELL_INTERNAL_ERROR("sources.size() <= 2");
        NODE_ID node = tlps.empty() ? TARVON::INVALID_NODE_ID : tlps.front();
        const std::int32_t leaf = m_inputs.routing.find_iterm(iterm);
        if (leaf != KGL::INVALID_ID) {
            const FIT::ROUTING_FOREST& forest = m_inputs.routing.forest();
            std::int32_t top = leaf;
            // Climbs from the sink while the parent is a routing element and stops below a source
            // or a route request. With a route request above node 7, node 7 above node 9 and node
            // 9 above the sink, the walk ends at 7, and the router only has to reach that node. A
            // sink with no routing element above it stays its own top and keeps its pin.
            while (forest[top].parent != KGL::INVALID_ID && FIT::is<FIT::RE>(forest[forest[top].parent].payload))
                top = forest[top].parent;
            // A top the graph does not know leaves the sink at its pin rather than without a node.
            if (const auto* re = std::get_if<FIT::RE>(&forest[top].payload); re != nullptr && re->is_valid())
                node = static_cast<NODE_ID>(re->value);
        }
        return node;
    }

    void extract_connections()
    {
        for (const FIT::NODE_ID node : m_inputs.netlist.node_list) {
            for (const FIT::ITERM& iterm : m_inputs.netlist.connectivity.per_node[node.value].terminal_list)
                add_connection(iterm);
        }
    }

    // Turns one input terminal into a connection and records its end nodes. Nothing is recorded
    // when the extraction yields no connection or when either end has no graph node, so each entry
    // in the connection list has both its port-map entries.
    void add_connection(const FIT::ITERM& iterm)
    {
        std::optional<EXTRACTED_CONNECTION> extracted =
            m_extraction.get_conn_from_iterm(iterm, m_inputs.netlist, m_host_routing);
        if (!extracted) return;
        CONN_INFO& connection = extracted->connection;
        SOURCE_NODES sources = get_source_nodes(connection.source);
        NODE_ID sink = get_sink_node(connection.sink);
        if (sources.empty() || sink == TARVON::INVALID_NODE_ID) return;

        const TARVON::VIRTUAL_ENDPOINT virtual_source =
            m_graph->get_virtual_source(sources[0], FIT::KI::to_cdb(m_atom_netlist, m_arch, connection.source));
        // A different node in the answer means the graph supplies a virtual source. It replaces
        // all the real start nodes of the net, and its extra delay is kept on the connection.
        if (virtual_source.node != sources[0]) {
            sources = SOURCE_NODES();
            sources.push_back(virtual_source.node);
            set_extra_delays(virtual_source.extra_delay, connection.virtual_source_min_delay,
                             connection.virtual_source_max_delay);
            // Every connection of a net names the same source: mapped to a flat node once.
            if (!m_inputs.portmap.sources.contains(connection.source)) m_virtual_sources.push_back(connection.source);
        }
        // Must follow the membership test above: that test recognises the first connection of a
        // net by the source not being in the map yet. Listing a source twice would make
        // compute_alm_masks translate an already translated id.
        m_inputs.portmap.sources[connection.source] = sources;

        const TARVON::VIRTUAL_ENDPOINT virtual_sink =
            m_graph->get_virtual_sink(sink, FIT::KI::to_cdb(m_atom_netlist, m_arch, connection.sink));
        if (virtual_sink.node != sink) {
            sink = virtual_sink.node;
            set_extra_delays(virtual_sink.extra_delay, connection.virtual_sink_min_delay,
                             connection.virtual_sink_max_delay);
            // Tested before the assignment below for the same reason as the source: each virtual
            // sink may be translated only once.
            if (!m_inputs.portmap.sinks.contains(connection.sink)) m_virtual_sinks.push_back(connection.sink);
        }
        m_inputs.portmap.sinks[connection.sink] = sink;
        if (is_sixlut(m_arch, connection.sink, m_atom_netlist, m_timing_util))
            m_inputs.portmap.sixlut_iterms.insert(connection.sink);
        m_inputs.connections.push_back(connection);
        if (!extracted->extra_iterms.empty())
            m_inputs.extra_iterms[connection.sink] = std::move(extracted->extra_iterms);
    }

    // Without virtual nodes a register's sink is its ALM pin, and the registers of one half share the LEIM wired
    // straight to them: a register whose pin another net holds takes a free LEIM of its half's wire-LUT instead
    // (the commit records the wire-LUT use), as the ALM's virtual nodes would let it.
    void move_registers_off_held_pins()
    {
        const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        if (m_graph->virtual_nodes_enabled() || device == nullptr) return;
        const LAB_PORT_MAP ports(*device);
        // Records which net holds each pin. try_emplace keeps the first holder, so a later
        // connection cannot take over an entry.
        std::map<NODE_ID, FIT::OTERM> holder;
        std::vector<std::pair<const CONN_INFO*, const CDB_ATOM_ITERM*>> registers;
        // First pass: sinks that cannot move claim their pins, and registers with wire-LUT pins
        // are set aside. Deciding a register in this pass could give it a pin that a later, fixed
        // sink needs. The stored pointers stay valid because the connection list does not change
        // in this function.
        for (const CONN_INFO& connection : m_inputs.connections) {
            const CDB_ATOM_ITERM* host = FIT::KI::to_cdb(m_atom_netlist, m_arch, connection.sink);
            if (host != nullptr && !ports.get_register_wirelut_tlps(host).empty()) {
                registers.emplace_back(&connection, host);
                continue;
            }
            holder.try_emplace(m_inputs.portmap.sinks.at(connection.sink), connection.source);
            // A six-input LUT's input may take its pin of either half.
            if (host != nullptr)
                for (const NODE_ID pin : m_tlps.get_iterm_tlps(host)) holder.try_emplace(pin, connection.source);
        }
        for (const auto& [connection, host] : registers) {
            const auto is_free = [&](NODE_ID pin) {
                const auto it = holder.find(pin);
                // A pin held by the same source counts as free, since both sinks then want the
                // same signal on it.
                return it == holder.end() || it->second == connection->source;
            };
            NODE_ID& node = m_inputs.portmap.sinks.at(connection->sink);
            // A register keeps its own pin when it can. Suppose its pin is 12, held by another
            // net, and the wire-LUT pins are 3, 4 and 5: the search tries 5, then 4, then 3, and
            // the first free one becomes the sink.
            if (!is_free(node)) {
                std::vector<NODE_ID> wirelut_pins;
                for (const int gid : ports.get_register_wirelut_tlps(host))
                    wirelut_pins.push_back(m_graph->gid_to_node_id(TARVON::ROUTING_GID{gid}));
                // Last first: LEIM A and B, which both halves' LUTs read, come last and keep their LAB lines free.
                const auto free_pin = std::ranges::find_if(wirelut_pins.rbegin(), wirelut_pins.rend(), is_free);
                if (free_pin == wirelut_pins.rend())
                    throw HOST_INPUT_ERROR("register " + host->get_my_node()->get_instance_name()->get_short_hpath(0) +
                                           ": its own LEIM and every LEIM of its half's wire-LUT carry other signals");
                node = *free_pin;
            }
            // The claim is recorded at once so that the next register sees it. Registers are
            // therefore settled in connection order, and an earlier one can take a pin that a
            // later one would have wanted.
            holder.try_emplace(node, connection->source);
        }
    }

    // The smaller minimum and the larger maximum of a delay whose four fields are all defined.
    static void set_extra_delays(const TARVON::MINMAX_DELAY& delay, std::int32_t& min_delay, std::int32_t& max_delay)
    {
        // An undefined delay leaves the connection's fields untouched. Otherwise rise and fall
        // merge into the widest range: minima of 40 and 35 with maxima of 60 and 70 give 35 and
        // 70.
        if (!delay.is_defined()) return;
        min_delay = static_cast<std::int32_t>(std::min(delay.min_rise, delay.min_fall));
        max_delay = static_cast<std::int32_t>(std::max(delay.max_rise, delay.max_fall));
    }

    // Uses the same node rule as ordinary sinks, so a constant terminal with existing routing is
    // entered at the top of that partial route. Terminals without a node are left out.
    void collect_constant_signals()
    {
        for (const auto& [iterm, flags] : m_inputs.netlist.iterm_flags) {
            if (!FIT::is_constant_signal(flags)) continue;
            const NODE_ID node = get_sink_node(iterm);
            if (node != TARVON::INVALID_NODE_ID) m_inputs.constant_signal_iterms.insert(iterm, node.value);
        }
    }

    void compute_alm_masks()
    {
        // Only these two graph kinds take masks; with another kind the mask map stays empty.
        auto* wrapper = dynamic_cast<TARVON::DYGR_GRAPH_WRAPPER*>(m_graph);
        auto* flat = dynamic_cast<TARVON::TARVON_FLAT_GRAPH*>(m_graph);
        if (wrapper == nullptr && flat == nullptr) return;
        TARVON::RR_NODE_FILTER node_filter;
        // Marks the routing elements of the incoming routing in the filter that both mask
        // computations receive.
        node_filter.mark_routing_elements(FIT_ROUTING_VIEW(m_inputs.routing));
        if (wrapper != nullptr) {
            m_inputs.alm_masks = wrapper->compute_all_masks(m_inputs.connections, m_inputs.portmap,
                                                            m_inputs.constant_signal_iterms, &node_filter);
            return;
        }
        m_inputs.alm_masks = flat->compute_all_masks(m_inputs.connections, m_inputs.portmap,
                                                     m_inputs.constant_signal_iterms, &node_filter);
        // On the flat graph the masks decide which ALM virtual nodes are added, and these get
        // their final node ids only now. The sinks and sources noted during extraction still hold
        // ids of the ALM virtual graph, so they are translated in place after the graph is
        // finalised.
        flat->add_alm_virtual_nodes(m_inputs.alm_masks);
        flat->finalize();
        for (const FIT::ITERM& iterm : m_virtual_sinks) {
            NODE_ID& node = m_inputs.portmap.sinks.at(iterm);
            node = flat->alm_virtual_id_to_node_id(alm_virtual_id_of(node));
        }
        for (const FIT::OTERM& oterm : m_virtual_sources) {
            NODE_ID& node = m_inputs.portmap.sources.at(oterm)[0];
            node = flat->alm_virtual_id_to_node_id(alm_virtual_id_of(node));
        }
        // Comes last because the port map held ids of the virtual graph until the two loops above
        // had replaced them.
        flat->release_alm_virtual_graph();
    }

    LOGICAL_PORT_KEY logical_port_of(const FIT::ITERM& sink) const
    {
        return {sink.node.value, FIT::KI::to_ksym(m_arch, sink.port.id).get_id(), sink.port.index};
    }

    // Fills budgets and criticalities from a table that was read in or from the slack allocator,
    // the table taking precedence when both are switched on. A connection that its source does not
    // know keeps its defaults.
    void set_budgets()
    {
        if (m_settings.read_in_db_and_crit) {
            if (m_settings.logical_port_to_db_and_crit == nullptr) return;
            const DB_AND_CRIT_TABLE& table = *m_settings.logical_port_to_db_and_crit;
            for (CONN_INFO& connection : m_inputs.connections) {
                const auto it = table.find(logical_port_of(connection.sink));
                if (it == table.end()) continue;
                // Table values are in seconds and unclamped, hence the conversions.
                connection.max_delay_budget = seconds_to_budget_ps(it->second.max_delay_budget);
                connection.min_delay_budget = seconds_to_budget_ps(it->second.min_delay_budget);
                connection.criticality = clamp_criticality(it->second.criticality);
            }
            return;
        }
        if (!m_settings.run_slack_allocator)
            FIT_SHELL_INTERNAL_ERROR("false && \"not enable slack allocator or read in DBs and crits\"");
        if (!m_settings.make_slack_allocator) {
            TARVON::tarvon_debug_print("%s", "fit router: no slack allocator; connections keep their default budgets");
            return;
        }
        const std::unique_ptr<SLACK_ALLOCATION> allocator = m_settings.make_slack_allocator(m_host_routing, m_graph);
        // The allocator receives a copy of the record, so whatever it does with its inputs cannot
        // disturb the connections updated below.
        allocator->run(FIT_ROUTER_INPUTS(m_inputs));
        for (CONN_INFO& connection : m_inputs.connections) {
            const std::optional<SLACK_RESULT> result = allocator->result(logical_port_of(connection.sink));
            if (!result) continue;
            // Allocator results are copied as they come, without the unit conversion and clamping
            // applied to table values, so an allocator must deliver budgets in the connection's
            // own units.
            connection.criticality = result->criticality;
            connection.max_delay_budget = result->max_delay_budget;
            connection.min_delay_budget = result->min_delay_budget;
        }
    }

    // Members are initialised in declaration order, and the extraction's constructor takes m_arch,
    // so m_arch must stay declared before it.
    const FIT_INPUT_SETTINGS& m_settings;
    const FIT::ARCH& m_arch;
    const CDB_RE_ROUTING* m_host_routing;
    const CDB_ATOM_NETLIST* m_atom_netlist;
    const U2B2_TIMING_UTIL* m_timing_util;
    TARVON::DEVICE_GRAPH* m_graph;
    FIT_CONNECTION_EXTRACTION m_extraction;
    TARVON::U2B2_ATOM_PORTMAP m_tlps;
    FIT_ROUTER_INPUTS m_inputs;
    // Terminals whose node is a virtual node of the ALM virtual graph, to be mapped on the flat graph.
    std::vector<FIT::ITERM> m_virtual_sinks;
    std::vector<FIT::OTERM> m_virtual_sources;
};

}  // namespace

FIT_ROUTER_INPUTS build_fit_router_inputs(const FIT_INPUT_SETTINGS& settings, const CDB_RE_ROUTING* routing,
                                          const CDB_ATOM_NETLIST* atom_netlist, const U2B2_TIMING_UTIL* timing_util,
                                          TARVON::DEVICE_GRAPH* graph)
{
    return INPUT_BUILD(settings, routing, atom_netlist, timing_util, graph).run();
}

}  // namespace FIT_ROUTER
