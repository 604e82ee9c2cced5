#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_message_manager.h"
#include "host/core/h/cfg.h"
#include "host/session/h/host_session.h"
#include "kcore/h/ktl_internal_error.h"

namespace TARVON_GRAPHS_TEST {

inline std::string example_path(const std::string& relative)
{
    return std::string(OSTREL_SOURCE_DIR) + "/examples/" + relative;
}

// The text of the internal error `action` reports; fails the test when it returns normally.
inline std::string internal_error_text(const std::function<void()>& action)
{
    try {
        action();
    } catch (const HOST_INTERNAL_ERROR& error) {
        return error.text();
    }
    ADD_FAILURE() << "no internal error";
    return {};
}

// Registers the router messages (TEARUP_RR_IDS and the others after the general ones), as a router does.
inline void register_router_messages(TARVON::MESSAGE_MANAGER& manager)
{
    const TARVON::ID_NAME_GROUP group = TARVON::router_message_names();
    for (size_t i = 0; i < group.names.size(); ++i)
        manager.register_message(group.first_id + static_cast<int>(i), group.names[i]);
}

// A session with one of the example devices and a router message manager configured with `options`.
class DEVICE_SESSION {
public:
    explicit DEVICE_SESSION(const std::string& device_name,
                            const std::vector<std::pair<std::string, std::string>>& options = {})
    {
        cfg_clear_overrides();
        m_session.load_device(example_path("devices/" + device_name + ".dev"));
        register_router_messages(m_message_manager);
        m_message_manager.configure("test", options);
    }
    ~DEVICE_SESSION() { cfg_clear_overrides(); }

    HOST_SESSION& session() { return m_session; }
    TARVON::MESSAGE_MANAGER* message_manager() { return &m_message_manager; }

private:
    HOST_SESSION m_session;
    TARVON::MESSAGE_MANAGER m_message_manager;
};

} // namespace TARVON_GRAPHS_TEST
