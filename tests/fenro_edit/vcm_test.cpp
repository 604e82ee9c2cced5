/*
 * Checks the connection manager at work: edits made on it are implemented through the layer, which
 * legalises, routes and re-times them, and a checkpoint restore must take them back. Edits made
 * directly on the manager do not raise the pending flag, so the tests call edited() before an
 * implement, which would otherwise return at once. State is compared as text images of netlist,
 * routing and kelo data and as the slack map of the timing engine. Further tests cover free-site
 * search, the sublocation table, tombstones, failure statuses and the markers of the change tree.
 */
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/device/h/dev_constants.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/cdb_register_bypass.h"
#include "host/place/h/place_db.h"
#include "host/place/h/u2b2_port_map.h"
#include "host/timing/h/pti_delay_annotator.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/vcm/h/vcm.h"
#include "host/vcm/h/vcm_util.h"
#include "tests/fenro_edit/vcm_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <tuple>

namespace {

// Refused edits go through the same steps as good ones: whatever status comes back, the restore
// must give the same netlist and routing text as before the edit.
TEST_F(VcmMode, EditImplementRestoreReturnsToTheStart)
{
    ASSERT_TRUE(amu->in_vcm_mode());
    ASSERT_NE(vcm, nullptr);
    // The defaults describe the common case, an edit that succeeds and shows in the netlist. Rows
    // name the last two members only where they differ.
    struct EDIT {
        std::string kind;
        std::function<void()> apply;
        std::uint8_t status = VCM_STATUS_SUCCESS;
        bool changes_netlist = true;
    };
    const std::vector<EDIT> edits{
        {"disconnect", [&] { vcm->disconnect(in("lut_b", DB_IPORT_DATAB), false); }},
        {"connect",
         [&] {
             // A connection starts from its load. Source and inversion are filled in before
             // connect, which applies them together.
             VCM_CONNECTION connection(in("lut_c", DB_IPORT_DATAB));
             connection.set_source(atom("lut_b")->get_output_term_by_type(DB_OPORT_COMB_OUT));
             connection.set_inverted(true);
             vcm->connect(connection);
         }},
        // Onto an occupied register site, and onto a LUT cell: illegal locations.
        {"location", [&] { ASSERT_TRUE(vcm->set_location(atom("reg_c"), atom("sync0")->get_location_index())); },
         VCM_STATUS_ILLEGAL_LOCATION},
        {"location of another kind",
         [&] {
             // set_location returns true even though the site found for lut_c is a LUT cell. It
             // only needs an existing location; whether a register may sit there is decided by the
             // implement.
             ASSERT_TRUE(vcm->set_location(atom("reg_c"), vcm->find_location_at_xy(atom("lut_c"), {3, 2})));
         },
         VCM_STATUS_ILLEGAL_LOCATION},
        // A register whose only LAB input pin at that site carries another signal of the ALM: its data could
        // not be routed, so the ALM is refused before anything is rerouted.
        {"register on another signal's pin",
         [&] {
             // Index 1 is the second free register site of the tile. With z 1 and z 5 taken the
             // free ones begin 2, 4, 7, so this is z 4, in ALM 0 beside lut_a, lut_b and reg_a.
             ASSERT_TRUE(vcm->set_location(atom("sync1"), vcm->find_all_locations_at_xy(atom("sync1"), {2, 2})[1].gid));
         },
         VCM_STATUS_ALM_ILLEGAL},
        {"mask", [&] { vcm->set_lutmask(atom("lut_a"), 0x55); }},
        {"parameter", [&] { vcm->set_atom_parameter(atom("reg_a"), 73, 2); }},
        {"power-up", [&] { vcm->set_powers_up(atom("reg_a"), true); }},
        {"deletion", [&] { vcm->delete_atom(atom("lut_c")); }},
        {"reroute", [&] { vcm->reroute(in("lut_b", DB_IPORT_DATAB), false, false); }, VCM_STATUS_SUCCESS, false},
        {"constant",
         [&] {
             ASSERT_TRUE(vcm->connect_to_constant(CDB_ATOM_LOGICAL_PORT(in("lut_b", DB_IPORT_DATAB)), true));
             // A constant is a property of the input and not a driver, so the input reads as VCC
             // and counts as unconnected.
             EXPECT_TRUE(in("lut_b", DB_IPORT_DATAB)->is_vcc());
             EXPECT_FALSE(in("lut_b", DB_IPORT_DATAB)->is_connected());
         }},
        {"creation",
         [&] {
             CDB_ATOM_NODE* made =
                 vcm->create_atom(CDB_ATOM_FF, DB_OPORT_Q, atom("reg_c"), "made", DEV_PHYS_IMPL_REGISTER);
             ASSERT_NE(made, nullptr);
             EXPECT_EQ(vcm->create_atom(CDB_ATOM_FF, DB_OPORT_Q, nullptr, "made", DEV_PHYS_IMPL_REGISTER), nullptr);
             ASSERT_TRUE(vcm->set_location(made, free_register_site(made)));
         }},
        // A copy fed like lut_b, placed in its tile; its inputs are routed.
        {"duplication",
         [&] {
             CDB_ATOM_NODE* copy = vcm->duplicate_atom(atom("lut_b"), "lut_b_copy", DEV_PHYS_IMPL_COPY);
             ASSERT_NE(copy, nullptr);
             EXPECT_EQ(copy->get_physical_implementation(), DEV_PHYS_IMPL_COPY);
             // The manager's copy takes over the data inputs as well, unlike the layer's
             // duplicate_atom, which leaves a register's data input to the caller.
             EXPECT_EQ(copy->get_input_term_by_type(DB_IPORT_DATAB)->get_source(), out("reg_a", DB_OPORT_Q));
             ASSERT_TRUE(vcm->set_location(copy, vcm->find_location_at_xy(copy, {2, 2})));
         }},
    };
    for (const EDIT& edit : edits) {
        SCOPED_TRACE(edit.kind);
        const std::string start = snapshot();
        const std::string routing_start = routing_image();
        const std::uint64_t id = amu->get_vcm_checkpoint();
        edit.apply();
        edited();
        // Guards against an edit that does nothing, which would make the restore checks below pass
        // by themselves. The reroute row is the exception, as it changes routing only.
        EXPECT_EQ(snapshot() != start, edit.changes_netlist);
        EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, edit.status);
        // A failed implement leaves the flag up. The restore then has to lower it, or taking the
        // checkpoint of the next row would be an internal error.
        EXPECT_EQ(FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes(), edit.status != VCM_STATUS_SUCCESS);
        EXPECT_TRUE(amu->restore_vcm_checkpoint(id).success);
        EXPECT_EQ(snapshot(), start);
        EXPECT_EQ(routing_image(), routing_start);
    }
}

