#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "kcore/h/ktl_dense_hash.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class LCHIP_KELO_MANAGER;

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class MESSAGE_MANAGER;
class REVERSE_EXPLORER;

// Bookkeeper of the pipeline registers (kelos) the connections of one batch pass: kelo i of a connection
// ends its arc i. This manager records each connection's kelo constraints; placing kelos during the
// search joins it with the kelo-aware search.
class KELO_MANAGER {
public:
    struct KELO_CONSTRAINT {
        const CDB_ATOM_NODE* kelo_atom = nullptr;
        bool c2p = false;  // core-to-periphery register
        bool p2c = false;  // periphery-to-core register
        bool lutram = false;
        bool locked = false;
        NODE_ID locked_node = INVALID_NODE_ID;
        const CDB_ATOM_OTERM* clk_oterm = nullptr;
        std::int32_t former_gid = -1;
        std::int32_t former_rowclock_gid = -1;
        std::int32_t former_spine_tap_gid = -1;
    };

    KELO_MANAGER(DYGR_GRAPH_WRAPPER* graph, MESSAGE_MANAGER* message_manager, REVERSE_EXPLORER* reverse_explorer,
                 const CDB_RE_ROUTING* routing);
    KELO_MANAGER(const KELO_MANAGER&) = delete;
    KELO_MANAGER& operator=(const KELO_MANAGER&) = delete;

    // The host's chip-level kelo legality of the current routing run (not owned; null outside runs).
    void set_lchip_kelo_manager(LCHIP_KELO_MANAGER* manager) { m_lchip_kelo_manager = manager; }
    LCHIP_KELO_MANAGER* get_lchip_kelo_manager() const { return m_lchip_kelo_manager; }

    // One constraint per kelo of a connection through these arcs (none for fewer than two arcs).
    static std::vector<KELO_CONSTRAINT> make_constraints(const std::vector<CONNECTION_ARC>& arcs);
    // Records the constraints of a connection with two or more arcs; nothing otherwise.
    void set_constraints(NET_ID net, std::int32_t sink_index, const std::vector<CONNECTION_ARC>& arcs);
    int get_num_kelos(NET_ID net, std::int32_t sink_index) const;
    const KELO_CONSTRAINT& get_constraint(NET_ID net, std::int32_t sink_index, int kelo_index) const;
    bool is_first_kelo_p2c(NET_ID net, std::int32_t sink_index) const;
    bool is_last_kelo_c2p(NET_ID net, std::int32_t sink_index) const;

    // Settles the run's kelo placements with the chip-level manager.
    void update_after_routing();

private:
    using CONNECTION = CONNECTION_ID;
    const std::vector<KELO_CONSTRAINT>* find_constraints(NET_ID net, std::int32_t sink_index) const;

    LCHIP_KELO_MANAGER* m_lchip_kelo_manager = nullptr;
    KTL::DENSE_HASH<CONNECTION, std::vector<KELO_CONSTRAINT>> m_constraints_map;
    DYGR_GRAPH_WRAPPER* m_graph;
    MESSAGE_MANAGER* m_message_manager;
    REVERSE_EXPLORER* m_reverse_explorer;
    const CDB_RE_ROUTING* m_cdb_re_routing;
};

}  // namespace TARVON
