#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/pipe_design_session.h"
#include "tests/support/router_debug_capture.h"

namespace IR_ENTRY_TEST {

// A message manager set up as the incremental router sets up its own.
inline void set_up_router_messages(TARVON::MESSAGE_MANAGER& messages,
                                   const std::vector<std::pair<std::string, std::string>>& options = {})
{
    TARVON::register_detailed_router_ids(messages);
    messages.set_router_type("ir");
    messages.configure("test", options);
}

}  // namespace IR_ENTRY_TEST
