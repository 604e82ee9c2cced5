#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/cfg.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta.h"
#include "host/vcm/h/vcm.h"
#include "tests/fenro_design/design_fixture.h"
#include "tests/support/timing_match.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace {
class TimingThroughEdits : public DesignModel {
protected:
    ~TimingThroughEdits() override { FENRO_AMU::destroy(); }

    // The model design afresh, with a new timing netlist and no optimiser design.
    void reload_design()
    {
        FENRO_AMU::destroy();
        fenro_delete_design();
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        session.load_design(TEST_SUPPORT::example_design_path("model"));
        create_session_timing_netlist(session);
    }
    CDB_ATOM_OTERM* out(const char* name) { return atom(name)->get_single_oterm(); }

    struct EDITING {
        FENRO_AMU& amu;
        FENRO_TDB_API& api;
    };
    // A Post Quench design with its edit layer, in taint or immediate mode, every connection estimated and timed.
    EDITING start_edits(bool taint)
    {
        cfg_set_value("fenro_use_tdc_taint", taint ? "on" : "off");
        create(FENRO_STRATEGY_POST_QUENCH);
        FENRO_AMU& amu = *FENRO_AMU::create(true);
        FENRO_TDB_API& api = *FENRO_DESIGN::Get()->get_tdb();
        EXPECT_EQ(api.use_tdc_taint(), taint);
        TEST_SUPPORT::annotate_every_connection(*api.get_anno(), *session.get_atom_netlist());
        api.update_timing();
        return {amu, api};
    }

    // reg_c's data moves from lut_c to lut_b through the edit layer and back through the change tree. Both
    // modes estimate the moved connection, so every connection starts with its estimate: after the edit the
    // incremental slacks equal a full analysis of the same graph, and the undo gives the starting slacks back.
    void edit_update_and_undo(bool taint)
    {
        const auto [amu, api] = start_edits(taint);
        const CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
        const TDB_NETLIST& tdb = *api.get_timing_netlist();
        const auto expect_current = [&] {
            EXPECT_GT(TEST_SUPPORT::expect_matches_full_analysis(tdb, netlist), 20);
            TEST_SUPPORT::expect_same_connections_as_fresh(tdb, netlist);
        };
        expect_current();
        const std::vector<int> before = TEST_SUPPORT::all_input_slacks(tdb, netlist);

        FENRO_CTREE_MARKER* marker = amu.ctree()->get_marker();
        amu.change_iterms_driver({atom("reg_c")->get_input_term_by_type(DB_IPORT_DATA_IN)},
                                 atom("lut_b")->get_output_term_by_type(DB_OPORT_COMB_OUT));
        api.update_timing();
        expect_current();
        EXPECT_NE(TEST_SUPPORT::all_input_slacks(tdb, netlist), before);

        amu.ctree()->goto_marker(marker);
        amu.ctree()->free_marker(marker);
        api.update_timing();
        expect_current();
        EXPECT_EQ(TEST_SUPPORT::all_input_slacks(tdb, netlist), before);
        FENRO_AMU::destroy();
        fenro_delete_design();
    }
};

TEST_F(TimingThroughEdits, SlacksAfterAnEditEqualAFullAnalysisAndUndoRestoresThem)
{
    for (const bool taint : {true, false}) {
        SCOPED_TRACE(taint ? "taint mode" : "immediate mode");
        edit_update_and_undo(taint);
    }
}

