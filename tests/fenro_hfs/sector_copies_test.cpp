/*
 * Checks how one writeback register is copied into each clock sector and how its loads are then
 * shared out among the copies. The first test pins down the sector grid that the later
 * expectations rest on. The others work in two steps on one netlist: copies are created first,
 * then a fresh FENRO_SDUP runs and has to find them again, since no test hands it the earlier
 * object. In the tests that call Run() with the flow on and the copies complete, the master ends
 * up as the register of its own sector.
 */
#include "fitter/fenro/h/fenro_sdup.h"
#include "host/core/h/cfg.h"
#include "host/device/h/clk_block_db.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"
#include "tests/fenro_hfs/hfs_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using SECTOR = FENRO_SDUP::SECTOR;

// tiny29 is 12 x 10 tiles in sectors of 6: 2 x 2 sectors, the top row clipped to 4 rows.
TEST(ClockSectors, GridRegionsAndLookup)
{
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
    const CLK::BLOCK_DB* db = CLK::obtain_block_db();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->get_nx(), 2);
    EXPECT_EQ(db->get_ny(), 2);
    // The upper bounds are exclusive: sector (1, 1) starts at (6, 6) and stops before x 12 and y
    // 10, so its last tile is (11, 9).
    const CLK::SECTOR_REGION region = db->get_dygr_clock_region_for_sector(1, 1);
    EXPECT_EQ((std::vector<int>{region.xl, region.yl, region.xh, region.yh}), (std::vector<int>{6, 6, 12, 10}));
    // Lookup divides by the sector size: x 5 falls in column 0 and y 6 already in row 1.
    EXPECT_EQ(db->get_sector_containing_device_coord(5, 6, false), (SECTOR{0, 1}));
    // x 12 is one past the last column. With the flag false that gives (-1, -1); with true the
    // coordinate is pulled back to the nearest sector, (1, 0).
    EXPECT_EQ(db->get_sector_containing_device_coord(12, 3, false), (SECTOR{-1, -1}));
    EXPECT_EQ(db->get_sector_containing_device_coord(12, 3, true), (SECTOR{1, 0}));
    EXPECT_EQ(db->get_clk_sector_containing_device_coord(11, 9, false), (SECTOR{1, 1}));
}

class SectorCopies : public GeneratedDesign {
protected:
    void start_with_writeback(FENRO_STRATEGY_TYPE strategy = FENRO_STRATEGY_POST_QUENCH)
    {
        // The 16 loads set here are the total that the reconnection count and the fanout bound are
        // checked against later.
        DESIGN_GENERATOR_OPTIONS options = base_options();
        options.emulation_writeback_loads = 16;
        start(options, strategy);
        master = atom("wb");
        // Run() leaves everything alone while this key is off, so each test starts with it on.
        cfg_set_value("fenro_emulation_flow", "on");
    }
    // Post APL-BLE's step: the master is not yet placed while its copies are made.
    void make_copies(FENRO_SDUP& sdup)
    {
        // The search must come first because it sets the master that the copies are made from. A
        // failed assertion leaves only this helper, not the calling test.
        sdup.find_writeback_flops();
        ASSERT_EQ(sdup.writeback_flop(), master);
        // The location is saved and put back because later checks ask for the master's sector,
        // which needs a placed atom.
        const int gid = master->get_location_index();
        master->set_location(-1);
        sdup.PlaceSectorFlops();
        master->set_location(gid);
    }
    // Uses the position of the node's first input, so the node must have one. The flag true gives
    // coordinates beyond the grid a sector as well.
    static SECTOR sector_of(const CDB_ATOM_NODE* node)
    {
        int x = -1, y = -1;
        EXPECT_TRUE(FENRO_DESIGN::Get()->get_term_xy(node->iterms().front(), x, y));
        return CLK::obtain_block_db()->get_sector_containing_device_coord(x, y, true);
    }

    CDB_ATOM_NODE* master = nullptr;
};

