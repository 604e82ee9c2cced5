/*
 * Gives the high-fanout and duplicate-rewiring tests a generated design with timing, the
 * optimiser's design and its edit layer, and compares the edited netlist with its starting state.
 * A test fills in generator options, calls start once, sets configuration values and then runs the
 * code under test. The start keeps a separate copy of the design, against which compare_with_start
 * simulates the live netlist. Much of the state lives in process-wide objects, so the destructor
 * takes it down for the next test.
 */
#pragma once

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_call_log.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/hdb_assignment.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/design_file_writer.h"
#include "host/session/h/design_generator.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "tests/support/example_files.h"
#include "tests/support/netlist_sim_compare.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

// A generated design on tiny29 with the optimiser's design (Post Quench by default) and its edit layer; every
// edge carries the annotator's estimate.
class GeneratedDesign : public ::testing::Test {
protected:
    // Overrides are cleared here as well as in the destructor, so a test does not depend on what
    // ran before it.
    GeneratedDesign()
    {
        cfg_clear_overrides();
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
    }
    ~GeneratedDesign() override
    {
        // The edit layer and the optimiser's design go before the timing netlist, the reverse of
        // their creation in start. The pointer is null when a test never called start, and then
        // there is no layer to destroy.
        if (amu != nullptr) FENRO_AMU::destroy();
        fenro_delete_design();
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        HDB_NAMESPACE::design_namespace()->get_source_component()->clear_assignments();
        cfg_clear_overrides();
        msg_set_tag_level("FENRO", 0);
        msg_clear_captured();
    }

    // A small base design leaving most of the device free for the structures.
    static DESIGN_GENERATOR_OPTIONS base_options()
    {
        // The fixed seed and sizes keep the generated design the same from run to run; tests add
        // their spread registers on top.
        DESIGN_GENERATOR_OPTIONS options;
        options.name = "hfs";
        options.luts = 16;
        options.registers = 12;
        options.chain_length = 4;
        options.high_fanout = 6;
        options.seed = 5;
        return options;
    }

    // The order matters: the timing netlist needs the installed design, and the edit layer and
    // annotator need the optimiser's design.
    void start(const DESIGN_GENERATOR_OPTIONS& options, FENRO_STRATEGY_TYPE strategy = FENRO_STRATEGY_POST_QUENCH)
    {
        DESIGN_GENERATOR_RESULT result = generate_design(*session.get_device(), options);
        session.install_design(std::move(result.design));
        create_session_timing_netlist(session);
        // Writing the design to text and parsing it back yields an independent copy, so later
        // edits of the live netlist cannot reach it. It is taken before the optimiser's design
        // exists.
        before = parse_design_text(write_design_text(*session.get_design(), *session.get_device()), "before",
                                   *session.get_device());
        msg_set_tag_level("FENRO", 2);
        fenro_create_design(strategy, FENRO_OPTIONS{});
        amu = FENRO_AMU::create(true);
        tdb = FENRO_DESIGN::Get()->get_tdb();
        for (const CDB_ATOM_NODE* node : netlist().nodes()) {
            tdb->get_anno()->annotate_input_edges(node, nullptr);
            tdb->get_anno()->annotate_output_edges(node, nullptr, nullptr);
        }
        // Comes after the loop so that the slacks reflect the annotated delays of all nodes.
        sta_full_update_timing();
    }

    CDB_ATOM_NETLIST& netlist() { return *session.get_atom_netlist(); }
    // The LABs the legality check refuses.
    static std::set<int> illegal_labs()
    {
        std::set<int> labs;
        for (int lab = 0; lab < FENRO_DESIGN::Get()->get_lab_mgr()->num_labs(); ++lab)
            if (!FENRO_DESIGN::Get()->is_lab_legal(lab, 0)) labs.insert(lab);
        return labs;
    }
    // The check is not fatal: for an unknown name the test is marked failed and null is returned,
    // which callers go on to dereference.
    CDB_ATOM_NODE* atom(const std::string& name)
    {
        CDB_ATOM_NODE* node = netlist().find_atom(name);
        EXPECT_NE(node, nullptr) << name;
        return node;
    }

    // The design as generated against the netlist now, on random vectors, every original register observed.
    NETLIST_SIM_COMPARISON compare_with_start()
    {
        NETLIST_SIM_RUN run;
        run.cycles = 500;
        run.options.clock_periods_ps = netlist_sim_clock_periods(*before);
        // Registers are taken from the starting copy and observed by path name. Copies made by the
        // optimiser are therefore not observed themselves, only through their effect on the
        // original registers.
        for (const CDB_ATOM_NODE* node : before->m_netlist->nodes())
            if (node->is_ff()) run.options.observed.push_back(node->get_string_hpath());
        return compare_netlists(*before->m_netlist, netlist(), run);
    }

    // Every debug line of the optimiser printed since the last clear.
    static std::vector<std::string> debug_lines()
    {
        std::vector<std::string> lines;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) lines.push_back(record.text);
        return lines;
    }
    // Matches a complete line, not a part of it, so expected texts must include leading tabs and
    // suffixes such as " - SKIPPED".
    static bool printed(const std::string& line)
    {
        for (const std::string& text : debug_lines())
            if (text == line) return true;
        return false;
    }

    // Declared first, so it is destroyed after the other members.
    HOST_SESSION session;
    std::unique_ptr<HOST_DESIGN> before;
    // Not owned through this pointer: the layer is released by FENRO_AMU::destroy. Both pointers
    // are null until start has run.
    FENRO_AMU* amu = nullptr;
    FENRO_TDB_API* tdb = nullptr;
};
