#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/vcm/h/vcm.h"
#include "host/vcm/h/vcm_util.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

// The model design after routing (Post Route Wirelut Removal): the layer works through the connection manager.
class VcmMode : public DesignModel
{
protected:
    VcmMode()
    {
        create(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL);
        amu = FENRO_AMU::create(true);
        vcm = amu->get_vcm();
    }
    ~VcmMode() override { FENRO_AMU::destroy(); }

    std::string snapshot() { return TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist()); }
    std::string routing_image()
    {
        std::ostringstream out;
        session.get_routing()->debug_dump(out);
        return out.str();
    }
    CDB_ATOM_ITERM* in(const std::string& name, int port) { return atom(name)->get_input_term_by_type(port); }
    // Every edit marks the timing facade as waiting for an implement.
    void edited() { FENRO_DESIGN::Get()->get_tdb()->set_has_vcm_pending_changes(true); }

    FENRO_AMU* amu = nullptr;
    VCM* vcm = nullptr;
};

TEST_F(VcmMode, EditImplementRestoreReturnsToTheStart)
{
    ASSERT_TRUE(amu->in_vcm_mode());
    ASSERT_NE(vcm, nullptr);
    struct EDIT
    {
        std::string kind;
        std::function<void()> apply;
        std::uint8_t status = VCM_STATUS_SUCCESS;
    };
    const std::vector<EDIT> edits{
        {"disconnect", [&] { vcm->disconnect(in("lut_b", DB_IPORT_DATAB), false); }},
        {"connect", [&] {
             VCM_CONNECTION connection(in("lut_c", DB_IPORT_DATAB));
             connection.set_source(atom("lut_b")->get_output_term_by_type(DB_OPORT_COMB_OUT));
             connection.set_inverted(true);
             vcm->connect(connection);
         }},
        // Onto an occupied register site: the moved register's connections find no route.
        {"location", [&] { ASSERT_TRUE(vcm->set_location(atom("reg_c"), atom("sync0")->get_location_index())); },
         VCM_STATUS_NO_ROUTE},
        {"mask", [&] { vcm->set_lutmask(atom("lut_a"), 0x55); }},
        {"parameter", [&] { vcm->set_atom_parameter(atom("reg_a"), 73, 2); }},
        {"power-up", [&] { vcm->set_powers_up(atom("reg_a"), true); }},
        {"deletion", [&] { vcm->delete_atom(atom("lut_c")); }},
    };
    for (const EDIT& edit : edits) {
        SCOPED_TRACE(edit.kind);
        const std::string start = snapshot();
        const std::string routing_start = routing_image();
        const std::uint64_t id = amu->get_vcm_checkpoint();
        edit.apply();
        edited();
        EXPECT_NE(snapshot(), start);
        EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, edit.status);
        EXPECT_EQ(FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes(), edit.status != VCM_STATUS_SUCCESS);
        EXPECT_TRUE(amu->restore_vcm_checkpoint(id).success);
        EXPECT_EQ(snapshot(), start);
        EXPECT_EQ(routing_image(), routing_start);
    }
}

TEST_F(VcmMode, DeletedAtomStaysATombstoneUntilTheLogIsCleared)
{
    CDB_ATOM_NODE* lut_c = atom("lut_c");
    const std::uint64_t id = amu->get_vcm_checkpoint();
    vcm->delete_atom(lut_c);
    EXPECT_TRUE(vcm->is_tombstone(lut_c));
    EXPECT_FALSE(in("lut_c", DB_IPORT_DATAA)->is_connected());
    amu->restore_vcm_checkpoint(id);
    EXPECT_FALSE(vcm->is_tombstone(lut_c));
    EXPECT_TRUE(in("lut_c", DB_IPORT_DATAA)->is_connected());
    vcm->delete_atom(lut_c);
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
    EXPECT_EQ(vcm->get_checkpoint_id(), id);
    // An unroutable connection: the status comes back, the edit stays pending until restored.
    vcm->disconnect(in("lut_b", DB_IPORT_DATAB), false);
    edited();
    vcm->inject_next_status(VCM_STATUS_NO_ROUTE);
    EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_NO_ROUTE);
    EXPECT_TRUE(FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes());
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
    atom("lut_b")->set_location(placed_at);
    amu->restore_vcm_checkpoint(id);
    EXPECT_EQ(snapshot(), start);
}

TEST_F(VcmMode, NothingPendingIsSuccessWithoutTheManager)
{
    EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    EXPECT_EQ(vcm->implement_count(), 0);
}

