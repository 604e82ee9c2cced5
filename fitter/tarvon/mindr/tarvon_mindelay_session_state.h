#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fitter/tarvon/common/tarvon_delay_budget_manager.h"
#include "fitter/tarvon/ir/tarvon_ir_netlist_wrapper.h"
#include "host/place/h/cut_dev_driver_location_util.h"

namespace TARVON {

class DYGR_GRAPH_WRAPPER;
class ROUTER_SERVICES;
class PTI_DELAY_MANAGER;
class PTI_LOOKAHEAD;
class REVERSE_EXPLORER;
class U2B2_ATOM_PORTMAP;

// What the min-delay router keeps for its whole life: the graph, the delay models and the port map.
struct MINDELAY_MANAGERS {
    std::shared_ptr<PTI_DELAY_MANAGER> m_delay_manager;
    std::shared_ptr<PTI_LOOKAHEAD> m_lookahead_manager;
    std::shared_ptr<REVERSE_EXPLORER> m_reverse_explorer;
    std::unique_ptr<U2B2_ATOM_PORTMAP> m_portmap;
    std::unique_ptr<DYGR_GRAPH_WRAPPER> m_rr_graph;
    // Driver tiles of routing gids, for the connections' routing-region bounds.
    CUT_DEV_DRIVER_LOCATION_UTIL m_driver_location_util;
    // Print why can_route_connection answers false.
    bool m_diagnose_unroutable = false;

    ~MINDELAY_MANAGERS();
};

// One batch of the min-delay router: its connections, the manager that receives their route delays and
// the fold of every add_connection input. A routing run takes the netlist and the budget manager.
struct MINDELAY_SESSION_STATE {
    MINDELAY_SESSION_STATE(ROUTER_SERVICES* message_manager, std::string debug_net_name);

    std::uint32_t m_input_cookie = 0;
    bool m_print_input_cookie = false;
    std::unique_ptr<IR_NETLIST_WRAPPER> m_netlist;
    std::unique_ptr<DELAY_BUDGET_MANAGER> m_delay_budget_manager;
};

}  // namespace TARVON
