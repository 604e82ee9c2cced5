#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/numbered_nodes.h"
#include "tests/support/pipe_design_session.h"
#include "tests/support/router_debug_capture.h"

namespace IR_ENTRY_TEST {

// An unset budget bound, short enough to read in tables of budgets.
constexpr std::int32_t U = TARVON::DELAY_BUDGET::UNDEFINED;

// The routing node of a host node id (the id without its "from the routing graph" bit).
constexpr TARVON::NODE_ID node_of(unsigned gid) { return static_cast<TARVON::NODE_ID>(gid & 0x7FFFFFFFu); }

// A message manager set up as the incremental router sets up its own.
inline void set_up_router_messages(TARVON::ROUTER_SERVICES& messages,
                                   const std::vector<std::pair<std::string, std::string>>& options = {})
{
    TARVON::register_detailed_router_ids(messages);
    messages.config_manager().set_router_type("ir");
    messages.configure("test", options);
}

}  // namespace IR_ENTRY_TEST