// One copy per sector, fed like the master, at the centre of the sector's clock region and locked into it.
TEST_F(SectorCopies, CopiesSitAtSectorCentresLockedToTheirRegion)
{
    start_with_writeback();
    FENRO_SDUP sdup(nullptr, TDC_INCR_WNS_DOMAIN{}, CLK::obtain_block_db());
    make_copies(sdup);
    EXPECT_TRUE(printed("Sector sizes: 2, 2"));
    ASSERT_EQ(sdup.sector_flops().size(), 4u);
    // Each centre is the midpoint of the region: sector (1, 1) spans 6 to 12 and 6 to 10, giving
    // (9, 8). The clipped top row is why y is 8 and not 9.
    const std::map<SECTOR, std::pair<int, int>> centres = {
        {{0, 0}, {3, 3}}, {{0, 1}, {3, 8}}, {{1, 0}, {9, 3}}, {{1, 1}, {9, 8}}};
    const CDB_ATOM_OTERM* data_source = master->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source();
    for (const auto& [sector, copy] : sdup.sector_flops()) {
        SCOPED_TRACE(std::to_string(sector.first) + "," + std::to_string(sector.second));
        float x = -1, y = -1;
        ASSERT_TRUE(copy->get_eplace_location(x, y));
        // The casts drop fractions, so only the whole tile is compared.
        EXPECT_EQ((std::pair<int, int>{static_cast<int>(x), static_cast<int>(y)}), centres.at(sector));
        EXPECT_EQ(copy->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source(), data_source);
        // Creation moves no loads; that is left to the later Run().
        EXPECT_FALSE(copy->get_output_term_by_type(DB_OPORT_Q)->has_fanout());
    }
    const CDB_ATOM_NODE* top_right = sdup.sector_flops().at({1, 1});
    const FMAIN_LOCKED_CONSTRAINT box = FENRO_DESIGN::Get()
                                            ->get_fitcc_design()
                                            ->get_atom_location_constraint(top_right->get_id())
                                            .get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_CLOCK_REGION);
    // The constraint box is inclusive, so the region's 12 and 10 become 11 and 9 here, while the
    // message below prints the exclusive bounds.
    EXPECT_EQ((std::vector<int>{box.m_x_min, box.m_y_min, box.m_x_max, box.m_y_max}), (std::vector<int>{6, 6, 11, 9}));
    EXPECT_TRUE(printed("Location: (9, 8), Bounding box: (xl, yl, xh, yh) (6, 6, 12, 10)"));
}

// Post Quench: the copy in the master's sector gives way to the master; every load moves to the register of its
// sector; the function is kept.
TEST_F(SectorCopies, LoadsMoveToTheRegisterOfTheirSector)
{
    start_with_writeback();
    {
        FENRO_SDUP creation(nullptr, TDC_INCR_WNS_DOMAIN{}, CLK::obtain_block_db());
        make_copies(creation);
    }
    // Taken after the copies are made, so it includes all four of them.
    const std::size_t atoms = netlist().nodes().size();
    FENRO_SDUP sdup(nullptr, TDC_INCR_WNS_DOMAIN{}, CLK::obtain_block_db());
    // Drops the messages from creation so that the checks below see only what Run() prints.
    msg_clear_captured();
    EXPECT_TRUE(sdup.Run());
    ASSERT_EQ(sdup.writeback_flop(), master);
    EXPECT_EQ(sdup.sector_flops().at(sector_of(master)), master);
    int in_home = 0;
    for (const auto& [sector, flop] : sdup.sector_flops())
        for (const CDB_ATOM_ITERM* load : flop->get_output_term_by_type(DB_OPORT_Q)->fanout()) {
            EXPECT_EQ(sector_of(load->get_my_node()), sector) << load->get_my_node()->get_string_hpath();
            in_home += flop == master ? 1 : 0;
        }
    // The total stays 16 however many loads end on the master, so those count as reconnections
    // too.
    EXPECT_TRUE(printed("Total reconnections done : 16"));
    EXPECT_TRUE(printed("Total fanout for original writeback flop : " + std::to_string(in_home)));
    // At least one load must have left the master, or the sector checks above would prove little.
    EXPECT_LT(in_home, 16);
    // Nodes marked as deleted are skipped, so the count does not depend on when they leave the
    // list.
    int live = 0;
    for (const CDB_ATOM_NODE* node : netlist().nodes()) live += amu->is_deleted_node(node) ? 0 : 1;
    EXPECT_EQ(static_cast<std::size_t>(live), atoms - 1) << "the copy of the master's sector is deleted";
    const NETLIST_SIM_COMPARISON same = compare_with_start();
    EXPECT_TRUE(same.equal) << same.report;
}

