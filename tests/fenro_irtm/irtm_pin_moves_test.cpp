#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fitter/fenro/h/fenro_irtm_delay_budget.h"
#include "fitter/fenro/h/fenro_irtm_manager.h"
#include "fitter/fenro/h/fenro_irtm_wirelut.h"
#include "fitter/fenro/h/fenro_verilog.h"
#include "fitter/tarvon/h/tarvon_delay_budget.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "tests/fenro_apply/post_route_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using POINTS = std::vector<std::pair<int, int>>;

TEST(IrtmPinMoves, RingsGoRoundTheCentre)
{
    EXPECT_EQ(irtm_ring_points(5, 5, 0), (POINTS{{5, 5}}));
    EXPECT_EQ(irtm_ring_points(5, 5, 1), (POINTS{{6, 5}, {6, 6}, {5, 6}, {4, 6}, {4, 5}, {4, 4}, {5, 4}, {6, 4}}));
    const POINTS ring2 = irtm_ring_points(0, 0, 2);
    EXPECT_EQ(ring2, (POINTS{{2, 0},
                             {2, 2},
                             {0, 2},
                             {-2, 2},
                             {-2, 0},
                             {-2, -2},
                             {0, -2},
                             {2, -2},
                             {2, 1},
                             {2, -1},
                             {-1, 2},
                             {1, 2},
                             {-2, 1},
                             {-2, -1},
                             {-1, -2},
                             {1, -2}}));
}

// A hold violation raises both bounds, by no more than the setup margin; a pin without setup margin may
// lose 95 % of its maximum; any other pin keeps its budget.
TEST(IrtmPinMoves, DelayBudgetFollowsHoldAndSetup)
{
    msg_clear_captured();
    msg_set_tag_level("FENRO", 2);
    struct CASE {
        int hold;
        int margin;
        bool changed;
        TARVON::DELAY_BUDGET after;
        const char* line;
    };
    const CASE cases[] = {
        {-30, 100, true, {130, 230}, "    Delay Budget (hold): {130, 230} +30"},
        {-30, 10, true, {110, 210}, "    Delay Budget (hold): {110, 210} +10"},
        {0, 0, true, {-90, 200}, "    Delay Budget (setup): {-90, 200} +190"},
        {5, 0, true, {-90, 200}, "    Delay Budget (setup): {-90, 200} +190"},
        {0, 7, false, {100, 200}, nullptr},
    };
    for (const CASE& c : cases) {
        msg_clear_captured();
        TARVON::DELAY_BUDGET budget{100, 200};
        EXPECT_EQ(irtm_adjust_delay_budget(c.hold, c.margin, budget), c.changed) << c.hold << " " << c.margin;
        EXPECT_EQ(budget, c.after) << c.hold << " " << c.margin;
        const auto lines = msg_captured(MSG_KIND::DEBUG, "FENRO");
        ASSERT_EQ(lines.size(), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_EQ(lines.front().text, c.line);
        }
    }
    msg_set_tag_level("FENRO", 0);
}

// The routed model design in the post-route retiming phase, with a retiming manager.
class IrtmPinDesign : public PostRouteDesign {
protected:
    IrtmPinDesign() : PostRouteDesign(FENRO_STRATEGY_POST_ROUTE_KELO), manager(*FENRO_DESIGN::Get())
    {
        msg_clear_captured();
    }
    IRTM_MANAGER manager;
};

// A buffer or an inverter goes between the pin and its old driver and is placed near the driver.
TEST_F(IrtmPinDesign, WireLutSitsBetweenDriverAndPin)
{
    for (const bool invert : {false, true}) {
        CDB_ATOM_ITERM* pin = in("lut_b", DB_IPORT_DATAC);
        CDB_ATOM_OTERM* driver = pin->get_source(CDB_TRAVERSE::LOCAL);
        CDB_ATOM_NODE* lut = insert_wirelut(*FENRO_DESIGN::Get(), pin, invert);
        ASSERT_NE(lut, nullptr) << invert;
        EXPECT_EQ(pin->get_source(CDB_TRAVERSE::LOCAL), lut->get_output_term_by_type(DB_OPORT_COMB_OUT));
        const int input = invert ? 4 : 0;
        ASSERT_NE(lut->get_input_term_by_type(DB_IPORT_DATAA + input), nullptr);
        EXPECT_EQ(lut->get_input_term_by_type(DB_IPORT_DATAA + input)->get_source(CDB_TRAVERSE::LOCAL), driver);
        CDB_LUTMASK buffer(6, ~CDB_LUTMASK::imask(6, input));
        if (invert) buffer.invert_input(input);
        EXPECT_EQ(lut->get_lutmask(), buffer.get_value());
        EXPECT_NE(lut->get_location_index(), -1);
        EXPECT_TRUE(logged("     Assigned location centred"));
        amu->restore_vcm_checkpoint(0);
    }
}