TEST_F(VcmMode, RoutingFollowsAReplacedDriverUntilRestored)
{
    CDB_RE_ROUTING& routing = *session.get_routing();
    CDB_ATOM_ITERM* load = in("lut_b", DB_IPORT_DATAB);
    vcm->reroute(load, false, false);
    edited();
    ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    // Makes the routed state the base of the log. That is why the restore to checkpoint 0 further
    // down returns to this route and not to the unrouted design.
    amu->clear_vcm_checkpoint_data();
    const std::string routed = routing_image();
    const int source = routing.get_valid_source_re(out("reg_a", DB_OPORT_Q));
    ASSERT_NE(source, -1);
    U2B2_PORT_MAP_DB& port_map = *U2B2_PORT_MAP_DB::get_instance();
    const std::vector<U2B2_BLOCK_PORT> ports = port_map.get(out("reg_a", DB_OPORT_Q), U2B2_PORT_MAP_TYPE_ROUTING);
    // With an empty list the later comparisons of the ports would hold even if nothing had moved.
    ASSERT_FALSE(ports.empty());

    // The copy of reg_a takes its load, its block port and the route that reaches it.
    CDB_ATOM_NODE* copy = vcm->duplicate_atom(atom("reg_a"), nullptr, DEV_PHYS_IMPL_COPY);
    CDB_ATOM_OTERM* copy_q = copy->get_output_term_by_type(DB_OPORT_Q);
    // disconnect returns a description of the connection it removed. Changing its source and
    // connecting it again moves the load and keeps its other settings.
    VCM_CONNECTION moved = vcm->disconnect(load, false);
    moved.set_source(copy_q);
    vcm->connect(moved);
    // Netlist edits alone leave the route with the old driver; this call transfers the block ports
    // and the source element to the copy.
    vcm->move_port_map_and_routing(out("reg_a", DB_OPORT_Q), copy_q);
    EXPECT_EQ(routing.get_valid_source_re(out("reg_a", DB_OPORT_Q)), -1);
    EXPECT_EQ(routing.get_valid_source_re(copy_q), source);
    // Climbs from the sink to the element without a parent, which must be the source. This proves
    // that the load hangs on the tree now owned by the copy.
    int top = routing.get_valid_sink_re(load);
    while (routing.get_parent_re(top) != -1) top = routing.get_parent_re(top);
    EXPECT_EQ(top, source);
    EXPECT_EQ(port_map.get(copy_q, U2B2_PORT_MAP_TYPE_ROUTING), ports);
    EXPECT_TRUE(port_map.get(out("reg_a", DB_OPORT_Q), U2B2_PORT_MAP_TYPE_ROUTING).empty());

    EXPECT_TRUE(vcm->restore_checkpoint(0).success);
    EXPECT_EQ(routing_image(), routed);
    EXPECT_EQ(routing.get_valid_source_re(out("reg_a", DB_OPORT_Q)), source);
    EXPECT_EQ(port_map.get(out("reg_a", DB_OPORT_Q), U2B2_PORT_MAP_TYPE_ROUTING), ports);
    // The ports must come from the original map again. An override left behind could hold equal
    // values and so slip past the check above.
    EXPECT_FALSE(port_map.get_override(out("reg_a", DB_OPORT_Q)).has_value());
}

