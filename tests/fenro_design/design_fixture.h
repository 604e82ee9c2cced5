/*
 * Gives every test the same fresh start and clears the process-wide state it may have touched. The
 * constructor loads the device, then the design, then builds the timing netlist from the session.
 * A test calls create with a strategy and looks up atoms by name; to change strategy it deletes
 * the design and creates another.
 */
#pragma once

#include "fitter/fenro/h/fenro_design.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_call_log.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "tests/support/example_files.h"

#include <gtest/gtest.h>

#include <string>

// The model example design on the small base-29 device; the test creates the optimiser's design with the
// strategy it needs, and the fixture deletes it.
class DesignModel : public ::testing::Test {
protected:
    DesignModel()
    {
        cfg_clear_overrides();
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        session.load_design(TEST_SUPPORT::example_design_path("model"));
        create_session_timing_netlist(session);
    }
    ~DesignModel() override
    {
        // The design reaches the timing netlist through get_tdb, so it is deleted before that
        // netlist.
        fenro_delete_design();
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        host_call_log_enable(false);
        host_call_log_clear();
        cfg_clear_overrides();
        msg_set_tag_level("FENRO", 0);
        msg_clear_captured();
    }

    FENRO_DESIGN& create(FENRO_STRATEGY_TYPE strategy) { return *fenro_create_design(strategy, FENRO_OPTIONS{}); }

    CDB_ATOM_NODE* atom(const std::string& name)
    {
        CDB_ATOM_NODE* node = session.get_atom_netlist()->find_atom(name);
        EXPECT_NE(node, nullptr) << name;
        return node;
    }

    // As a member it is destroyed after the destructor body, so the cleanup there still has a live
    // session.
    HOST_SESSION session;
};
