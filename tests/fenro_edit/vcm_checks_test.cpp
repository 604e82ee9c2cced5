// The connection manager's legality checks at implement, and its queries.

#include "fitter/fenro/h/fenro_design.h"
#include "host/device/h/dev_constants.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/incremental_updatability.h"
#include "host/place/h/place_db.h"
#include "host/timing/h/tdb_manager.h"
#include "host/vcm/h/vcm_util.h"
#include "tests/fenro_edit/vcm_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Adds helpers to the connection-manager fixture for choosing a site by its z, making a kelo
// register copy and rewiring a load. They work on vcm directly and leave the implement to the
// test, so a test can stack several edits and then have them judged in one go.
class VcmChecks : public VcmMode {
protected:
    // The free site of tile `xy` at z for the atom.
    int site_at(const CDB_ATOM_NODE* node, std::pair<int, int> xy, int z)
    {
        // The z is matched against the preference value the search reports with each site. When
        // none matches, ADD_FAILURE marks the test failed without stopping it, and the caller
        // carries on with -1.
        for (const VCM_FOUND_GID& site : vcm->find_all_locations_at_xy(node, xy))
            if (site.preference == z) return site.gid;
        ADD_FAILURE() << "no free site at z " << z;
        return -1;
    }
    // A kelo-register copy of reg_c without data input, moved onto the first LAB kelo site of tile (2, 2);
    // `before_move` sees the site first.
    CDB_ATOM_NODE* kelo_copy(const std::function<void(int gid)>& before_move = {})
    {
        // Just the data input is cut; the clock connection taken over from reg_c stays, because
        // the kelo cases turn on which clock reaches the site.
        CDB_ATOM_NODE* copy = vcm->duplicate_atom(atom("reg_c"), nullptr, DEV_PHYS_IMPL_KELO_REGISTER);
        vcm->disconnect(copy->get_input_term_by_type(DB_IPORT_DATA_IN), false);
        const int gid = vcm->find_location_at_xy(copy, {2, 2});
        // Runs while the site is chosen but the copy is not yet on it, so a case can occupy the
        // site in the kelo manager or inject a conflict there first.
        if (before_move) before_move(gid);
        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void and
        // this one returns the copy.
        EXPECT_TRUE(vcm->set_location(copy, gid));
        return copy;
    }
    void reconnect(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* driver, bool inverted)
    {
        VCM_CONNECTION connection(iterm);
        connection.set_source(driver);
        connection.set_inverted(inverted);
        vcm->connect(connection);
    }
    LCHIP_KELO_MANAGER& kelo() { return *vcm->get_kelo_legality().get_kelo_manager(); }
};