// A sector without its copy stops the Post Quench step before any load moves; with the emulation flow off nothing
// happens at all.
TEST_F(SectorCopies, MissingCopyOrFlowOffChangesNothing)
{
    start_with_writeback();
    FENRO_SDUP creation(nullptr, TDC_INCR_WNS_DOMAIN{}, CLK::obtain_block_db());
    make_copies(creation);
    CDB_ATOM_NODE* lost = creation.sector_flops().at({1, 0});
    // The lost copy must lie outside the master's sector, because there the master takes the
    // copy's place.
    if (sector_of(master) == SECTOR{1, 0}) lost = creation.sector_flops().at({0, 1});
    amu->delete_atom(lost);
    const int fanout = master->get_output_term_by_type(DB_OPORT_Q)->get_number_of_fanout();

    cfg_set_value("fenro_emulation_flow", "off");
    msg_clear_captured();
    FENRO_SDUP off(nullptr, TDC_INCR_WNS_DOMAIN{}, CLK::obtain_block_db());
    EXPECT_TRUE(off.Run());
    // A null master shows that not even the search ran.
    EXPECT_EQ(off.writeback_flop(), nullptr);
    EXPECT_TRUE(debug_lines().empty());

    cfg_set_value("fenro_emulation_flow", "on");
    FENRO_SDUP sdup(nullptr, TDC_INCR_WNS_DOMAIN{}, CLK::obtain_block_db());
    // Run() returns true here as well, so the result does not reveal the missing copy; only the
    // message and the unchanged fanout do.
    EXPECT_TRUE(sdup.Run());
    const bool first_missing =
        printed("Missing writeback flop in Sector (1, 0)") || printed("Missing writeback flop in Sector (0, 1)");
    EXPECT_TRUE(first_missing);
    EXPECT_EQ(master->get_output_term_by_type(DB_OPORT_Q)->get_number_of_fanout(), fanout);
}

// A host that places every atom before Post APL-BLE hands over a placed master: the copies are made all the same,
// each in a LAB near its sector's centre (its site once the LAB placement is committed); a second run keeps them
// and adds none.
TEST_F(SectorCopies, PlacedMasterAtPostAplBleGetsCopiesInLabsOnce)
{
    start_with_writeback(FENRO_STRATEGY_POST_APL_BLE);
    // The case depends on a placed master, unlike make_copies(), which takes its location away
    // first.
    ASSERT_NE(master->get_location_index(), -1);
    FENRO_SDUP sdup(nullptr, TDC_INCR_WNS_DOMAIN{}, CLK::obtain_block_db());
    EXPECT_TRUE(sdup.Run());
    ASSERT_EQ(sdup.sector_flops().size(), 4u);
    const FMAIN_LAB_MANAGER* labs = FENRO_DESIGN::Get()->get_lab_mgr();
    for (const auto& [sector, copy] : sdup.sector_flops()) {
        SCOPED_TRACE(std::to_string(sector.first) + "," + std::to_string(sector.second));
        const int lab = labs->get_lab_of_atom(copy, nullptr, nullptr);
        ASSERT_NE(lab, -1);
        float x = -1, y = -1;
        ASSERT_TRUE(labs->get_lab_location(lab, x, y));
        const CLK::SECTOR_REGION region =
            CLK::obtain_block_db()->get_dygr_clock_region_for_sector(sector.first, sector.second);
        // The upper bounds are exclusive, so a LAB at x equal to xh belongs to the next sector.
        EXPECT_TRUE(x >= region.xl && x < region.xh && y >= region.yl && y < region.yh) << x << ", " << y;
        EXPECT_TRUE(FENRO_DESIGN::Get()->is_lab_legal(lab, 0));
    }
    // Counted with the four copies in place, so any copy added by the second run would show up in
    // the comparison below.
    const std::size_t atoms = netlist().nodes().size();
    FENRO_SDUP again(nullptr, TDC_INCR_WNS_DOMAIN{}, CLK::obtain_block_db());
    EXPECT_TRUE(again.Run());
    EXPECT_EQ(netlist().nodes().size(), atoms - 1) << "no new copy; the one of the master's sector gives way";
    EXPECT_EQ(again.sector_flops().at(sector_of(master)), master);
}

}  // namespace