TEST_F(VcmMode, ChangeTreeMarkersCarryCheckpoints)
{
    FENRO_CTREE& tree = *amu->ctree();
    const std::string start = snapshot();
    vcm->set_lutmask(atom("lut_a"), 0x77);
    FENRO_CTREE_MARKER* marker = tree.get_marker();
    EXPECT_EQ(marker->m_node, nullptr);
    EXPECT_EQ(marker->m_id, 1u);
    vcm->set_lutmask(atom("lut_b"), 0x99);
    edited();
    amu->implement_vcm_changes(nullptr);
    tree.goto_marker(marker);
    EXPECT_EQ(atom("lut_b")->get_lutmask(), 0x6666666666666666u);
    EXPECT_EQ(atom("lut_a")->get_lutmask(), 0x77u);
    tree.free_marker(marker);
    EXPECT_EQ(vcm->get_checkpoint_id(), 0u);
    EXPECT_TRUE(tree.is_empty());

    FENRO_CTREE_MARKER* first = tree.get_marker();
    tree.get_marker();
    TEST_SUPPORT::expect_internal_error([&] { tree.free_marker(first); }, "m_marker_list.empty()", "FENRO");
}

TEST_F(VcmMode, HighEffortSettingsGoToTheManager)
{
    EXPECT_EQ(vcm->get_client(), "fenro");
    ASSERT_EQ(vcm->get_router_options().size(), 18u);
    EXPECT_EQ(vcm->get_router_options().front(), (std::pair<std::string, std::string>{"tarvon_enable_virtual_nodes", "on"}));
    EXPECT_NE(amu->get_mindelay_router(), nullptr);
}

TEST_F(VcmMode, SharedTopLevelPortLoadsHangUnderTheSameRoutingElement)
{
    // reg_a.Q reaches lut_b.DATAB and lut_c.DATAA through one port wire, pr|wire_in.DATAA through another.
    CDB_RE_ROUTING routing(session.get_atom_netlist());
    const int source = routing.insert_source(atom("reg_a")->get_output_term_by_type(DB_OPORT_Q));
    const int trunk = routing.append_child(source, 100);
    const int shared_port = routing.append_child(trunk, 200);
    routing.insert_sink(shared_port, in("lut_b", DB_IPORT_DATAB));
    routing.insert_sink(shared_port, in("lut_c", DB_IPORT_DATAA));
    routing.insert_sink(routing.append_child(trunk, 300), in("pr|wire_in", DB_IPORT_DATAA));

    EXPECT_EQ(VCM_UTIL::get_shared_tlp_iterms(in("lut_b", DB_IPORT_DATAB), routing, nullptr),
              std::vector<CDB_ATOM_ITERM*>{in("lut_c", DB_IPORT_DATAA)});
    EXPECT_TRUE(VCM_UTIL::get_shared_tlp_iterms(in("pr|wire_in", DB_IPORT_DATAA), routing, nullptr).empty());
    EXPECT_TRUE(VCM_UTIL::get_shared_tlp_iterms(in("reg_b", DB_IPORT_DATA_IN), routing, nullptr).empty());
}

TEST_F(VcmMode, ReconnectedLoadIsRoutedLegallyAndRestoreTakesTheRouteBack)
{
    CDB_RE_ROUTING& routing = *session.get_routing();
    CDB_ATOM_ITERM* load = in("lut_b", DB_IPORT_DATAB);
    const std::string routing_start = routing_image();
    const std::uint64_t id = amu->get_vcm_checkpoint();
    vcm->connect(vcm->disconnect(load, false));
    edited();
    const VCM_RESULT result = amu->implement_vcm_changes(nullptr);
    ASSERT_EQ(result.status, VCM_STATUS_SUCCESS);
    EXPECT_TRUE(result.ir_result.has_value());
    // The load's route is a connected tree from its driver, and no routing node serves two drivers.
    const int sink = routing.get_valid_sink_re(load);
    ASSERT_NE(sink, -1);
    int top = sink;
    while (routing.get_parent_re(top) != -1)
        top = routing.get_parent_re(top);
    EXPECT_EQ(top, routing.get_valid_source_re(load->get_source()));
    std::map<std::uint32_t, const CDB_ATOM_OTERM*> owner;
    for (const CDB_ATOM_OTERM* oterm : session.get_atom_netlist()->driving_oterms()) {
        const int source = routing.get_valid_source_re(oterm);
        if (source == -1)
            continue;
        for (const int re : routing.get_subtree_preorder(source))
            if (!routing.is_erased(re) && routing.is_routing_re(re)) {
                const auto [it, fresh] = owner.emplace(routing.get_node_id(re), oterm);
                EXPECT_TRUE(fresh || it->second == oterm) << "node " << routing.get_node_id(re) << " shared";
            }
    }
    EXPECT_TRUE(amu->restore_vcm_checkpoint(id).success);
    EXPECT_EQ(routing_image(), routing_start);
}

} // namespace