// Edit sequences that move inputs onto atoms created in the same sequence, made without an update between
// the edits. Whether the edit layer notes them for the next update (taint mode) or applies them at once
// (immediate mode), the timing graph afterwards drives every input from its netlist driver and its slacks
// equal a full analysis; so again once the edits are rolled back, or kept (deleted atoms then go for good).
TEST_F(TimingThroughEdits, EditSequencesThroughNewAtomsTimeLikeAFullAnalysis)
{
    struct SEQUENCE {
        const char* name;
        std::function<void(FENRO_AMU&)> edit;
    };
    // A LUT placed like lut_c, fed by reg_a and lut_a.
    const auto new_lut = [&](FENRO_AMU& amu) {
        CDB_ATOM_NODE* lut = amu.create_lut(atom("lut_c"), "fresh", CDB_LUTMASK(2, 0x6), false);
        for (const auto& [driver, port] : {std::pair{"reg_a", DB_IPORT_DATAA}, std::pair{"lut_a", DB_IPORT_DATAB}}) {
            FENRO_AMU_CONNECTION input;
            input.oterm = atom(driver)->get_single_oterm();
            input.load_atom = lut;
            input.load_port_type = port;
            amu.connect_iterm(input, true);
        }
        return lut->get_output_term_by_type(DB_OPORT_COMB_OUT);
    };
    const auto data_in = [&](const char* name) { return atom(name)->get_input_term_by_type(DB_IPORT_DATA_IN); };
    const SEQUENCE sequences[] = {
        {"an input moves onto a new LUT",
         [&](FENRO_AMU& amu) { amu.change_iterms_driver({data_in("reg_c")}, new_lut(amu)); }},
        {"an input moves onto a new LUT and back",
         [&](FENRO_AMU& amu) {
             amu.change_iterms_driver({data_in("reg_c")}, new_lut(amu));
             amu.change_iterms_driver({data_in("reg_c")}, out("lut_c"));
         }},
        {"one load moves onto a copy of its driver",
         [&](FENRO_AMU& amu) {
             ASSERT_NE(amu.dup_oterm(out("lut_a"), {atom("lut_c")->get_input_term_by_type(DB_IPORT_DATAB)}), nullptr);
         }},
        {"all loads move onto a new LUT and the old one goes",
         [&](FENRO_AMU& amu) {
             amu.move_all_loads(out("lut_c"), new_lut(amu));
             amu.delete_atom(atom("lut_c"));
         }},
    };
    for (const SEQUENCE& sequence : sequences)
        for (const bool taint : {true, false})
            for (const bool keep : {false, true}) {
                SCOPED_TRACE(std::string(sequence.name) + (taint ? " in taint mode" : " in immediate mode") +
                             (keep ? ", kept" : ", rolled back"));
                reload_design();
                const auto [amu, api] = start_edits(taint);
                const CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
                const TDB_NETLIST& tdb = *api.get_timing_netlist();
                const auto expect_current = [&](const char* when) {
                    SCOPED_TRACE(when);
                    TEST_SUPPORT::expect_same_connections_as_fresh(tdb, netlist);
                    TEST_SUPPORT::expect_matches_full_analysis(tdb, netlist);
                };

                FENRO_CTREE_MARKER* marker = amu.ctree()->get_marker();
                sequence.edit(amu);
                api.update_timing();
                expect_current("after the edits");
                if (!keep) amu.ctree()->goto_marker(marker);
                amu.ctree()->free_marker(marker);
                api.update_timing();
                expect_current(keep ? "after keeping the edits" : "after the rollback");
            }
}

// In connection-manager mode the edit is routed when implemented. The facade's update then has nothing to
// apply, and the incremental slacks equal annotating the routed design afresh and analysing it in full;
// restoring the checkpoint gives the starting slacks back.
TEST_F(TimingThroughEdits, ConnectionManagerEditEqualsAFullAnalysisAndRestoreRestoresIt)
{
    create(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL);
    FENRO_AMU* amu = FENRO_AMU::create(true);
    ASSERT_TRUE(amu->in_vcm_mode());
    FENRO_TDB_API& api = *FENRO_DESIGN::Get()->get_tdb();
    const CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    TDB_NETLIST& tdb = *api.get_timing_netlist();
    api.update_timing();
    const std::vector<int> before = TEST_SUPPORT::all_input_slacks(tdb, netlist);
    const std::uint64_t checkpoint = amu->get_vcm_checkpoint();

    // lut_b's DATAC moves from the far register sync1 to reg_a in its own tile.
    amu->change_iterms_driver({atom("lut_b")->get_input_term_by_type(DB_IPORT_DATAC)},
                              atom("reg_a")->get_output_term_by_type(DB_OPORT_Q));
    ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    api.update_timing();
    const std::vector<int> incremental = TEST_SUPPORT::all_input_slacks(tdb, netlist);
    EXPECT_NE(incremental, before);
    tdc_delay_module_annotate_delays_on_tdb_netlist(&tdb);
    sta_full_update_timing(true);
    EXPECT_EQ(TEST_SUPPORT::all_input_slacks(tdb, netlist), incremental);

    ASSERT_TRUE(amu->restore_vcm_checkpoint(checkpoint).success);
    api.update_timing();
    EXPECT_EQ(TEST_SUPPORT::all_input_slacks(tdb, netlist), before);
}
}  // namespace
