/*
 * Gives each test a fresh session with the device loaded first, since the design is placed on it.
 */
#pragma once

#include "host/core/h/host_call_log.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/session/h/host_session.h"
#include "tests/support/example_files.h"

#include <gtest/gtest.h>

#include <string>

// The example design of the optimiser's design model on the small base-29 device.
class ModelSession : public ::testing::Test {
protected:
    ModelSession()
    {
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        session.load_design(TEST_SUPPORT::example_design_path("model"));
    }
    ~ModelSession() override
    {
        // The call log is switched through free functions, not the session, so it is turned off
        // and emptied here lest it reach the next test.
        host_call_log_enable(false);
        host_call_log_clear();
    }

    CDB_ATOM_NODE* atom(const std::string& name)
    {
        CDB_ATOM_NODE* node = session.get_atom_netlist()->find_atom(name);
        // A missing name fails the test but does not stop it, and null is returned.
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    HOST_FITTER& fitter() { return *session.get_fitter(); }

    HOST_SESSION session;
};