// Runs a table of edits against one design: each case takes a checkpoint, edits, implements,
// compares the status and restores. The cases share the design, so whatever a restore left behind
// would show up in its own comparison and could also change the answer of the cases after it.
TEST_F(VcmChecks, ImplementAnswersTheFailedCheckAndRestoreUndoesTheEdits)
{
    struct CASE {
        std::string kind;
        std::function<void()> edit;
        std::uint8_t status;
    };
    // Captured by reference and assigned below the table. The edits run later, in the loop, and by
    // then see the real clock output; a capture by value would freeze the null.
    CDB_ATOM_OTERM* clk = nullptr;
    const std::vector<CASE> cases{
        {"unsupported kind",
         [&] {
             // The site is searched for lut_c and then given to din, so the location suits a LUT
             // and the kind of atom is what is wrong.
             vcm->set_location(atom("din"), vcm->find_location_at_xy(atom("lut_c"), {2, 2}));
         },
         VCM_STATUS_UNSUPPORTED_NODE},
        {"outside every LAB", [&] { vcm->set_location(atom("reg_c"), atom("din")->get_location_index()); },
         VCM_STATUS_NON_LAB_LOCATION},
        // lut_a feeds reg_a; in the second half of the ALM reg_a would be fed by the other half's LUT.
        {"register fed by the other half",
         [&] {
             vcm->set_location(atom("reg_a"), site_at(atom("reg_a"), {2, 2}, 4));
         },
         VCM_STATUS_ALM_ILLEGAL},
        // The half's second register leaves the ALM on lut_a's LAB output, which lut_c's input needs.
        {"register on the LAB output its half's LUT uses",
         [&] {
             vcm->set_location(atom("sync0"), site_at(atom("sync0"), {2, 2}, 2));
         },
         VCM_STATUS_ALM_ILLEGAL},
        // reg_a on clk, reg_b on inverted clk, and reg_c (in the LAB's second ALM) brings din as a third clock.
        {"third clock in a LAB",
         [&] {
             reconnect(in("reg_b", DB_IPORT_CLK), clk, true);
             reconnect(in("reg_c", DB_IPORT_CLK), out("din", DB_OPORT_COMB_OUT), false);
             vcm->set_location(atom("reg_c"), site_at(atom("reg_c"), {2, 2}, 7));
         },
         VCM_STATUS_LAB_ILLEGAL},
        {"kelo register", [&] { kelo_copy(); }, VCM_STATUS_SUCCESS},
        {"kelo register off the clock network",
         [&] { vcm->disconnect(kelo_copy()->get_input_term_by_type(DB_IPORT_CLK), false); },
         VCM_STATUS_NON_GLOBAL_KELO_CLOCK},
        {"kelo clock overuse", [&] { kelo_copy([&](int gid) { kelo().place(gid, clk, false, true); }); },
         VCM_STATUS_KELO_CLOCK_OVERUSE},
        {"kelo clock conflict",
         [&] { kelo_copy([&](int gid) { kelo().place(gid, out("din", DB_OPORT_COMB_OUT), false, true); }); },
         VCM_STATUS_CLOCK_ILLEGAL},
        // Injected conflicts stay: the last kelo case.
        {"kelo site refused",
         [&] { kelo_copy([&](int gid) { kelo().inject_conflict(gid, LCHIP_KELO_CONFLICT_LOCATION); }); },
         VCM_STATUS_KELO_PLACEMENT_FAILED},
        {"load of a deleted atom",
         [&] {
             // The order matters: the lookup of lut_c's output comes after the delete, so the new
             // connection names a driver that is already marked for removal.
             vcm->delete_atom(atom("lut_c"));
             reconnect(in("reg_c", DB_IPORT_DATA_IN), out("lut_c", DB_OPORT_COMB_OUT), false);
         },
         VCM_STATUS_ILLEGAL_OPERATION},
    };
    clk = out("clk", DB_OPORT_COMB_OUT);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.kind);
        // All reference images are taken before the checkpoint and the edit, so that they describe
        // the state the restore has to give back.
        const std::string start = snapshot();
        const std::string routing_start = routing_image();
        const std::string kelo_start = kelo_image();
        const std::vector<LCHIP_KELO_PLACEMENT> placements = kelo().get_placements();
        const std::uint64_t id = amu->get_vcm_checkpoint();
        c.edit();
        edited();
        // Counted after the edit because some cases place a clock in the kelo manager themselves.
        // With n placements here, a refused implement must leave n, and the plain kelo register
        // case, the one that succeeds, must leave n + 1.
        const std::size_t placed = kelo().get_placements().size();
        EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, c.status);
        // A failed implement commits nothing; a kelo register that passes is placed in the kelo manager.
        EXPECT_EQ(kelo().get_placements().size(), placed + (c.status == VCM_STATUS_SUCCESS ? 1 : 0));
        EXPECT_TRUE(amu->restore_vcm_checkpoint(id).success);
        EXPECT_EQ(snapshot(), start);
        EXPECT_EQ(routing_image(), routing_start);
        EXPECT_EQ(kelo_image(), kelo_start);
        // Covers placements a case made directly in the kelo manager as well as the one added by a
        // successful implement.
        EXPECT_EQ(kelo().get_placements(), placements);
    }
}