// Moving a placed register disturbs the nets on both sides of it. The test checks that the new
// routes are legal, that incremental timing agrees with a full analysis, and that netlist, routing
// and slacks return on restore.
TEST_F(VcmMode, MovedRegisterLoadsAreRoutedLegallyAndTimedAsAFullRecomputation)
{
    CDB_RE_ROUTING& routing = *session.get_routing();
    TDB_NETLIST& timing = *TDB_MANAGER::get()->get_tdb_netlist();
    CDB_ATOM_NODE* reg = atom("sync1");
    const std::string start = snapshot();
    const std::string routing_start = routing_image();
    const TDC_INCR_WNS_MAP wns_start = timing.get_sta().get_wns_map();
    const std::uint64_t id = amu->get_vcm_checkpoint();

    // Two tiles over: its load and its data input take new routes.
    const int site = vcm->find_location_at_xy(reg, {3, 2});
    ASSERT_NE(site, -1);
    ASSERT_TRUE(vcm->set_location(reg, site));
    edited();
    const VCM_RESULT result = amu->implement_vcm_changes(nullptr);
    ASSERT_EQ(result.status, VCM_STATUS_SUCCESS);

    // Each load's route is a tree from the register's source, and no routing node serves two drivers.
    const int source = routing.get_valid_source_re(out("sync1", DB_OPORT_Q));
    ASSERT_NE(source, -1);
    // Collects the loads of sync1.Q and, below, its own data input. The latter belongs to another
    // driver's net, which is why the loop compares each root with the source of the load at hand.
    std::vector<const CDB_ATOM_ITERM*> routed(out("sync1", DB_OPORT_Q)->fanout().begin(),
                                              out("sync1", DB_OPORT_Q)->fanout().end());
    routed.push_back(in("sync1", DB_IPORT_DATA_IN));
    for (const CDB_ATOM_ITERM* load : routed) {
        int top = routing.get_valid_sink_re(load);
        // The climb below needs a valid element to start from; -1 means that the load has no
        // route.
        ASSERT_NE(top, -1) << load->get_my_node()->get_string_hpath();
        while (routing.get_parent_re(top) != -1) top = routing.get_parent_re(top);
        EXPECT_EQ(top, routing.get_valid_source_re(load->get_source()));
    }
    expect_no_node_shared_between_drivers();

    // The incremental update gives what annotating and analysing everything from scratch gives.
    std::string difference;
    EXPECT_TRUE(timing.get_sta().matches_full_computation(&difference)) << difference;
    const TDC_INCR_WNS_MAP incremental = timing.get_sta().get_wns_map();
    // Slacks must really have moved, or agreement with the full analysis would say nothing about
    // the incremental update.
    EXPECT_NE(incremental, wns_start);
    // Delays are annotated anew before the full update, because the update works on the delays
    // found on the graph. In the other order it would analyse the old ones.
    tdc_delay_module_annotate_delays_on_tdb_netlist(&timing);
    timing.get_sta().full_update();
    EXPECT_EQ(timing.get_sta().get_wns_map(), incremental);

    EXPECT_TRUE(amu->restore_vcm_checkpoint(id).success);
    EXPECT_EQ(snapshot(), start);
    EXPECT_EQ(routing_image(), routing_start);
    EXPECT_EQ(timing.get_sta().get_wns_map(), wns_start);
}

