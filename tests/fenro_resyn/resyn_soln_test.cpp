#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_res.h"
#include "fitter/fenro/h/fenro_resyn_soln.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/cfg.h"
#include "host/core/h/host_call_log.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/fitcc/h/rapid_recompile_op.h"
#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "tests/support/example_files.h"
#include "tests/support/netlist_sim_compare.h"
#include "tests/support/netlist_snapshot.h"

namespace {

// The pipe example design (LUT cones between registers, two clocks) placed, in Post APL-BLE, with the
// optimiser's design and edit layer; the clock is tightened so that its cones are critical.
class ResynPipe : public ::testing::Test {
protected:
    ResynPipe()
    {
        cfg_clear_overrides();
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        session.load_design(TEST_SUPPORT::example_design_path("pipe"));
        create_session_timing_netlist(session);
        // Placed but not routed, as in the phase: no cell-port mappings pin the atoms.
        for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
            for (const CDB_ATOM_ITERM* iterm : node->iterms())
                session.get_a2c()->delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(iterm), true);
        fenro_create_design(FENRO_STRATEGY_POST_APL_BLE, FENRO_OPTIONS{});
        amu = FENRO_AMU::create(true);
        tdb = FENRO_DESIGN::Get()->get_tdb();
        for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes()) {
            tdb->get_anno()->annotate_input_edges(node, nullptr);
            tdb->get_anno()->annotate_output_edges(node, nullptr, nullptr);
        }
        tdb->get_timing_netlist()->set_clock_period(0, 600);
        sta_full_update_timing();
        map = tdb->get_wns_map();
    }
    ~ResynPipe() override
    {
        FENRO_AMU::destroy();
        fenro_delete_design();
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        RAPID_RECOMPILE_OP::clear_routing_preservation_vetoes();
        cfg_clear_overrides();
        msg_set_tag_level("FENRO", 0);
        msg_clear_captured();
    }

    // The names of the LUTs the generator would try, in netlist order (rewrites delete atoms on the way).
    std::vector<std::string> candidates(const FENRO_RES& res)
    {
        std::vector<std::string> roots;
        for (CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes())
            if (node->is_lcell_comb() && res.is_candidate_driver(FENRO_DESIGN::single_comb_out(node), nullptr))
                roots.push_back(node->get_string_hpath());
        return roots;
    }
    void retime()
    {
        tdb->update_timing_netlist();
        sta_full_update_timing();
        map = tdb->get_wns_map();
    }
    std::string snapshot() { return TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist(), nullptr); }

    HOST_SESSION session;
    FENRO_AMU* amu = nullptr;
    FENRO_TDB_API* tdb = nullptr;
    FENRO_WNS_MAP map;
};