TEST_F(VcmChecks, DisconnectedLoadLosesItsRoutingUntilRestored)
{
    CDB_RE_ROUTING& routing = *session.get_routing();
    CDB_ATOM_ITERM* load = in("lut_b", DB_IPORT_DATAB);
    // The load is routed first, so that the missing sink after the disconnect is a real loss and
    // not just the state it started in.
    vcm->reroute(load, false, false);
    edited();
    ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    ASSERT_NE(routing.get_valid_sink_re(load), -1);
    // Image and checkpoint both follow the first implement, so the restore below leads back to the
    // routed load and not to the start of the test.
    const std::string routed = routing_image();
    const std::uint64_t id = amu->get_vcm_checkpoint();

    vcm->disconnect(load, false);
    edited();
    ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    EXPECT_EQ(routing.get_valid_sink_re(load), -1);
    // Cutting the load must not leave routing nodes claimed by two drivers.
    expect_no_node_shared_between_drivers();
    amu->restore_vcm_checkpoint(id);
    EXPECT_EQ(routing_image(), routed);
}

TEST_F(VcmChecks, RestoreKeepsChangedRegisterTrackingOnWithNothingNoted)
{
    FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    // Switched on before the checkpoint, so that the restore happens with tracking active.
    tdb.set_changed_flop_tracking(true, true);
    const std::uint64_t id = amu->get_vcm_checkpoint();
    ASSERT_TRUE(vcm->set_location(atom("sync1"), vcm->find_location_at_xy(atom("sync1"), {3, 2})));
    // Gives the list of changed locations an entry, without which finding it empty after the
    // restore would prove little.
    tdb.note_location_changed(static_cast<std::uint32_t>(atom("sync1")->get_location_index()));
    edited();
    ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    amu->restore_vcm_checkpoint(id);
    // The restore empties the list but keeps both the tracking switch and the attached tracker.
    EXPECT_TRUE(tdb.track_changed_flops());
    EXPECT_TRUE(tdb.changed_locations().empty());
    EXPECT_TRUE(tdb.get_tracker()->is_attached());

    // The checkpoint was taken with tracking on, yet restoring it again leaves tracking off: the
    // switch follows the last call that set it, not the checkpoint.
    tdb.set_changed_flop_tracking(false, false);
    amu->restore_vcm_checkpoint(id);
    EXPECT_FALSE(tdb.track_changed_flops());
}

TEST_F(VcmChecks, LabKeloSitesAreFoundByAlmHalfAndType)
{
    const VCM_LAB_KELO_Z_MAP& kelo_z = vcm->get_lab_subloc_to_lab_kelo_z();
    std::size_t kelo_sites = 0;
    for (const auto& [z, info] : vcm->get_lab_sublocation_info())
        if (info.is_kelo) {
            ++kelo_sites;
            // Looks the site up by group, half and type and expects its own z back. If two kelo
            // sites shared a key, at least one of them would get the other's z here.
            EXPECT_EQ(kelo_z.at({info.group, static_cast<LAB::ALE_HALF>(info.half),
                                 static_cast<LAB::LAB_LOCATION_TYPE>(info.type)}),
                      z);
        }
    EXPECT_GT(kelo_sites, 0u);
    // Equal sizes rule out extra keys; with the lookups above, the map holds the kelo sites and
    // nothing else.
    EXPECT_EQ(kelo_z.size(), kelo_sites);
    // Caught by hand to check the message as well as the exception type. Reaching the line after
    // the lookup means that nothing was thrown.
    try {
        kelo_z.at({0, LAB::ALE_HALF_FIRST, LAB::LAB_LOCATION_LUT});
        ADD_FAILURE() << "a LUT cell is no kelo site";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Key not found");
    }
}

TEST_F(VcmChecks, TimingDontTouchIsTheTimingAnalysisWord)
{
    const TDB_NETLIST* timing = TDB_MANAGER::get()->get_tdb_netlist();
    EXPECT_FALSE(VCM::has_timing_dont_touch(atom("reg_a"), timing));
    // Set through the timing analysis and read back through VCM, to show that both use the same
    // mark. It belongs to a single atom, so reg_b stays unmarked.
    sta_set_cannot_be_updated_incrementally(atom("reg_a"), true);
    EXPECT_TRUE(VCM::has_timing_dont_touch(atom("reg_a"), timing));
    EXPECT_FALSE(VCM::has_timing_dont_touch(atom("reg_b"), timing));
    // Takes the mark off again so that it does not carry over into other tests.
    sta_clear_incremental_updatability();
}