// The timing graph follows the edited netlist: a bypassed register is a wire, a copy that takes over its load
// is a register stage of its own, and a restore brings the graph of before back.
TEST_F(VcmMode, StructuralEditsReachTheTimingGraphUntilRestored)
{
    TDB_NETLIST& timing = *TDB_MANAGER::get()->get_tdb_netlist();
    // Counts the register stages that the timing graph holds for an atom. An atom without a timing
    // cell gives 0, the same as a bypassed register.
    const auto keepers = [&](const CDB_ATOM_NODE* reg) {
        const TDB_NETLIST_CELL* cell = timing.get_cell_from_atom_id(reg->get_id());
        return cell != nullptr ? cell->keeper_range().size() : std::size_t{0};
    };
    const TDC_INCR_WNS_MAP wns_start = timing.get_sta().get_wns_map();
    const std::uint64_t id = amu->get_vcm_checkpoint();
    ASSERT_EQ(keepers(atom("sync1")), 1u);

    CDB_ATOM_NODE* copy = vcm->duplicate_atom(atom("sync1"), "sync1_copy", DEV_PHYS_IMPL_REGISTER);
    ASSERT_NE(copy, nullptr);
    // Set after the copy was made, so the copy comes from sync1 while it is still a register and
    // remains a stage of its own.
    vcm->set_atom_parameter(atom("sync1"), CDB_REGISTER_BYPASS_PARAM, 1);
    ASSERT_TRUE(vcm->set_location(copy, vcm->find_location_at_xy(copy, {5, 5})));
    // DATAC of lut_b was driven by sync1.Q. Connecting it to the copy replaces that driver without
    // a separate disconnect.
    VCM_CONNECTION connection(in("lut_b", DB_IPORT_DATAC));
    connection.set_source(copy->get_output_term_by_type(DB_OPORT_Q));
    vcm->connect(connection);
    edited();
    ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);

    EXPECT_EQ(keepers(atom("sync1")), 0u);
    EXPECT_EQ(keepers(copy), 1u);
    const TDB_EDGE* load = timing.get_ic_edge_to_iterm(in("lut_b", DB_IPORT_DATAC));
    ASSERT_NE(load, nullptr);
    // The graph must show the new driver as well: the interconnect edge into the load now begins
    // at the copy's output node.
    EXPECT_EQ(load->get_src_node(), timing.get_tdb_node_from_oterm(copy->get_output_term_by_type(DB_OPORT_Q)));
    std::string difference;
    EXPECT_TRUE(timing.get_sta().matches_full_computation(&difference)) << difference;

    // The restore takes the copy out of the netlist, so its id is read while the atom still
    // exists.
    const std::uint32_t copy_id = copy->get_id();
    EXPECT_TRUE(amu->restore_vcm_checkpoint(id).success);
    EXPECT_EQ(keepers(atom("sync1")), 1u);
    EXPECT_EQ(timing.get_cell_from_atom_id(copy_id), nullptr);
    EXPECT_EQ(timing.get_ic_edge_to_iterm(in("lut_b", DB_IPORT_DATAC))->get_src_node(),
              timing.get_tdb_node_from_oterm(out("sync1", DB_OPORT_Q)));
    EXPECT_EQ(timing.get_sta().get_wns_map(), wns_start);
}

TEST_F(VcmMode, KeloAndRowClockChangesAreTakenBackByARestore)
{
    LCHIP_KELO_MANAGER& kelo = *vcm->get_kelo_legality().get_kelo_manager();
    // Puts the three clock inputs on one known row clock before the image and the checkpoint are
    // taken, so this setup is not part of what the restore undoes.
    for (const char* name : {"reg_a", "reg_b", "reg_c"}) kelo.set_routed_rowclock(in(name, DB_IPORT_CLK), ROWCLOCK_A);
    const std::string start = kelo_image();
    const std::uint64_t id = amu->get_vcm_checkpoint();

    // Asking for reg_b moves its companions on the row clock too. The result lists the requested
    // input first, then the others that went along.
    const std::vector<CDB_ATOM_ITERM*> moved = vcm->move_iterm_to_rowclock(in("reg_b", DB_IPORT_CLK), ROWCLOCK_B);
    EXPECT_EQ(moved, (std::vector<CDB_ATOM_ITERM*>{in("reg_b", DB_IPORT_CLK), in("reg_a", DB_IPORT_CLK),
                                                   in("reg_c", DB_IPORT_CLK)}));
    vcm->assign_rowclock_to_delay(ROWCLOCK_B, 3);
    kelo.place(ROWCLOCK_A, out("clk", DB_OPORT_COMB_OUT), true, true);
    EXPECT_EQ(kelo.get_routed_rowclock(in("reg_c", DB_IPORT_CLK)), ROWCLOCK_B);
    EXPECT_EQ(kelo.get_delay_from_rowclk_gid(static_cast<std::uint32_t>(ROWCLOCK_B)), 3);
    EXPECT_NE(kelo_image(), start);
    // These changes are logged like netlist edits, so the id grows although nothing was
    // implemented.
    EXPECT_GT(vcm->get_checkpoint_id(), id);

    // The moved clock inputs are re-timed at once, the row clock's new delay too, and the restore takes both back.
    TDB_NETLIST& timing = *TDB_MANAGER::get()->get_tdb_netlist();
    // Reads the first of the four delays on the first clock edge of the register's first keeper.
    // The atom must have a timing cell with at least one keeper.
    const auto clock_edge_ps = [&](const char* name) {
        const TDB_NODE* keeper =
            timing.get_node(timing.get_cell_from_atom_id(atom(name)->get_id())->keeper_range().front());
        return keeper->get_clock_edges().front()->get_4_delays(0)[0];
    };
    for (const char* name : {"reg_a", "reg_b", "reg_c"}) {
        EXPECT_EQ(timing.get_clock_rowclock_delay(*in(name, DB_IPORT_CLK)), 3) << name;
        // Delay index 3 stands for 350, the fourth entry of the table 0, 100, 225, 350, 475 used
        // after the restore.
        EXPECT_EQ(clock_edge_ps(name), 350) << name;
    }

    EXPECT_TRUE(amu->restore_vcm_checkpoint(id).success);
    EXPECT_EQ(kelo_image(), start);
    for (const char* name : {"reg_a", "reg_b", "reg_c"}) {
        // The index comes from the kelo manager and the delay from the timing graph, so the two
        // are checked against each other. Index 1, for instance, would require 100 on the clock
        // edge.
        const int index = kelo.get_routed_rowclock_delay(in(name, DB_IPORT_CLK));
        EXPECT_EQ(timing.get_clock_rowclock_delay(*in(name, DB_IPORT_CLK)), index) << name;
        EXPECT_EQ(clock_edge_ps(name), (std::array<int, 5>{0, 100, 225, 350, 475}[index])) << name;
    }
}