// The wire-LUT in front of reg_c goes to the tile of lut_c, which drives it. The tile's first free LUT cell is in
// the other half of reg_c's ALM, where a LUT may not feed reg_c: the LUT takes the first cell that keeps the ALM
// legal, and the implement takes the edit.
TEST_F(IrtmPinDesign, WireLutSkipsCellsThatBreakTheAlm)
{
    CDB_ATOM_ITERM* pin = in("reg_c", DB_IPORT_DATA_IN);
    CDB_ATOM_NODE* lut = insert_wirelut(*FENRO_DESIGN::Get(), pin, false);
    ASSERT_NE(lut, nullptr);
    const int chosen = lut->get_location_index();
    const int first_free = vcm->find_location_at_xy(lut, {3, 5});
    ASSERT_NE(first_free, -1);
    EXPECT_NE(chosen, first_free);
    EXPECT_TRUE(vcm->site_is_legal(*lut));
    amu->set_gid(lut, first_free, false);
    EXPECT_FALSE(vcm->site_is_legal(*lut));
    amu->set_gid(lut, chosen, false);
    EXPECT_EQ(vcm->implement(nullptr).status, VCM_STATUS_SUCCESS);
    amu->restore_vcm_checkpoint(0);
}

// A register input that reads its driver inverted still reads the inverted value through the wire-LUT put in
// front of it: the inversion stays on the input's own connection.
TEST_F(IrtmPinDesign, WireLutKeepsThePinsInversion)
{
    CDB_ATOM_ITERM* pin = in("reg_b", DB_IPORT_DATA_IN);
    ASSERT_TRUE(amu->invert_iterm(pin));
    ASSERT_TRUE(pin->is_inverted());
    CDB_ATOM_NODE* lut = insert_wirelut(*FENRO_DESIGN::Get(), pin, false);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(pin->get_source(CDB_TRAVERSE::LOCAL), lut->get_output_term_by_type(DB_OPORT_COMB_OUT));
    EXPECT_TRUE(pin->is_inverted());
    EXPECT_FALSE(lut->get_input_term_by_type(DB_IPORT_DATAA)->is_inverted());
    amu->restore_vcm_checkpoint(0);
}

// Only invertible loads and no register loads: each load input is inverted, nothing else changes.
TEST_F(IrtmPinDesign, InvertNetWithInvertibleLoadsOnly)
{
    CDB_ATOM_OTERM* output = out("lut_a", DB_OPORT_COMB_OUT);
    std::vector<CDB_ATOM_ITERM*> loads(output->fanout().begin(), output->fanout().end());
    for (const CDB_ATOM_ITERM* load : loads)
        if (!amu->can_invert_iterm(load)) GTEST_SKIP() << "lut_a has a load that cannot invert";
    std::vector<std::uint64_t> masks;
    for (const CDB_ATOM_ITERM* load : loads) masks.push_back(load->get_my_node()->get_lutmask());
    IRTM_MOVE move(0);
    ASSERT_TRUE(manager.invert_net(output, {}, move));
    EXPECT_TRUE(move.new_atoms.empty());
    // The same loads (a register input inverts on its connection, which may reorder them).
    std::vector<CDB_ATOM_ITERM*> after(output->fanout().begin(), output->fanout().end());
    std::vector<CDB_ATOM_ITERM*> before = loads;
    std::sort(after.begin(), after.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before);
    for (std::size_t i = 0; i < loads.size(); ++i) {
        const CDB_ATOM_ITERM* load = loads[i];
        if (!load->get_my_node()->is_lcell_comb()) continue;
        CDB_LUTMASK expected(6, masks[i]);
        expected.invert_input(load->get_port_type() - DB_IPORT_DATAA);
        EXPECT_EQ(load->get_my_node()->get_lutmask(), expected.get_value());
    }
    amu->restore_vcm_checkpoint(0);
}

}  // namespace