TEST_F(VcmChecks, ConnectionsThroughAKeloRegisterAreReroutedHopByHop)
{
    // lut_b.DATAB is fed through a kelo register K on a LAB kelo site.
    CDB_ATOM_NODE* k = vcm->duplicate_atom(atom("reg_a"), "k", DEV_PHYS_IMPL_KELO_REGISTER);
    // K is given a site by hand here; the next test leaves the choice to the router.
    ASSERT_TRUE(vcm->set_location(k, vcm->find_location_at_xy(k, {2, 2})));
    reconnect(in("lut_b", DB_IPORT_DATAB), k->get_output_term_by_type(DB_OPORT_Q), false);
    CDB_ATOM_ITERM* hop1 = k->get_input_term_by_type(DB_IPORT_DATA_IN);
    CDB_ATOM_ITERM* hop2 = in("lut_b", DB_IPORT_DATAB);

    // Preorder lists a parent before its children, so a chain of hops comes out in signal order.
    const auto preorder = [](const KGL::FOREST<int, CDB_ATOM_ITERM*>& forest) {
        std::vector<CDB_ATOM_ITERM*> order(forest.preorder_begin(), forest.preorder_end());
        return order;
    };
    const KGL::FOREST<int, CDB_ATOM_ITERM*> forest = VCM_UTIL::get_iterm_forest_for_reroute(hop1);
    // Asking for K's data input also brings in lut_b.DATAB, the load behind K's output, as its
    // child.
    EXPECT_EQ(preorder(forest), (std::vector<CDB_ATOM_ITERM*>{hop1, hop2}));
    // The root is node 0 and the second hop, added after it, is node 1.
    EXPECT_EQ(forest.nodes()[static_cast<std::size_t>(forest.first_root())].first_child, 1);
    // The forest grows towards the loads only: starting at the last hop does not bring in the hop
    // before it.
    EXPECT_EQ(preorder(VCM_UTIL::get_iterm_forest_for_reroute(hop2)), std::vector<CDB_ATOM_ITERM*>{hop2});

    // Stable terminals name the same terminals again; a port that no longer exists is left out.
    std::vector<VCM_STABLE_ITERM> stable = VCM_UTIL::get_all_stable_iterms(hop1);
    // Borrows a real port id and gives it an atom id the design does not have, so the atom is the
    // part that cannot be resolved. The result must still hold the two real terminals in their
    // order.
    stable.emplace_back(9999, stable.front().get_port_id(), 0);
    EXPECT_EQ(VCM_UTIL::get_iterms_from_stable_iterms(stable), (std::vector<CDB_ATOM_ITERM*>{hop1, hop2}));
}

// A copy of a register implemented as a kelo register lives in the routing: the load it takes over is routed from
// the output in front of it through a kelo site the router chooses, which the copy takes; a restore takes the copy
// out again and names it.
TEST_F(VcmChecks, AnUnplacedKeloCopyIsRoutedThroughTheKeloSiteTheRouterChooses)
{
    CDB_RE_ROUTING& routing = *session.get_routing();
    CDB_ATOM_ITERM* load = in("lut_b", DB_IPORT_DATAB);
    const std::string routed = routing_image();
    const std::uint64_t id = amu->get_vcm_checkpoint();
    // No set_location follows, which is what leaves the copy's site to the router.
    CDB_ATOM_NODE* k = vcm->duplicate_atom(atom("reg_a"), "k", DEV_PHYS_IMPL_KELO_REGISTER);
    reconnect(load, k->get_output_term_by_type(DB_OPORT_Q), false);
    edited();
    const VCM_RESULT result = amu->implement_vcm_changes(nullptr);
    ASSERT_EQ(result.status, VCM_STATUS_SUCCESS);
    // Read after the implement, since the copy gets its location from the route.
    const int site = k->get_location_index();
    EXPECT_TRUE(dev_is_routing_gid(site));
    EXPECT_EQ(PLACE_DB::get()->get_atom(site), k) << "the optimiser finds the copy on its site";
    EXPECT_EQ(routing.get_valid_sink_re(k->get_input_term_by_type(DB_IPORT_DATA_IN)), -1) << "no sink of its own";
    EXPECT_NE(routing.get_valid_sink_re(load), -1);
    expect_no_node_shared_between_drivers();
    const CDB_ATOM_ITERM* clock = k->get_input_term_by_type(DB_IPORT_CLK);
    // The chosen site is also entered in the kelo manager, with the clock source and inversion the
    // copy took over from reg_a.
    EXPECT_EQ(kelo().get_placements(),
              (std::vector<LCHIP_KELO_PLACEMENT>{{site, clock->get_source(), clock->is_inverted()}}));

    // The id is saved first because the restore deletes the copy, after which k must not be
    // dereferenced. The checks below use the saved id and site instead.
    const std::uint32_t copy_id = k->get_id();
    const VCM_RESTORE_RESULT restored = amu->restore_vcm_checkpoint(id);
    EXPECT_EQ(restored.removed_atom_ids, std::vector<std::uint32_t>{copy_id});
    EXPECT_EQ(session.get_atom_netlist()->get_atom_by_id(copy_id), nullptr);
    EXPECT_TRUE(kelo().get_placements().empty());
    EXPECT_EQ(PLACE_DB::get()->get_atom(site), nullptr);
    EXPECT_EQ(routing_image(), routed);
}

