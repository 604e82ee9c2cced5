// Services around the timing graph: the Fmax print, rebuilding tainted atoms, pin rotations, edge groups and
// the table timing model.

#include "host/device/h/dev_device.h"
#include "host/session/h/host_session.h"
#include "host/timing/h/csu_table_timing_model.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/pti_dem_misc.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_edge_group.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_valid_slot_range.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "host/timing/h/tdc_clock_util.h"
#include "host/timing/h/tdc_incr.h"
#include "tests/host_timing/timing_fixture.h"
#include "tests/support/example_files.h"

#include <gtest/gtest.h>

using namespace TIMING_TEST;

namespace {
// r1 -> lut (input A) -> r2 on one 1000 ps clock, as the current timing netlist; r3 on a clock of its own.
struct SERVICES_FIXTURE {
    // Builds the netlist in dependency order: atoms and connections first, then clocks, then the
    // timing netlist over them. The full update comes last because slack() reads computed results.
    SERVICES_FIXTURE()
    {
        CDB_ATOM_NODE* clk = f.clock("clk", 1000);
        CDB_ATOM_NODE* other = f.clock("clk_other", 4000);
        r1 = f.ff("r1");
        r2 = f.ff("r2");
        CDB_ATOM_NODE* r3 = f.ff("r3");
        lut = f.lut("lut", BUFFER_A);
        input = f.connect(r1, lut, DB_IPORT_DATAA);
        f.connect(lut, r2, DB_IPORT_DATA_IN);
        f.clock_all(clk, {r1, r2});
        // r3 has a clock but no data input, so clk_other is a known clock with no path ending on
        // it.
        f.clock_all(other, {r3});
        tdb = TDB_MANAGER::get()->create_tdb_netlist(&f.atoms, nullptr, f.clocks);
        tdb->get_sta().full_update();
    }
    // The timing netlist, the tainted ids and the pin rotations are reached through globals, so
    // they would leak into the next test if left behind. This body runs before the member f is
    // destroyed, so the atoms still exist while the timing netlist built over them is deleted.
    ~SERVICES_FIXTURE()
    {
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        PTI_DEM_MISC::clear();
    }
    // Reads the setup slack at r2's data input, the end of the only register-to-register path. A
    // change to the netlist shows here only after a timing update.
    int slack() const
    {
        return tdb->get_sta().get_setup_slack(
            tdb->get_tdb_node_from_iterm(r2->get_input_term_by_type(DB_IPORT_DATA_IN))->get_id(), 0, 0);
    }

    // Owns the atoms that the raw pointers below refer to.
    FIXTURE f;
    CDB_ATOM_NODE* r1;
    CDB_ATOM_NODE* r2;
    CDB_ATOM_NODE* lut;
    CDB_ATOM_ITERM* input;
    TDB_NETLIST* tdb;
};
}  // namespace

TEST(TimingServices, FmaxAcrossCornersPerClock)
{
    SERVICES_FIXTURE s;
    const std::string text =
        TDC_INCR::create_tdc_incr(&s.f.atoms, s.tdb, nullptr)->print_fmax_across_loaded_corners("FENRO", false, false);
    // slow: 1000 - 650 = 350 ps; fast: 1000 - 783 = 217 ps. The second clock captures nothing.
    EXPECT_EQ(text, "FENRO: Fmax across loaded corners\n"
                    "  slow corner:  clk 2857.14 MHz  clk_other unconstrained\n"
                    "  fast corner:  clk 4608.29 MHz  clk_other unconstrained\n");
    // The print reports both corners, yet corner 0 has to be the current one afterwards, or later
    // slack queries would silently read another corner.
    EXPECT_EQ(s.tdb->get_current_internal_corner(), 0);
    // Clock indices start at 0 and follow creation order, so clk_other, made second, is 1.
    EXPECT_EQ(tdc_get_clock_util()->find_clock("clk_other"), 1);
    EXPECT_EQ(tdc_get_clock_util()->get_period(1), 4000);
}

// Changes a LUT behind the timing graph's back, then brings the graph up to date for that atom
// alone. Moving from 240 ps to 40 ps saves 200 ps, which lifts the slack from 650 to 850.
TEST(TimingServices, TaintedAtomsAreRebuiltWithTheirNewFunctionAndPinRotation)
{
    SERVICES_FIXTURE s;
    EXPECT_EQ(s.slack(), 650);
    // The LUT now reads its signal on pin F (40 ps instead of 240) and inverts it.
    PTI_DEM_MISC::save_pin_rotation(s.input, DB_IPORT_DATAF);
    EXPECT_EQ(PTI_DEM_MISC::get_rotated_lut_input(s.input, 29), DB_IPORT_DATAF);
    s.lut->set_lutmask(INVERTER_A);
    TDC_ATOM_NETLIST_TAINT_MANAGER& taint = *tdc_get_atom_netlist_taint_manager();
    taint.indicate_that_atom_netlist_is_modified(s.lut->get_id());
    // The rebuild needs the tainted ids, so it runs before the manager is told that the graph
    // matches the atoms again. Slacks change only with the incremental update after that.
    PTI_DELAY_ANNOTATOR(nullptr, true).rebuild_netlist_for_atoms(taint.get_tainted_atom_ids());
    taint.indicate_tdc_reflects_atom_netlist_exactly();
    s.tdb->get_sta().incremental_update();
    EXPECT_EQ(s.slack(), 850);
    // One correct slack could hide stale values elsewhere, so the incremental result is also
    // compared with a full computation.
    EXPECT_TRUE(s.tdb->get_sta().matches_full_computation());
    const TDB_NODE* lut_input = s.tdb->get_tdb_node_from_iterm(s.input);
    // The new mask inverts, so a rising input gives a falling output and the LUT edge must be
    // negative unate.
    EXPECT_EQ(s.tdb->get_edge(lut_input->get_fanout_edge_ids().front())->get_unateness(), TDB_NEG_UNATE);
    // Deleting by atom also drops the rotation that was saved for its input terminal.
    PTI_DEM_MISC::delete_node_pin_rotation(s.lut);
    EXPECT_EQ(PTI_DEM_MISC::get_saved_pin_rotation(s.input), DB_IPORT_NONE);
}

