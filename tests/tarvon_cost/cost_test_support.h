/*
 * Gives the cost tests one fixture that supplies a device session and a configurable router
 * message manager, and keeps injected host data from leaking between tests. Set-up runs the base
 * fixture first and then clears the injections; tear-down does the reverse, so the base is still
 * active while they are cleared. A test calls configure and load_device itself, since set-up does
 * neither.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_router_services.h"
#include "host/session/h/host_session.h"
#include "host/timing/h/dspf_delay_corner.h"
#include "host/timing/h/dspf_xtalk_api.h"
#include "host/timing/h/pti_routing_annotator.h"
#include "tests/support/example_files.h"
#include "tests/support/internal_error_expect.h"
#include "tests/support/router_debug_capture.h"

namespace TARVON_COST_TEST {

// Also no host injections before and after each test. Tests that need a device load one into session().
class COST_TEST : public TEST_SUPPORT::ROUTER_DEBUG_CAPTURE_TEST {
protected:
    void SetUp() override
    {
        ROUTER_DEBUG_CAPTURE_TEST::SetUp();
        clear_host_injections();
    }

    void TearDown() override
    {
        clear_host_injections();
        ROUTER_DEBUG_CAPTURE_TEST::TearDown();
    }

    // A message manager configured with the router options `options`.
    void configure(const std::vector<std::pair<std::string, std::string>>& options)
    {
        m_message_manager.configure("test", options);
    }

    // Takes the example's short name, not a path; example_device_path turns it into one.
    void load_device(const std::string& name) { m_session.load_device(TEST_SUPPORT::example_device_path(name)); }

    TARVON::ROUTER_SERVICES* message_manager() { return &m_message_manager; }
    HOST_SESSION& session() { return m_session; }

private:
    static void clear_host_injections()
    {
        PTI_ROUTING_ANNOTATOR::clear_injections();
        DSPF_DELAY_CORNER_MANAGER::clear_injections();
        DSPF_XTALK_API::clear_injections();
    }

    HOST_SESSION m_session;
    TARVON::ROUTER_SERVICES m_message_manager;
};

}  // namespace TARVON_COST_TEST