TEST_F(VcmChecks, SharedLabLineLoadsPassTheSameLabLine)
{
    // reg_a.Q reaches lut_b.DATAB and lut_c.DATAA through one LAB line, pr|wire_in.DATAA through a wire.
    const DYGR_ROUTE_INFO* route_info = FENRO_DESIGN::Get()->get_route_info();
    const DYGR_ROUTE_GRAPH& graph = *route_info->get_route_graph(DYGR_GRAPH_TYPE_MAIN);
    // Takes the first LAB line in the graph; the shared-line query needs a real one to recognise,
    // but which one does not matter.
    std::uint32_t lab_line = 0;
    while (graph.get_dygr_route_element(lab_line)->get_element_enum() != DEV_ELEMENT_LAB_LINE) ++lab_line;
    // A separate routing built by hand, so the session's own routing stays untouched.
    CDB_RE_ROUTING routing(session.get_atom_netlist());
    const int source = routing.insert_source(out("reg_a", DB_OPORT_Q));
    // The tree is source, trunk, then two branches: the LAB line with the sinks lut_b.DATAB and
    // lut_c.DATAA, and a plain branch with the sink pr|wire_in.DATAA.
    const int trunk = routing.append_child(source, 0);
    const int line = routing.append_child(trunk, lab_line);
    routing.insert_sink(routing.append_child(line, 1), in("lut_b", DB_IPORT_DATAB));
    routing.insert_sink(routing.append_child(line, 2), in("lut_c", DB_IPORT_DATAA));
    routing.insert_sink(routing.append_child(trunk, 3), in("pr|wire_in", DB_IPORT_DATAA));

    // The queried terminal is left out of its own answer, and pr|wire_in.DATAA is missing because
    // it shares the trunk but not the LAB line.
    EXPECT_EQ(VCM_UTIL::get_shared_lab_line_iterms(in("lut_b", DB_IPORT_DATAB), routing, route_info),
              std::vector<CDB_ATOM_ITERM*>{in("lut_c", DB_IPORT_DATAA)});
    EXPECT_TRUE(VCM_UTIL::get_shared_lab_line_iterms(in("pr|wire_in", DB_IPORT_DATAA), routing, route_info).empty());
    // Without route information the query answers with an empty list, even for a terminal that
    // does share a line.
    EXPECT_TRUE(VCM_UTIL::get_shared_lab_line_iterms(in("lut_b", DB_IPORT_DATAB), routing, nullptr).empty());
}

TEST_F(VcmChecks, SessionRouterAndRerouteMode)
{
    TARVON::INCREMENTAL_ROUTER* router = vcm->get_incr_router();
    ASSERT_NE(router, nullptr);
    // A second request must return the same router object, not a new one.
    EXPECT_EQ(vcm->get_incr_router(), router);
    EXPECT_EQ(router->get_router_client(), "fenro");
    // Reroute mode is off until a caller asks for it.
    EXPECT_FALSE(vcm->get_reroute_mode());
    vcm->set_reroute_mode(true);
    EXPECT_TRUE(vcm->get_reroute_mode());
}

}  // namespace