// Every rewrite the generator proposes on the design, kept: the BDD check inside each implementation passes,
// and the whole design then runs cycle by cycle like the design as read, on random input vectors.
TEST_F(ResynPipe, KeptRewritesSimulateLikeTheOriginal)
{
    FENRO_RES res(-1, false);
    int kept = 0;
    int tried = 0;
    int refused = 0;
    for (const std::string& name : candidates(res)) {
        CDB_ATOM_NODE* root = session.get_atom_netlist()->find_atom(name);
        if (root == nullptr || !res.is_candidate_driver(FENRO_DESIGN::single_comb_out(root), nullptr)) continue;
        ++tried;
        std::unique_ptr<FENRO_APPLY_SOLN> soln = res.resynthesise(root, &map);
        if (soln == nullptr) continue;
        auto& resyn = static_cast<FENRO_SOLN&>(*soln);
        EXPECT_STREQ(resyn.name(), "RESYN");
        EXPECT_EQ(resyn.type_id(), 19);
        EXPECT_EQ(resyn.expand_nodes().front(), root);
        FENRO_CTREE_MARKER* marker = amu->ctree()->get_marker();
        if (!resyn.implement()) {
            // The new root would close a register loop: the apply step rolls such a rewrite back.
            amu->ctree()->goto_marker(marker);
            amu->ctree()->free_marker(marker);
            ++refused;
            continue;
        }
        // Only records the root network reads are built, the new root last, carrying the old root's loads.
        int used = 0;
        for (const FENRO_SOLN_LUT& lut : resyn.luts()) used += lut.m_is_used ? 1 : 0;
        ASSERT_EQ(static_cast<int>(resyn.built_nodes().size()), used);
        EXPECT_FALSE(FENRO_DESIGN::single_comb_out(root)->has_fanout());
        resyn.commit();
        amu->ctree()->free_marker(marker);
        EXPECT_EQ(session.get_atom_netlist()->find_atom(name), nullptr) << "root deleted";
        ++kept;
        retime();
    }
    std::printf("resyn on pipe: %d roots tried, %d rewrites kept, %d refused; cover cache %lld hits of %lld lookups\n",
                tried, kept, refused, res.engine().cache_hits(), res.engine().cache_lookups());
    EXPECT_GT(tried, 0);
    EXPECT_GT(kept, 0) << "the tightened design has cones worth rewriting";

    const auto before = read_design_file(TEST_SUPPORT::example_design_path("pipe"), *session.get_device());
    NETLIST_SIM_RUN run;
    run.cycles = 3000;
    run.seed = 5;
    run.options.clock_periods_ps = netlist_sim_clock_periods(*before);
    for (const CDB_ATOM_NODE* atom : before->m_netlist->nodes())
        if (atom->is_ff()) run.options.observed.push_back(atom->get_string_hpath());
    const NETLIST_SIM_COMPARISON result = compare_netlists(*before->m_netlist, *session.get_atom_netlist(), run);
    EXPECT_TRUE(result.equal) << result.report;
}

// A rewrite undone through the change tree leaves the netlist and its timing exactly as it found them.
TEST_F(ResynPipe, UndoneRewriteRestoresTheNetlist)
{
    FENRO_RES res(-1, false);
    int undone = 0;
    for (const std::string& name : candidates(res)) {
        CDB_ATOM_NODE* root = session.get_atom_netlist()->find_atom(name);
        std::unique_ptr<FENRO_APPLY_SOLN> soln = res.resynthesise(root, &map);
        if (soln == nullptr) continue;
        const std::string start = snapshot();
        const FENRO_WNS_MAP timing = map;
        FENRO_CTREE_MARKER* marker = amu->ctree()->get_marker();
        soln->implement();
        EXPECT_NE(snapshot(), start);
        amu->ctree()->goto_marker(marker);
        amu->ctree()->free_marker(marker);
        EXPECT_EQ(snapshot(), start) << name;
        retime();
        int diff = 0;
        EXPECT_TRUE(compare_wns_maps(timing, map, &diff)) << name << " differs by " << diff << " ps";
        ++undone;
    }
    EXPECT_GT(undone, 0);
}

// Register feedback: a LUT fed by a register it drives is no candidate while fenro_resyn_skip_qfbk is on.
TEST_F(ResynPipe, RegisterFeedbackIsDetected)
{
    bool found_loop = false;
    for (const CDB_ATOM_NODE* node : session.get_atom_netlist()->nodes()) {
        if (!node->is_lcell_comb()) continue;
        bool loop = false;
        for (const CDB_ATOM_ITERM* iterm : node->iterms())
            if (const CDB_ATOM_OTERM* src = iterm->get_source(); src != nullptr && src->get_my_node()->is_ff())
                for (const CDB_ATOM_ITERM* back : src->get_my_node()->iterms())
                    loop = loop || (back->get_source() != nullptr && back->get_source()->get_my_node() == node);
        EXPECT_EQ(fenro_has_register_feedback(node), loop) << node->get_string_hpath();
        found_loop = found_loop || loop;
        if (loop) {
            FENRO_RES res(-1, false);
            EXPECT_FALSE(res.is_candidate_driver(FENRO_DESIGN::single_comb_out(node), nullptr));
        }
    }
    EXPECT_TRUE(found_loop) << "hf.Q -> lut0 -> hf.D";
}

}  // namespace
