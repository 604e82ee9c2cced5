#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_connection_result.h"
#include "kcore/h/ktl_dense_hash.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

namespace TARVON {

class DELAY_BUDGET_MANAGER;
class DYGR_GRAPH_WRAPPER;
class IR_NETLIST_WRAPPER;
class ROUTER_SERVICES;
class ROUTING_DIFF;
class U2B2_ATOM_PORTMAP;
struct MINDELAY_MANAGERS;
struct MINDELAY_SESSION_STATE;
struct PORTMAP_DIFF;

// What one min-delay routing run found: per input terminal, the delays of the best route to it (the
// interconnect delay as arc 0, the cell delays at both ends in the two packed fields). Owns everything
// the run produced; must be destroyed before the router that made it. Move-only: a copy would share
// the owned netlist and diffs.
class MINDELAY_RESULT {
public:
    // Takes the two diffs and the netlist; reads the delays of every sink out of `delay_budget_manager`
    // and deletes it. The graph and port map are not read.
    MINDELAY_RESULT(bool success, ROUTING_DIFF* routing_diff, PORTMAP_DIFF* portmap_diff, IR_NETLIST_WRAPPER* netlist,
                    DELAY_BUDGET_MANAGER* delay_budget_manager, DYGR_GRAPH_WRAPPER* graph, U2B2_ATOM_PORTMAP* portmap);
    ~MINDELAY_RESULT();
    MINDELAY_RESULT(MINDELAY_RESULT&&) noexcept;
    MINDELAY_RESULT& operator=(MINDELAY_RESULT&&) noexcept;
    MINDELAY_RESULT(const MINDELAY_RESULT&) = delete;
    MINDELAY_RESULT& operator=(const MINDELAY_RESULT&) = delete;

    // The engine's run ended without its abort flag.
    bool routing_succeeded() const { return m_routing_succeeded; }
    // A copy of the terminal's entry; the default record for a terminal without one (also for null).
    CONNECTION_RESULT get_delay_estimate(const CDB_ATOM_ITERM* iterm) const;
    // Always empty: the router keeps no route for its callers.
    std::vector<unsigned> get_route(const CDB_ATOM_ITERM* iterm) const;

    const PORTMAP_DIFF* get_portmap_diff() const { return m_portmap_diff.get(); }
    const ROUTING_DIFF& get_routing_diff() const { return *m_routing_diff; }

private:
    bool m_routing_succeeded = false;
    std::unique_ptr<ROUTING_DIFF> m_routing_diff;
    std::unique_ptr<IR_NETLIST_WRAPPER> m_netlist;
    std::unique_ptr<PORTMAP_DIFF> m_portmap_diff;
    KTL::DENSE_HASH<const CDB_ATOM_ITERM*, CONNECTION_RESULT> m_delay_estimates;
};

// Tells a caller the best delay a connection can reach on the device's routing, ignoring delay budgets,
// kelo registers and congestion. Built once (graph, delay models and port map live as long as the
// router); then batches: connections are added, route_all_new_connections routes them and starts an
// empty batch. Called from one thread.
class MINDELAY_ROUTER {
public:
    using OPTIONS = std::vector<std::pair<std::string, std::string>>;
    // A routing gid that names no node: the port map gives the candidates instead.
    static constexpr unsigned NO_GID = 0xFFFFFFFFu;

    MINDELAY_ROUTER(std::string client_name, OPTIONS options);
    // Reports the statistics gathered over the router's life.
    ~MINDELAY_ROUTER();
    MINDELAY_ROUTER(const MINDELAY_ROUTER&) = delete;
    MINDELAY_ROUTER& operator=(const MINDELAY_ROUTER&) = delete;

    // Adds the connection to the batch; false when it has no sink or source candidate or the batch's
    // netlist rejects it. With both gids given the port map is not consulted.
    bool add_connection(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm, bool allow_virtual_pins,
                        unsigned source_gid, unsigned sink_gid);
    // Whether the pair can be routed at all; changes nothing.
    bool can_route_connection(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm, unsigned source_gid,
                              unsigned sink_gid) const;
    // Discards the batch.
    void reset_connections();
    // Routes the batch and starts an empty one.
    MINDELAY_RESULT route_all_new_connections();

    ROUTER_SERVICES& message_manager() const { return *m_message_manager; }
    // The batch's input cookie (0 unless sta_print_outgoing_cookie is on).
    std::uint32_t input_cookie() const;

private:
    void start_new_batch();

    std::unique_ptr<ROUTER_SERVICES> m_message_manager;
    std::unique_ptr<MINDELAY_SESSION_STATE> m_session_state;
    std::unique_ptr<MINDELAY_MANAGERS> m_managers;
};

}  // namespace TARVON