TEST_F(VcmMode, FreeSitesFitTheAtomKind)
{
    // Tile (2, 2) holds lut_a (z 0), reg_a (z 1), lut_b (z 3) and reg_b (z 5).
    const auto zs = [&](const CDB_ATOM_NODE* node) {
        std::vector<int> found;
        for (const VCM_FOUND_GID& site : vcm->find_all_locations_at_xy(node, {2, 2})) found.push_back(site.preference);
        return found;
    };
    const std::vector<int> registers = zs(atom("reg_c"));
    ASSERT_GE(registers.size(), 3u);
    // An ALM takes six z values, with LUT cells at offsets 0 and 3 and registers at 1, 2, 4 and 5.
    // Offsets 1 and 5 of ALM 0 are occupied, which leaves 2 and 4, then 6 + 1 = 7 in ALM 1.
    EXPECT_EQ(std::vector<int>(registers.begin(), registers.begin() + 3), (std::vector<int>{2, 4, 7}));
    EXPECT_TRUE(std::is_sorted(registers.begin(), registers.end()));
    const std::vector<int> luts = zs(atom("lut_c"));
    ASSERT_GE(luts.size(), 2u);
    // Both LUT cells of ALM 0 are occupied, so the first free ones are 6 + 0 and 6 + 3.
    EXPECT_EQ(std::vector<int>(luts.begin(), luts.begin() + 2), (std::vector<int>{6, 9}));
    EXPECT_EQ(vcm->find_location_at_xy(atom("reg_c"), {2, 2}),
              vcm->find_all_locations_at_xy(atom("reg_c"), {2, 2})[0].gid);
    // A kelo-register copy only takes the LAB's kelo sites; an I/O pad no LAB site at all.
    CDB_ATOM_NODE* kelo = vcm->duplicate_atom(atom("reg_c"), nullptr, DEV_PHYS_IMPL_KELO_REGISTER);
    for (const VCM_FOUND_GID& site : vcm->find_all_locations_at_xy(kelo, {2, 2}))
        EXPECT_TRUE(vcm->get_lab_sublocation_info().at(site.preference).is_kelo);
    // The loop above would also pass for an empty list, so the presence of kelo sites is checked
    // on its own.
    EXPECT_FALSE(vcm->find_all_locations_at_xy(kelo, {2, 2}).empty());
    EXPECT_EQ(vcm->find_location_at_xy(atom("din"), {2, 2}), -1);
    // A coordinate outside the device gives -1, the same answer as a tile without a fitting site.
    EXPECT_EQ(vcm->find_location_at_xy(atom("reg_c"), {-4, 2}), -1);
}

TEST_F(VcmMode, SublocationTableDescribesTheLabTile)
{
    const std::map<int, LAB::LAB_SUBLOCATION_INFO>& table = vcm->get_lab_sublocation_info();
    int luts = 0;
    for (const auto& [z, info] : table) luts += info.type == LAB::LAB_LOCATION_LUT;
    // An ALM has two LUT cells, so the number of ALMs is derived from the table and not fixed in
    // the test.
    const int alms = luts / 2;
    ASSERT_GT(alms, 0);
    // Six sites per ALM, then kelo sites of three types for each half and ALM.
    EXPECT_EQ(table.size(), static_cast<std::size_t>(12 * alms));
    // After the type, an entry holds the half, the z in the tile, the ALM and the z within the
    // ALM. For z 9 these are 1, 9, 1 and 9 - 6 = 3. Kelo sites have -1 as the last z.
    struct ROW {
        int z;
        LAB::LAB_SUBLOCATION_INFO info;
    };
    // Kelo sites follow the 6 * alms ordinary ones in blocks of alms, ordered by type and then
    // half. The second kelo row is block 1, ALM 1: 6 * alms + alms + 1 = 7 * alms + 1. The last
    // row is block 5 with the last ALM, 12 * alms - 1, the end of the table.
    for (const ROW& row : std::vector<ROW>{
             {0, {LAB::LAB_LOCATION_LUT, 0, 0, 0, 0, false}},
             {4, {LAB::LAB_LOCATION_FF, 1, 4, 0, 4, false}},
             {6 * 1 + 3, {LAB::LAB_LOCATION_LUT, 1, 9, 1, 3, false}},
             {6 * alms, {LAB::LAB_LOCATION_KELO_SCLR, 0, 6 * alms, 0, -1, true}},
             {6 * alms + alms + 1, {LAB::LAB_LOCATION_KELO_SCLR, 1, 7 * alms + 1, 1, -1, true}},
             {6 * alms + 5 * alms + alms - 1, {LAB::LAB_LOCATION_KELO_CARRY, 1, 12 * alms - 1, alms - 1, -1, true}},
         }) {
        SCOPED_TRACE(row.z);
        ASSERT_TRUE(table.contains(row.z));
        EXPECT_EQ(table.at(row.z), row.info);
    }
}

