#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/h/tarvon_connection_result.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_portmap_diff.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ir/tarvon_routing_diff.h"
#include "fitter/tarvon/ir/tarvon_tearup_state.h"
#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_dense_hash_set.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class RR_NODE_FILTER;
class RR_WIRE_MAP;

// A connection of the result as the host names it: its output terminal and one input terminal.
using TERMINAL_PAIR = std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_ITERM*>;

struct TERMINAL_PAIR_OPS {
    static std::uint32_t hash(const TERMINAL_PAIR& key) noexcept
    {
        const auto oterm = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key.first) / 8);
        const auto iterm = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key.second) / 8);
        return iterm * 37u + oterm * 259u;
    }
    static bool equal(const TERMINAL_PAIR& a, const TERMINAL_PAIR& b) noexcept { return a == b; }
};

// Everything one routing run left behind, shared by every copy of its IR_RESULT. Built once at the end
// of the run; afterwards only the committed flag changes.
class IR_RESULT_CONTENTS {
public:
    struct RUN_OUTCOME {
        bool succeeded = false;
        bool acceptable = false;
        // The run's routing, to be committed.
        std::unique_ptr<ROUTING_DIFF> routing_diff;
        // Port-map changes of an acceptable run through pins inside ALMs; null otherwise.
        std::unique_ptr<PORTMAP_DIFF> portmap_diff;
        std::vector<std::pair<NET_ID, std::int32_t>> no_routed_conns;
        std::set<NET_ID> congested_nets;
        KTL::DENSE_HASH_SET<NET_ID> ripped_up_nets;
    };

    // Keeps the batch's netlist and tear-up state; copies the per-connection delays and kelo placements
    // out of the batch's budget and kelo managers, which end with this call.
    IR_RESULT_CONTENTS(RUN_OUTCOME outcome, std::unique_ptr<IR_NETLIST_WRAPPER> netlist,
                       std::unique_ptr<TEARUP_STATE> tearup_state,
                       std::unique_ptr<DELAY_BUDGET_MANAGER> delay_budget_manager,
                       std::unique_ptr<KELO_MANAGER> kelo_manager);
    ~IR_RESULT_CONTENTS();
    IR_RESULT_CONTENTS(const IR_RESULT_CONTENTS&) = delete;
    IR_RESULT_CONTENTS& operator=(const IR_RESULT_CONTENTS&) = delete;

    // Writes the run's routing into `routing` and books it in the node filter; false, changing nothing,
    // when the run failed, was committed already or left no routing to write.
    bool commit(CDB_RE_ROUTING* routing, RR_NODE_FILTER* node_filter, DYGR_GRAPH_WRAPPER* graph, RR_WIRE_MAP* wire_map);

    bool m_routing_succeeded;
    bool m_routing_acceptable;
    bool m_routing_committed = false;
    std::unique_ptr<ROUTING_DIFF> m_routing_diff;
    std::unique_ptr<PORTMAP_DIFF> m_portmap_diff;
    std::shared_ptr<std::vector<const CDB_ATOM_OTERM*>> m_rerouted_oterms;
    std::vector<const CDB_ATOM_ITERM*> m_no_routed_iterms;
    std::vector<std::pair<NET_ID, std::int32_t>> m_no_routed_conns;
    std::set<NET_ID> m_congested_nets;
    KTL::DENSE_HASH_SET<NET_ID> m_autonomously_ripped_up_nets;
    std::unique_ptr<IR_NETLIST_WRAPPER> m_netlist;
    std::unique_ptr<TEARUP_STATE> m_tearup_state;
    KTL::DENSE_HASH<TERMINAL_PAIR, CONNECTION_RESULT, TERMINAL_PAIR_OPS> m_delay_estimates;
    KTL::DENSE_HASH<TERMINAL_PAIR, std::vector<std::uint32_t>, TERMINAL_PAIR_OPS> m_kelo_placements;
};

}  // namespace TARVON
