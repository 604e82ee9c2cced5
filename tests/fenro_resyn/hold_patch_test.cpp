#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_blegal.h"
#include "fitter/fenro/h/fenro_hold_patch.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/cut_atom_util.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_design.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/netlist_sim_compare.h"

namespace {

// The tests of each limit at its default value and one past it.
TEST(HoldPatchLimits, DefaultsPassAtTheirExactValues)
{
    const FENRO_HOLD_PATCH_LIMITS limits{
        .hold_patch_margin = 250, .min_root_margin = 800, .long_short_gap = 500, .hold_delta = 50};
    EXPECT_TRUE(limits.is_hold_critical(250));
    EXPECT_FALSE(limits.is_hold_critical(251));
    EXPECT_TRUE(limits.is_candidate_margin(800));
    EXPECT_FALSE(limits.is_candidate_margin(801));
    EXPECT_TRUE(limits.has_long_short_gap(600, 100));
    EXPECT_FALSE(limits.has_long_short_gap(599, 100));
    EXPECT_TRUE(limits.within_hold_delta(650, 600));
    EXPECT_FALSE(limits.within_hold_delta(651, 600));
    // A fanout without a timing node (INT_MAX) passes whenever the source margin is not negative, and also
    // for a negative one: the difference is taken without wrapping.
    EXPECT_TRUE(limits.within_hold_delta(0, INT_MAX));
    EXPECT_TRUE(limits.within_hold_delta(-5, INT_MAX));
    EXPECT_TRUE(limits.has_long_short_gap(INT_MAX, -1000));
}

// A patched sink may lose setup slack only down to zero; a sink already failing may not lose any.
TEST(HoldPatchLimits, SinkSlackMayShrinkOnlyWithinItsRoomAboveZero)
{
    const struct {
        int before;
        int after;
        bool kept;
    } cases[] = {{500, 200, true}, {500, 0, true},     {500, -1, false},   {0, 0, true},
                 {0, -1, false},   {-100, -100, true}, {-100, -101, false}};
    for (const auto& c : cases)
        EXPECT_EQ(fenro_hold_patch_keeps_setup(c.before, c.after), c.kept) << c.before << " -> " << c.after;
}

// The model design in Post Quench: reg_a.Q feeds lut_b.DATAB.
class HoldPatch : public EditLayer {
protected:
    HoldPatch() { msg_set_tag_level("FENRO", 2); }

    int count_messages(const std::string& prefix) const
    {
        int n = 0;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO"))
            if (record.text.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    void expect_model_function() const
    {
        const std::unique_ptr<HOST_DESIGN> reference =
            read_design_file(TEST_SUPPORT::example_design_path("model"), *session.get_device());
        NETLIST_SIM_RUN run;
        run.cycles = 300;
        const NETLIST_SIM_COMPARISON result = compare_netlists(*reference->m_netlist, *session.get_atom_netlist(), run);
        EXPECT_TRUE(result.equal) << result.report;
    }
};

// Switched off (the default), the algorithm changes nothing and prints nothing; switched on with no stage it
// still prints the count.
TEST_F(HoldPatch, OffChangesNothingAndZeroStagesOnlyCount)
{
    const std::string before = snapshot();
    FENRO_HOLD_PATCH off(nullptr);
    EXPECT_TRUE(off.Run());
    EXPECT_EQ(count_messages("total_bypass_lut_added"), 0);
    EXPECT_EQ(snapshot(), before);

    cfg_set_value("fenro_run_hold_patch", "on");
    cfg_set_value("fenro_max_patch_stages", "0");
    FENRO_HOLD_PATCH no_stage(nullptr);
    EXPECT_TRUE(no_stage.Run());
    EXPECT_EQ(count_messages("total_bypass_lut_added: 0"), 1);
    EXPECT_EQ(snapshot(), before);
}

// A bypass LUT that keeps the WNS cost goes between the register and the LUT, in the LUT's LAB, repeats its
// D input (a wire LUT by the host's mask reading) and keeps the function. The sink is a new LUT on reg_a.Q
// in the free LAB at (6, 4).
TEST_F(HoldPatch, KeptBypassLutSitsInTheSinksLab)
{
    CDB_ATOM_OTERM* driver = atom("reg_a")->get_output_term_by_type(DB_OPORT_Q);
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    CDB_ATOM_NODE* load = netlist.create_atom(CDB_ATOM_LCELL_COMB, "hold_load");
    const CDB_ATOM_OTERM* load_out = netlist.get_or_create_oterm(load, DB_OPORT_COMB_OUT, 0);
    CDB_ATOM_ITERM* sink = netlist.get_or_create_iterm(load, DB_IPORT_DATAA, 0);
    netlist.connect(driver, sink);
    FENRO_DESIGN::Get()->get_tdb()->insert_atom(load_out);
    const int lab = labs()->fetch_lab_id_at_location(6, 4);
    amu->move_to_lab(load, lab, -1, -1);
    ASSERT_TRUE(FENRO_BLEGAL().try_place_atom_in_lab(lab, load, true));

    FENRO_HOLD_PATCH patch(nullptr);
    CDB_ATOM_ITERM* d_input = patch.insert_bypass_lut(driver, sink);
    ASSERT_NE(d_input, nullptr);
    const CDB_ATOM_NODE* bypass = d_input->get_my_node();
    CDB_LUTMASK repeat_d;
    repeat_d.set_equation("D", true);
    EXPECT_EQ(bypass->get_lutmask(), repeat_d.get_value());
    EXPECT_TRUE(CUT_LCELL_UTIL::atom_is_wire_lut(bypass));
    EXPECT_EQ(bypass->get_string_hpath(), "reg_a~BYPASSLUT");
    EXPECT_EQ(d_input->get_source(), driver);
    EXPECT_EQ(sink->get_source()->get_my_node(), bypass);
    EXPECT_EQ(labs()->get_lab_of_atom(bypass, nullptr, nullptr), lab);
    expect_model_function();
}

// With a clock at which the path into lut_b fails, a bypass LUT on it lowers the WNS cost below the cost
// measured at construction: the insertion is undone whole.
TEST_F(HoldPatch, BypassLutThatCostsSetupIsUndone)
{
    TDB_NETLIST& timing = *FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist();
    timing.set_clock_period(0, 300);
    sta_full_update_timing(false);
    FENRO_HOLD_PATCH patch(nullptr);
    ASSERT_LT(patch.initial_wns_cost(), 0);
    const std::string before = snapshot();
    EXPECT_EQ(patch.insert_bypass_lut(atom("reg_a")->get_output_term_by_type(DB_OPORT_Q),
                                      atom("lut_b")->get_input_term_by_type(DB_IPORT_DATAB)),
              nullptr);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(session.get_atom_netlist()->find_atom("reg_a~BYPASSLUT"), nullptr);
}

}  // namespace
