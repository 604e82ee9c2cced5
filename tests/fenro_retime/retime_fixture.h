#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "tests/support/example_files.h"
#include "tests/support/netlist_snapshot.h"

// The retiming channel learns its level once per process: it shows levels up to 3 in this program.
class RETIME_CHANNEL_LEVEL : public ::testing::Environment {
public:
    void SetUp() override { msg_set_tag_level("FENRO::Retime", 3); }
};

// An example design on the base-29 device with its timing netlist, the optimiser's design for a strategy
// and its edit layer.
class RETIME_TEST : public ::testing::Test {
protected:
    // An example design by name, or a design file by path.
    explicit RETIME_TEST(const std::string& design = "pipe")
    {
        cfg_clear_overrides();
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        load(design);
    }
    // Loads the design afresh, with its timing netlist.
    void load(const std::string& design)
    {
        session.load_design(design.find('/') == std::string::npos ? TEST_SUPPORT::example_design_path(design) : design);
        prepare_design();
        msg_clear_captured();
    }
    // A design made in the test in place of the loaded one.
    void install_design(std::unique_ptr<HOST_DESIGN> design)
    {
        session.install_design(std::move(design));
        prepare_design();
    }
    // The timing netlist of the session's design, and no cell ports: retiming runs before the router assigns
    // them, and the host maps every placed input on load.
    void prepare_design()
    {
        create_session_timing_netlist(session);
        A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
        for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
            for (const CDB_ATOM_ITERM* iterm : node->iterms())
                a2c->delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(iterm), true);
    }
    ~RETIME_TEST() override
    {
        plan.reset();
        FENRO_RTM_FLOP_MGR::SetFlopDomainCache(false);
        if (FENRO_AMU::Get()) FENRO_AMU::destroy();
        fenro_delete_design();
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        cfg_clear_overrides();
        msg_clear_captured();
    }

    // The optimiser's design and edit layer, and an empty plan of the strategy.
    void start(FENRO_STRATEGY_TYPE strategy, FENRO_OPTIONS options = {})
    {
        fenro_create_design(strategy, options);
        FENRO_AMU::create(true);
        plan = std::make_unique<FENRO_STGY>(strategy, true);
    }
    // A retiming object of the whole design owned by the plan.
    FENRO_RETIME& add_retime(TDC_INCR_WNS_DOMAIN domain = {})
    {
        plan->add_algorithm(std::make_unique<FENRO_RETIME>(plan.get(), domain));
        return static_cast<FENRO_RETIME&>(*plan->algorithms().back());
    }

    // The delays the annotator estimates around every atom, as the undo of a move's annotation records
    // writes them again, and timing brought up to date.
    void annotate_all()
    {
        FENRO_TDB_API* tdb = FENRO_DESIGN::Get()->get_tdb();
        for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes()) {
            tdb->get_anno()->annotate_input_edges(node, nullptr);
            tdb->get_anno()->annotate_output_edges(node, nullptr, nullptr);
        }
        tdb->update_timing();
    }

    CDB_ATOM_NODE* atom(const std::string& name)
    {
        CDB_ATOM_NODE* node = session.get_atom_netlist()->find_atom(name);
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    std::string snapshot()
    {
        return TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist(), FENRO_DESIGN::Get()->get_lab_mgr());
    }
    // Texts of the captured retiming-channel messages.
    static std::vector<std::string> channel_texts()
    {
        std::vector<std::string> out;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO::Retime"))
            if (record.text != "LevelDbg") out.push_back(record.text);
        return out;
    }
    static int count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        int n = 0;
        for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    HOST_SESSION session;
    std::unique_ptr<FENRO_STGY> plan;
};

inline ::testing::Environment* const retime_channel_level =
    ::testing::AddGlobalTestEnvironment(new RETIME_CHANNEL_LEVEL);