TEST(TimingServices, EdgeGroupsListFaninsByTypeAndFanouts)
{
    SERVICES_FIXTURE s;
    const TDB_NETLIST_CELL& cell = *s.tdb->get_cell_from_atom_id(s.r2->get_id());
    const TDB_NODE* keeper = s.tdb->get_node(cell.keeper_range().front());
    // Walks a group by hand and counts non-null edges, so a null entry would make the count fall
    // short. begin() takes the netlist and end() does not.
    auto count = [&](const auto& group) {
        int n = 0;
        for (auto it = group.begin(s.tdb); it != group.end(); ++it) n += *it != nullptr ? 1 : 0;
        return n;
    };
    // The keeper node of r2 has one clock and one data fanin. A group made without a type covers
    // both, hence 2.
    EXPECT_EQ(count(TDB_FANIN_EDGE_GROUP(keeper, TDB_EDGE_FANIN_TYPE_CLOCK)), 1);
    EXPECT_EQ(count(TDB_FANIN_EDGE_GROUP(keeper, TDB_EDGE_FANIN_TYPE_DATA)), 1);
    EXPECT_EQ(count(TDB_FANIN_EDGE_GROUP(keeper)), 2);
    EXPECT_EQ(count(TDB_FANOUT_EDGE_GROUP(keeper)), 1);
    const TDB_FANIN_EDGE_GROUP clock_edges(keeper, TDB_EDGE_FANIN_TYPE_CLOCK);
    EXPECT_EQ(std::distance(clock_edges.begin(s.tdb), clock_edges.end()), 1);
    // The group is a temporary that is gone before the next line dereferences the iterator, so
    // this relies on the iterator not needing its group.
    auto it = TDB_FANIN_EDGE_GROUP(keeper, TDB_EDGE_FANIN_TYPE_DATA).begin(s.tdb);
    EXPECT_EQ((*it)->get_src_node()->get_iterm(), s.r2->get_input_term_by_type(DB_IPORT_DATA_IN));
}

// The ids expected below equal slot numbers although create() is called without arguments; -1
// would reveal a record that was only default constructed.
struct STORED {
    STORED() = default;
    explicit STORED(int record_id) : id(record_id) {}
    int id = -1;
};

std::vector<int> ids(const TDB_VALID_SLOT_RANGE<STORED>& range)
{
    std::vector<int> found;
    for (const STORED& record : range) found.push_back(record.id);
    return found;
}

// Free slots are stepped over, at the start and inside; a whole free page is skipped.
TEST(TimingServices, ValidSlotRangesSkipFreeRecords)
{
    TDB_PAGED_STORE<STORED> store;
    for (int i = 0; i < 600; ++i) store.create();
    // Frees all of slots 0 to 255 and then everything except the multiples of 100 and slot 599,
    // which leaves 300, 400, 500 and 599.
    for (int i = 0; i < 600; ++i)
        if (i < 256 || (i % 100 != 0 && i != 599)) store.destroy(i);
    EXPECT_EQ(ids(make_valid_slot_range(store, 0, 600)), (std::vector<int>{300, 400, 500, 599}));
    EXPECT_EQ(make_valid_slot_range(store, 0, 600).begin().position(), 300);
    // The upper bound is exclusive: 599 is live but outside the range, and 400 lies just below it.
    EXPECT_EQ(ids(make_valid_slot_range(store, 401, 599)), (std::vector<int>{500}));
    EXPECT_TRUE(make_valid_slot_range(store, 0, 256).empty());
    // With no live slot in the range, begin() stops at the upper bound 256 and does not run on to
    // the live slot 300.
    EXPECT_EQ(make_valid_slot_range(store, 0, 256).begin().position(), 256);

    SERVICES_FIXTURE s;
    // The bound limits slot numbers while get_num_edges() counts live edges. Stepping over free
    // slots has to make the two agree.
    const auto edges = make_valid_slot_range(s.tdb->get_edge_store(), 0, s.tdb->get_edge_bound());
    EXPECT_EQ(std::distance(edges.begin(), edges.end()), s.tdb->get_num_edges());
}

TEST(TimingServices, TableModelGivesTheIntraLabDelayForLogicToLogic)
{
    HOST_SESSION session;
    session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
    CSU_TABLE_TIMING_MODEL model;
    // An unknown device is refused, and the same model object can still be initialized for the
    // loaded device afterwards.
    EXPECT_FALSE(model.initialize(29, 1234, false, false, false));
    ASSERT_TRUE(model.initialize(29, session.get_device()->get_basic_info()->get_device_enum(), false, false, false));
    bool found = false;
    EXPECT_EQ(
        model.get_ic_delay({CDB_ATOM_LCELL_COMB, DB_OPORT_COMB_OUT, CDB_ATOM_FF, DB_IPORT_DATA_IN, 0}, &found).delay_ps,
        90);
    EXPECT_TRUE(found);
    // found is still true from the lookup before, so this also shows that a miss writes false. The
    // delay of 0 alone would not tell a miss from a real zero.
    EXPECT_EQ(model.get_ic_delay({CDB_ATOM_IO_PAD, 0, CDB_ATOM_FF, DB_IPORT_DATA_IN, 0}, &found).delay_ps, 0);
    EXPECT_FALSE(found);
}