TEST_F(VcmMode, LayerIndexesTheSublocationRunsAndCopiesTheSkewLegality)
{
    // tiny29 is a kelo family.
    ASSERT_NE(amu->get_clock_skew_legality(), nullptr);
    EXPECT_TRUE(amu->get_clock_skew_legality()->is_legal_rowclock_delay(4));
    const std::vector<LAB::LAB_SUBLOCATION_INFO>& sorted = amu->get_lab_sublocations();
    // Equal sizes show that sorting the manager's table into the layer's vector neither dropped
    // nor doubled an entry.
    EXPECT_EQ(sorted.size(), vcm->get_lab_sublocation_info().size());
    const auto element_zs = [](std::span<const LAB::LAB_SUBLOCATION_INFO> run) {
        std::vector<int> zs;
        for (const LAB::LAB_SUBLOCATION_INFO& info : run) zs.push_back(info.element_z);
        return zs;
    };
    // The arguments are type, half and ALM. ALM 1 begins at z 6, so the registers of its half 0
    // are 7 and 8, and the LUT cell of its half 1 is 9.
    EXPECT_EQ(element_zs(amu->get_lab_sublocation_run(LAB::LAB_LOCATION_FF, 0, 1)), (std::vector<int>{7, 8}));
    EXPECT_EQ(element_zs(amu->get_lab_sublocation_run(LAB::LAB_LOCATION_LUT, 1, 1)), (std::vector<int>{9}));
    EXPECT_TRUE(amu->get_lab_sublocation_run(LAB::LAB_LOCATION_LUT, 1, 999).empty());
    // The half-0 run of a (type, group) is followed directly by its half-1 run.
    const auto half0 = amu->get_lab_sublocation_run(LAB::LAB_LOCATION_FF, 0, 1);
    const auto half1 = amu->get_lab_sublocation_run(LAB::LAB_LOCATION_FF, 1, 1);
    // Compares addresses and not contents: both runs are views into one vector, so a caller can
    // treat the two halves as a single range.
    EXPECT_EQ(half0.data() + half0.size(), half1.data());
    // z comes before half in the key, yet the halves stay apart because the z values of half 0 are
    // lower: registers 7 and 8 come before 10 and 11.
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return std::tie(a.group, a.type, a.element_z, a.half) < std::tie(b.group, b.type, b.element_z, b.half);
    }));
}

TEST_F(VcmMode, CurrentDelaysAreThoseOfTheRoutedConnection)
{
    CDB_ATOM_ITERM* load = in("lut_b", DB_IPORT_DATAB);
    VCM_DELAY_TABLE routed;
    // Checked only if the load starts without a route. The query must then add no entry, so a
    // missing entry tells the caller that there is no delay to use.
    if (session.get_routing()->get_valid_sink_re(load) == -1) {
        vcm->get_current_delays_for_connection(load, routed, nullptr);
        EXPECT_EQ(routed.find(load), routed.end());  // unrouted: untouched
    }
    vcm->reroute(load, false, false);
    edited();
    ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    vcm->get_current_delays_for_connection(load, routed, nullptr);
    const std::array<int, 4> delays = TDB_MANAGER::get()->get_tdb_netlist()->get_ic_edge_to_iterm(load)->get_4_delays();
    ASSERT_NE(routed.find(load), routed.end());
    ASSERT_EQ(routed[load].size(), 1u);
    // The four delays of the timing edge are reduced to one pair, the smallest and the largest of
    // them.
    EXPECT_EQ(routed[load][0].minDB, *std::min_element(delays.begin(), delays.end()));
    EXPECT_EQ(routed[load][0].maxDB, *std::max_element(delays.begin(), delays.end()));
    EXPECT_GT(routed[load][0].maxDB, 0);
}

