#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_ir_result.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class DYGR_ROUTE_GRAPH;
class LCHIP_KELO_MANAGER;

namespace TARVON {

class ROUTER_SERVICES;
struct IR_CONNECTION_BATCH;
struct IR_OPTIONS;
struct IR_SESSION_STATE;
struct TARVON_ITERM_INFO;

// An arc close to violating hold; the halo around such arcs is priced during the search.
struct NEAR_HOLD_CRITICAL_ARC {
    const CDB_ATOM_ITERM* iterm = nullptr;
    int strong = 0;  // non-zero: the halo around the arc is strong
};

// Parameters of one routing run.
struct IR_PARAMS {
    // Fills the delay budgets and criticalities of connections the router tore up on its own.
    using RIPUP_CANDIDATES_CALLBACK = std::function<bool(std::vector<TARVON_ITERM_INFO>&)>;

    bool m_prefer_routability = false;
    bool m_autonomous_ripup = false;
    RIPUP_CANDIDATES_CALLBACK m_ripup_candidates;
    LCHIP_KELO_MANAGER* m_host_kelo_manager = nullptr;
    std::vector<NEAR_HOLD_CRITICAL_ARC> m_near_hold_critical_arcs;
};

// The router through which the host's connection manager reroutes individual connections of an existing
// routing. Built once per routing session on the host's routing records, it lives as a loop of batches:
// connections are added, route_all_new_connections routes the batch and returns a result that owns
// everything the batch produced, and a fresh batch starts. Called from one thread.
class INCREMENTAL_ROUTER {
public:
    using OPTIONS = std::vector<std::pair<std::string, std::string>>;
    using HARD_PRESERVED_PREDICATE = std::function<bool(const CDB_ATOM_ITERM*)>;

    static constexpr unsigned NO_SOURCE_GID = 0xFFFFFFFFu;

    // Process-wide counts of commits (and of undos, which nothing makes any more).
    static std::uint32_t number_of_commits;
    static std::uint32_t number_of_undos;

    INCREMENTAL_ROUTER(const CDB_RE_ROUTING* previous_routing, const DYGR_ROUTE_GRAPH* dygr_route_graph,
                       const std::string& client_name, const OPTIONS& options,
                       HARD_PRESERVED_PREDICATE is_hard_preserved);
    // Reports the statistics gathered over the router's life.
    ~INCREMENTAL_ROUTER();
    INCREMENTAL_ROUTER(const INCREMENTAL_ROUTER&) = delete;
    INCREMENTAL_ROUTER& operator=(const INCREMENTAL_ROUTER&) = delete;

    // Re-applies the client name and option overrides; the next routing run reads them.
    void setup_config(const std::string& client_name, const OPTIONS& options);

    // ---- connection intake ----
    // Adds a connection through `arcs` (the last one ends at the sink) with no budgets or one per arc, a
    // criticality (negative: the default) and an optional source routing gid that restricts its source.
    // False when the connection cannot be added to the batch.
    bool add_connection(const CDB_ATOM_OTERM* oterm, const std::vector<CONNECTION_ARC>& arcs,
                        const std::vector<DELAY_BUDGET>& delay_budgets, float criticality,
                        unsigned source_gid = NO_SOURCE_GID);
    bool add_connection(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm);
    // Adds the connection with its top-level ports as they are: no virtual terminals, budgets or criticality.
    bool query_connection(const CDB_ATOM_OTERM* oterm, const std::vector<CONNECTION_ARC>& arcs);
    // Whether the pair can be rerouted at all; changes nothing.
    bool can_route_connection(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm) const;

    // ---- routing ----
    // Routes the batch and starts a fresh one. Failure is reported by the result's flags.
    IR_RESULT route_all_new_connections(const IR_PARAMS& params);
    // Writes the result's routing into the routing records the router was built on.
    bool commit(IR_RESULT result, CDB_RE_ROUTING* routing_to_update);
    // Always an internal error: routing is undone through the connection manager.
    [[noreturn]] void undo(IR_RESULT result, CDB_RE_ROUTING* routing);
    // Discards the batch.
    void reset_connections();

    // ---- routing changes made outside the router ----
    void mark_routing_gid_free(unsigned gid);
    void mark_routing_gid_used(unsigned gid, int routing_element, const CDB_RE_ROUTING& routing);
    void mark_routing_gid_used_from_oterm_id(unsigned gid, int oterm_id);

    // ---- wire capacity and occupancy of tile (x, y); 0 outside the map ----
    int get_capacity(int x, int y) const;
    int get_occupancy(int x, int y) const;
    int get_max_x() const;
    int get_max_y() const;

    std::string get_router_client() const;

    // ---- observation ----
    ROUTER_SERVICES& message_manager() const { return *m_message_manager; }
    const IR_SESSION_STATE& session_state() const { return *m_session_state; }
    const IR_CONNECTION_BATCH& connection_batch() const { return *m_connection_batch; }

private:
    void start_new_batch(const IR_OPTIONS& options);
    void book_marked_node(NODE_ID node);
    bool is_reported_tile(int x, int y) const;

    std::unique_ptr<ROUTER_SERVICES> m_message_manager;
    std::unique_ptr<IR_CONNECTION_BATCH> m_connection_batch;
    std::unique_ptr<IR_SESSION_STATE> m_session_state;
};

}  // namespace TARVON
