#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_router_registration.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/core/h/cfg.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"
#include "tests/support/internal_error_expect.h"

namespace TARVON_GRAPHS_TEST {

using TEST_SUPPORT::example_path;
using TEST_SUPPORT::internal_error_text;

// A session with one of the example devices (or a device file, by a path ending in ".dev") and a message manager set up as a router sets up its own:
// the router messages registered, then configured with `options`.
class DEVICE_SESSION {
public:
    explicit DEVICE_SESSION(const std::string& device_name,
                            const std::vector<std::pair<std::string, std::string>>& options = {})
    {
        cfg_clear_overrides();
        m_session.load_device(device_name.ends_with(".dev") ? device_name
                                                            : TEST_SUPPORT::example_device_path(device_name));
        TARVON::register_router_messages(m_message_manager);
        m_message_manager.configure("test", options);
    }
    ~DEVICE_SESSION() { cfg_clear_overrides(); }

    HOST_SESSION& session() { return m_session; }
    TARVON::ROUTER_SERVICES* message_manager() { return &m_message_manager; }

private:
    HOST_SESSION m_session;
    TARVON::ROUTER_SERVICES m_message_manager;
};

}  // namespace TARVON_GRAPHS_TEST