TEST_F(VcmMode, DeletedAtomStaysATombstoneUntilTheLogIsCleared)
{
    CDB_ATOM_NODE* lut_c = atom("lut_c");
    const int site = lut_c->get_location_index();
    PLACE_DB& place = *PLACE_DB::get();
    // Shows that the site is held by lut_c at first, so that finding it empty later is the effect
    // of the deletion.
    ASSERT_EQ(place.get_atom(site), lut_c);
    const std::uint64_t id = amu->get_vcm_checkpoint();
    vcm->delete_atom(lut_c);
    EXPECT_TRUE(vcm->is_tombstone(lut_c));
    EXPECT_FALSE(in("lut_c", DB_IPORT_DATAA)->is_connected());
    // The site is free for an atom that takes it over, also once the database is rebuilt from the netlist.
    place.update(true);
    EXPECT_EQ(place.get_atom(site), nullptr);
    amu->restore_vcm_checkpoint(id);
    EXPECT_FALSE(vcm->is_tombstone(lut_c));
    EXPECT_TRUE(in("lut_c", DB_IPORT_DATAA)->is_connected());
    // The placement database follows the restore by itself: the site is occupied again without
    // another update call.
    EXPECT_EQ(place.get_atom(site), lut_c);
    vcm->delete_atom(lut_c);
    // Clearing the log makes the deletion final. The tombstone is removed from the netlist and the
    // id starts at 0 again, so lut_c must not be used after this line.
    amu->clear_vcm_checkpoint_data();
    EXPECT_EQ(session.get_atom_netlist()->find_atom("lut_c"), nullptr);
    EXPECT_EQ(vcm->get_checkpoint_id(), 0u);
}

TEST_F(VcmMode, FailuresLeaveTheDesignAsBefore)
{
    const std::string start = snapshot();
    const std::uint64_t id = amu->get_vcm_checkpoint();
    // A restore above the current id fails and changes nothing.
    EXPECT_FALSE(amu->restore_vcm_checkpoint(id + 5).success);
    EXPECT_EQ(snapshot(), start);
    // A location that names no placement location is refused.
    EXPECT_FALSE(vcm->set_location(atom("reg_c"), 999999));
    // A refused location leaves no entry in the log, so the checkpoint id stays the same.
    EXPECT_EQ(vcm->get_checkpoint_id(), id);
    // An unroutable connection: the status comes back, the edit stays pending until restored.
    vcm->disconnect(in("lut_b", DB_IPORT_DATAB), false);
    edited();
    // Forces the result of the next implement, so the failure path is tested without having to
    // build an unroutable design.
    vcm->inject_next_status(VCM_STATUS_NO_ROUTE);
    EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_NO_ROUTE);
    EXPECT_TRUE(FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes());
    // A checkpoint must describe an implemented state. While an edit is waiting, the layer refuses
    // to take one.
    TEST_SUPPORT::expect_internal_error([&] { amu->get_vcm_checkpoint(); }, "!m_tdb_api->has_vcm_pending_changes()",
                                        "FENRO");
    amu->restore_vcm_checkpoint(id);
    EXPECT_FALSE(FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes());
    EXPECT_EQ(snapshot(), start);
    // An atom moved off the placement: incomplete placement.
    vcm->connect(VCM_CONNECTION(in("lut_b", DB_IPORT_DATAB)));
    const int placed_at = atom("lut_b")->get_location_index();
    atom("lut_b")->set_location(CDB_ATOM_UNPLACED);
    edited();
    EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_INCOMPLETE_PLACEMENT);
    // The location was changed on the atom itself, past the manager, so the log knows nothing of
    // it. It is put back by hand before the restore.
    atom("lut_b")->set_location(placed_at);
    amu->restore_vcm_checkpoint(id);
    EXPECT_EQ(snapshot(), start);
}

// A clock buffer drives its global network wherever it sits: a placed copy of a register whose clock buffer has
// no placement is complete.
TEST_F(VcmMode, CopyClockedByAnUnplacedClockBufferIsComplete)
{
    // Set on the atom directly and not put back, as the fixture discards the design after the
    // test.
    atom("clk")->set_location(CDB_ATOM_UNPLACED);
    CDB_ATOM_NODE* copy = vcm->duplicate_atom(atom("sync0"), nullptr, DEV_PHYS_IMPL_COPY);
    const int site = vcm->find_location_at_xy(copy, {5, 5});
    ASSERT_NE(site, -1);
    ASSERT_TRUE(vcm->set_location(copy, site));
    edited();
    // Success here contrasts with the unplaced lut_b of the test before, which gives an incomplete
    // placement. The difference is that clk is a clock buffer.
    EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
}

TEST_F(VcmMode, NothingPendingIsSuccessWithoutTheManager)
{
    EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    // The layer returns early when the flag is down. The count proves that the manager was not
    // called, which the status alone would not show.
    EXPECT_EQ(vcm->implement_count(), 0);
}

TEST_F(VcmMode, ChangeTreeMarkersCarryCheckpoints)
{
    FENRO_CTREE& tree = *amu->ctree();
    const std::string start = snapshot();
    vcm->set_lutmask(atom("lut_a"), 0x77);
    FENRO_CTREE_MARKER* marker = tree.get_marker();
    // The edits live in the manager's log and not in the tree, so the marker has no node. It
    // carries the checkpoint id instead, here 1 after one logged edit.
    EXPECT_EQ(marker->m_node, nullptr);
    EXPECT_EQ(marker->m_id, 1u);
    vcm->set_lutmask(atom("lut_b"), 0x99);
    edited();
    amu->implement_vcm_changes(nullptr);
    // Undoes only what came after the marker: lut_b gets its old mask back, while lut_a keeps
    // 0x77, which was set before it.
    tree.goto_marker(marker);
    EXPECT_EQ(atom("lut_b")->get_lutmask(), 0x6666666666666666u);
    EXPECT_EQ(atom("lut_a")->get_lutmask(), 0x77u);
    tree.free_marker(marker);
    // Freeing the last marker also clears the log, since no one is left who could go back.
    EXPECT_EQ(vcm->get_checkpoint_id(), 0u);
    EXPECT_TRUE(tree.is_empty());

    FENRO_CTREE_MARKER* first = tree.get_marker();
    tree.get_marker();
    // Markers must be freed in reverse order. The second one is still held here, so releasing the
    // first breaks that rule.
    TEST_SUPPORT::expect_internal_error([&] { tree.free_marker(first); }, "m_marker_list.empty()", "FENRO");
}

TEST_F(VcmMode, HighEffortSettingsGoToTheManager)
{
    EXPECT_EQ(vcm->get_client(), "fenro");
    // Asserted first because the next check reads front(), which is undefined for an empty list.
    ASSERT_EQ(vcm->get_router_options().size(), 18u);
    EXPECT_EQ(vcm->get_router_options().front(),
              (std::pair<std::string, std::string>{"tarvon_enable_virtual_nodes", "on"}));
    EXPECT_NE(amu->get_mindelay_router(), nullptr);
}

TEST_F(VcmMode, SharedTopLevelPortLoadsHangUnderTheSameRoutingElement)
{
    // reg_a.Q reaches lut_b.DATAB and lut_c.DATAA through one port wire, pr|wire_in.DATAA through another.
    CDB_RE_ROUTING routing(session.get_atom_netlist());
    // Builds a separate routing by hand: the source feeds trunk 100, which splits into port 200
    // with two sinks and port 300 with one.
    const int source = routing.insert_source(atom("reg_a")->get_output_term_by_type(DB_OPORT_Q));
    const int trunk = routing.append_child(source, 100);
    const int shared_port = routing.append_child(trunk, 200);
    routing.insert_sink(shared_port, in("lut_b", DB_IPORT_DATAB));
    routing.insert_sink(shared_port, in("lut_c", DB_IPORT_DATAA));
    routing.insert_sink(routing.append_child(trunk, 300), in("pr|wire_in", DB_IPORT_DATAA));

    // The answer lists the other loads on the same port element, without the load that was asked
    // about.
    EXPECT_EQ(VCM_UTIL::get_shared_tlp_iterms(in("lut_b", DB_IPORT_DATAB), routing, nullptr),
              std::vector<CDB_ATOM_ITERM*>{in("lut_c", DB_IPORT_DATAA)});
    EXPECT_TRUE(VCM_UTIL::get_shared_tlp_iterms(in("pr|wire_in", DB_IPORT_DATAA), routing, nullptr).empty());
    // This load has no sink in the routing built here; the query gives an empty list and no error.
    EXPECT_TRUE(VCM_UTIL::get_shared_tlp_iterms(in("reg_b", DB_IPORT_DATA_IN), routing, nullptr).empty());
}

TEST_F(VcmMode, ReconnectedLoadIsRoutedLegallyAndRestoreTakesTheRouteBack)
{
    CDB_RE_ROUTING& routing = *session.get_routing();
    CDB_ATOM_ITERM* load = in("lut_b", DB_IPORT_DATAB);
    const std::string routing_start = routing_image();
    const std::uint64_t id = amu->get_vcm_checkpoint();
    // Reconnecting with the returned description leaves the load on its old driver. The implement
    // still has to provide a route for it.
    vcm->connect(vcm->disconnect(load, false));
    edited();
    const VCM_RESULT result = amu->implement_vcm_changes(nullptr);
    ASSERT_EQ(result.status, VCM_STATUS_SUCCESS);
    EXPECT_TRUE(result.ir_result.has_value());
    // The load's route is a connected tree from its driver, and no routing node serves two drivers.
    const int sink = routing.get_valid_sink_re(load);
    // Without this check a missing route would send the climb below off from -1.
    ASSERT_NE(sink, -1);
    int top = sink;
    while (routing.get_parent_re(top) != -1) top = routing.get_parent_re(top);
    EXPECT_EQ(top, routing.get_valid_source_re(load->get_source()));
    expect_no_node_shared_between_drivers();
    EXPECT_TRUE(amu->restore_vcm_checkpoint(id).success);
    // The load returns to the routing it had at the checkpoint, whether or not it was routed then.
    EXPECT_EQ(routing_image(), routing_start);
}

}  // namespace
