/*
 * Edits a small placed design through the atom-modification layer in connection-manager mode and
 * checks what the edits do to the netlist, the routing and the kelo placements. The usual path is
 * checkpoint, edit, implement, restore: an edit raises the pending flag of the timing facade, a
 * successful implement clears it, and a restore must bring the earlier state back. The later tests
 * look up LAB sites in both directions, from location to description and back, and pin down the
 * edits that the layer refuses with an internal error.
 */
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_sublocation_info.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {
// The model design after routing: the layer's edits go through the connection manager.
class VcmEdits : public DesignModel {
protected:
    // GoogleTest builds a new fixture object per test, so a test starts with its own design and
    // layer. The design has to exist before the layer is created on top of it.
    VcmEdits()
    {
        create(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL);
        amu = FENRO_AMU::create(true);
    }
    // This body runs before the base class destructor, so the layer is gone before the design it
    // refers to is torn down.
    ~VcmEdits() override { FENRO_AMU::destroy(); }

    // Gives null when the atom has no terminal of that port type, which the LUT creation check
    // relies on. Callers that dereference the result must know that the port exists.
    CDB_ATOM_ITERM* in(const std::string& name, int port) { return atom(name)->get_input_term_by_type(port); }
    CDB_ATOM_OTERM* out(const std::string& name, int port) { return atom(name)->get_output_term_by_type(port); }
    bool pending() { return FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes(); }
    // The result of get_parameter is not looked at. Unless the call stores something, -1 comes
    // back, and that matches none of the values 0, 1 and 3 expected below.
    long long parameter(const std::string& name, int id)
    {
        long long value = -1;
        atom(name)->get_parameter(id, value);
        return value;
    }

    // A free register site of the LAB tile at (2, 2).
    int free_register_site(const CDB_ATOM_NODE* reg) { return amu->get_vcm()->find_location_at_xy(reg, {2, 2}); }

    // Made by the static create and released by the static destroy, so a test must not delete it.
    FENRO_AMU* amu = nullptr;
};

// The rows run one after another on the same design, so a row can trust its starting point only
// because the row before it was restored exactly.
TEST_F(VcmEdits, EachEditIsPendingUntilImplementedAndRestoresExactly)
{
    ASSERT_TRUE(amu->in_vcm_mode());
    // The callables look atoms up by name when they run, not when the table is built, since atoms
    // such as new_lut exist only after apply.
    struct EDIT {
        std::string name;
        std::function<void()> apply;
        std::function<void()> check;
    };
    // The mask expected after inverting DATAA of lut_b follows from swapping neighbouring mask
    // bits: each group 0110 of 0x6666666666666666 becomes 1001, which gives 0x9999999999999999. A
    // register input has no mask to absorb the inversion, so there the terminal itself carries the
    // flag.
    const std::vector<EDIT> edits{
        {"disconnect all inputs", [&] { amu->disconnect_all_inputs(atom("lut_c"), true, true); },
         [&] {
             EXPECT_FALSE(in("lut_c", DB_IPORT_DATAA)->is_connected());
             EXPECT_FALSE(in("lut_c", DB_IPORT_DATAB)->is_connected());
         }},
        {"change driver", [&] { amu->change_iterms_driver({in("lut_c", DB_IPORT_DATAB)}, out("reg_b", DB_OPORT_Q)); },
         [&] { EXPECT_EQ(in("lut_c", DB_IPORT_DATAB)->get_source(), out("reg_b", DB_OPORT_Q)); }},
        {"invert a register input", [&] { EXPECT_TRUE(amu->invert_iterm(in("sync1", DB_IPORT_DATA_IN))); },
         [&] {
             EXPECT_TRUE(in("sync1", DB_IPORT_DATA_IN)->is_inverted());
             // Inverting must not touch the connection: the driver is still sync0.
             EXPECT_EQ(in("sync1", DB_IPORT_DATA_IN)->get_source(), out("sync0", DB_OPORT_Q));
         }},
        {"invert a LUT input", [&] { EXPECT_TRUE(amu->invert_iterm(in("lut_b", DB_IPORT_DATAA))); },
         [&] { EXPECT_EQ(atom("lut_b")->get_lutmask(), 0x9999999999999999ull); }},
        {"LUT mask", [&] { amu->set_lutmask(atom("lut_a"), 0x55); },
         [&] { EXPECT_EQ(atom("lut_a")->get_lutmask(), 0x55ull); }},
        {"boolean parameter", [&] { amu->set_bool_data(atom("reg_a"), FENRO_BOOL_PARAM_REGISTER_BYPASS, true, false); },
         [&] { EXPECT_TRUE(ff_cga_flag5(atom("reg_a"))); }},
        {"enumerated parameter", [&] { amu->set_enum_data(atom("reg_a"), 9, 3); },
         [&] { EXPECT_EQ(parameter("reg_a", 9), 3); }},
        {"power-up", [&] { amu->set_power_up(atom("reg_a"), true, false); },
         [&] {
             EXPECT_TRUE(atom("reg_a")->powers_up_high());
             // The second argument is the level and the third is don't-care. Both results are
             // checked because they are stored apart, one on the atom and one as a parameter.
             EXPECT_EQ(parameter("reg_a", FENRO_BOOL_PARAM_POWER_UP_DONT_CARE), 0);
         }},
        {"don't-care power-up", [&] { amu->set_power_up(atom("reg_a"), true, true); },
         [&] {
             // Don't-care wins over the level: high was asked for here too, yet the atom does not
             // report a high power-up.
             EXPECT_FALSE(atom("reg_a")->powers_up_high());
             EXPECT_EQ(parameter("reg_a", FENRO_BOOL_PARAM_POWER_UP_DONT_CARE), 1);
         }},
        {"create a LUT", [&] { amu->create_lut(atom("lut_c"), "new_lut", CDB_LUTMASK(3, 0xA5), true); },
         [&] {
             // 0xA5 over three inputs reads inputs 0 and 2 only: input 1 is not made.
             const CDB_ATOM_NODE* lut = atom("new_lut");
             EXPECT_EQ(lut->get_lutmask(), 0xA5ull);
             EXPECT_EQ(lut->get_physical_implementation(), FENRO_PHYS_IMPL_LUT_VCM);
             EXPECT_NE(lut->get_input_term_by_type(DB_IPORT_DATAA), nullptr);
             // Bits 2, 3, 6 and 7 of 0xA5 are 1, 0, 0, 1, the same as bits 0, 1, 4 and 5.
             // Switching input 1 therefore never changes the output. DATAD below is absent for
             // another reason: the mask has three inputs only.
             EXPECT_EQ(lut->get_input_term_by_type(DB_IPORT_DATAB), nullptr);
             EXPECT_NE(lut->get_input_term_by_type(DB_IPORT_DATAC), nullptr);
             EXPECT_EQ(lut->get_input_term_by_type(DB_IPORT_DATAD), nullptr);
         }},
        {"create a register",
         [&] {
             CDB_ATOM_NODE* reg =
                 amu->create_ff(atom("reg_a"), in("reg_a", DB_IPORT_CLK), nullptr, nullptr, nullptr, "new_ff");
             // A created register needs a site of its own before the implement, which has to
             // succeed for this row.
             amu->set_gid(reg, free_register_site(reg), false);
         },
         [&] {
             EXPECT_EQ(in("new_ff", DB_IPORT_CLK)->get_source(), out("clk", DB_OPORT_COMB_OUT));
             // A failed ASSERT leaves this lambda only. That spares the next line a null
             // dereference, while the loop still goes on to implement and restore.
             ASSERT_NE(in("new_ff", DB_IPORT_DATA_IN), nullptr);
             EXPECT_FALSE(in("new_ff", DB_IPORT_DATA_IN)->is_connected());
             EXPECT_EQ(atom("new_ff")->get_physical_implementation(), FENRO_PHYS_IMPL_ALM_REGISTER);
         }},
        {"duplicate a register",
         [&] {
             // The last argument selects a kelo register when true. With false the copy keeps the
             // implementation of sync1, as the last check of this row confirms.
             CDB_ATOM_NODE* reg = amu->duplicate_atom(atom("sync1"), "sync1_dup", false);
             amu->set_gid(reg, free_register_site(reg), false);
         },
         [&] {
             EXPECT_EQ(in("sync1_dup", DB_IPORT_CLK)->get_source(), out("clk", DB_OPORT_COMB_OUT));
             // The data input is the caller's to connect.
             EXPECT_FALSE(in("sync1_dup", DB_IPORT_DATA_IN)->is_connected());
             EXPECT_EQ(atom("sync1_dup")->get_physical_implementation(), atom("sync1")->get_physical_implementation());
         }},
        {"delete an atom", [&] { amu->delete_atom(atom("reg_c")); },
         [&] {
             // The deleted atom can still be found by name, before and after the implement. It
             // stays as a tombstone without connections so that a restore can revive it.
             EXPECT_TRUE(amu->get_vcm()->is_tombstone(atom("reg_c")));
             EXPECT_FALSE(in("reg_c", DB_IPORT_CLK)->is_connected());
         }},
    };
    for (const EDIT& edit : edits) {
        SCOPED_TRACE(edit.name);
        const std::string start = TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist());
        // Taken while nothing is pending, because the layer refuses a checkpoint between an edit
        // and its implement.
        const std::uint64_t id = amu->get_vcm_checkpoint();
        edit.apply();
        EXPECT_TRUE(pending());
        edit.check();
        EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
        EXPECT_FALSE(pending());
        // The same check runs again because the implement may place, route and re-time, but must
        // leave the edited netlist values alone.
        edit.check();
        // The changes are already implemented at this point, so the restore has to undo finished
        // work and not just drop a waiting edit.
        EXPECT_TRUE(amu->restore_vcm_checkpoint(id).success);
        EXPECT_EQ(TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist()), start);
    }
}

// The global type of a load is taken from its driver at the moment of the edit. The load goes from
// kind 2 to 0 on sync1.Q, back to 2 on reg_a.Q, and to 0 once it has no driver. No implement is
// needed for this.
TEST_F(VcmEdits, GlobalTypesFollowTheLoadsThroughTheManager)
{
    CDB_ATOM_ITERM* global_load = in("lut_c", DB_IPORT_DATAA);  // kind 2 on reg_a.Q
    const std::uint64_t id = amu->get_vcm_checkpoint();
    amu->change_iterms_driver({global_load}, out("sync1", DB_OPORT_Q));
    EXPECT_EQ(global_load->get_global(), 0);  // sync1.Q's own kind
    amu->change_iterms_driver({global_load}, out("reg_a", DB_OPORT_Q));
    EXPECT_EQ(global_load->get_global(), 2);
    amu->disconnect_all_inputs(atom("lut_c"), false, false);
    EXPECT_EQ(global_load->get_global(), 0);
    amu->restore_vcm_checkpoint(id);
}

TEST_F(VcmEdits, AKeloRegisterCopiesOnlyTheClock)
{
    const std::uint64_t id = amu->get_vcm_checkpoint();
    CDB_ATOM_NODE* kelo = amu->duplicate_atom(atom("reg_a"), "kelo_a", true);
    EXPECT_EQ(kelo->get_physical_implementation(), FENRO_PHYS_IMPL_KELO_REGISTER);
    // Counts connected terminals, as is_connected adds 0 or 1. Terminals that exist without a
    // driver do not count.
    int inputs = 0;
    for (const CDB_ATOM_ITERM* iterm : kelo->iterms()) inputs += iterm->is_connected();
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(in("kelo_a", DB_IPORT_CLK)->get_source(), out("clk", DB_OPORT_COMB_OUT));
    EXPECT_TRUE(pending());
    amu->restore_vcm_checkpoint(id);
    // A restore takes created atoms out of the netlist altogether, so the pointer kelo must not be
    // used from here on.
    EXPECT_EQ(session.get_atom_netlist()->find_atom("kelo_a"), nullptr);
}

// Moving every load of a routed driver hands its routing to the new driver, unless the layer disconnects
// for rerouting with budgets.
TEST_F(VcmEdits, ADriverChangeOfAllLoadsCarriesTheRoutingOver)
{
    CDB_RE_ROUTING& routing = *session.get_routing();
    CDB_ATOM_ITERM* load = in("sync1", DB_IPORT_DATA_IN);  // the only load of sync0
    amu->get_vcm()->reroute(load, false, false);
    // The reroute went straight to the manager, past the layer, so the flag is set by hand.
    // Without it the implement would report success and do no routing.
    FENRO_DESIGN::Get()->get_tdb()->set_has_vcm_pending_changes(true);
    ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    // Drops the log so that the route just made becomes the base state, which the restore below
    // must not go behind.
    amu->clear_vcm_checkpoint_data();
    const int source = routing.get_valid_source_re(out("sync0", DB_OPORT_Q));
    ASSERT_NE(source, -1);
    // reg_c drives nothing yet: its output is made here.
    CDB_ATOM_OTERM* reg_c_q = session.get_atom_netlist()->get_or_create_oterm(atom("reg_c"), DB_OPORT_Q, 0);
    // The new driver must start without routing, or the check after the change could not tell a
    // handed-over source from one it already had.
    ASSERT_EQ(routing.get_valid_source_re(reg_c_q), -1);

    const std::uint64_t id = amu->get_vcm_checkpoint();
    amu->change_iterms_driver({load}, reg_c_q);
    EXPECT_EQ(routing.get_valid_source_re(out("sync0", DB_OPORT_Q)), -1);
    // The routing element keeps its index and only changes its driver, so nothing has to be routed
    // again.
    EXPECT_EQ(routing.get_valid_source_re(reg_c_q), source);
    amu->restore_vcm_checkpoint(id);
    EXPECT_EQ(routing.get_valid_source_re(out("sync0", DB_OPORT_Q)), source);

    // Some loads of a routed driver only: the routing cannot follow.
    amu->get_vcm()->reroute(in("lut_c", DB_IPORT_DATAB), false, false);
    FENRO_DESIGN::Get()->get_tdb()->set_has_vcm_pending_changes(true);
    ASSERT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
    // The list holds one load while the old driver has more fanouts than that, so the count
    // comparison fails.
    TEST_SUPPORT::expect_internal_error(
        [&] { amu->change_iterms_driver({in("lut_c", DB_IPORT_DATAB)}, out("reg_b", DB_OPORT_Q)); },
        "old_src->get_number_of_local_fanouts() == (int)iterms.size()", "FENRO");
}

TEST_F(VcmEdits, SublocationQueriesFindTheSitesOfALabTile)
{
    // lut_a and lut_b are the two LUT cells of ALM 0 in the LAB tile at (2, 2).
    const int lut_a = atom("lut_a")->get_location_index();
    const int lut_b = atom("lut_b")->get_location_index();
    LAB::LAB_SUBLOCATION_INFO info;
    ASSERT_TRUE(amu->get_gid_sublocation_info(lut_b, info));
    EXPECT_EQ(info.type, LAB::LAB_LOCATION_LUT);
    EXPECT_EQ(info.half, 1);
    EXPECT_EQ(info.group, 0);
    // The two lookups are inverses: the description obtained from lut_b's location leads back to
    // that same location.
    EXPECT_EQ(amu->find_sublocation_gid(2, 2, info), lut_b);
    LAB::LAB_SUBLOCATION_INFO untouched;
    // A marker value. The failed lookup below must return false without writing to its output
    // argument.
    untouched.group = 77;
    EXPECT_FALSE(amu->get_gid_sublocation_info(-1, untouched));
    EXPECT_EQ(untouched.group, 77);

    EXPECT_EQ(amu->get_other_half_gid(lut_a), lut_b);
    EXPECT_EQ(amu->get_other_half_gid(lut_b), lut_a);
    EXPECT_EQ(amu->get_other_half_atom(atom("lut_a")), atom("lut_b"));
    EXPECT_EQ(amu->get_other_half_gid(atom("reg_a")->get_location_index()), -1);  // a register site
    EXPECT_EQ(amu->get_other_half_gid(-1), -1);
    EXPECT_EQ(amu->get_other_half_atom(atom("lut_c")), nullptr);  // its other half is empty

    ASSERT_TRUE(amu->get_gid_sublocation_info(atom("reg_a")->get_location_index(), info));
    EXPECT_EQ(amu->find_sublocation_gid(2, 2, info), atom("reg_a")->get_location_index());
    EXPECT_EQ(amu->get_sublocation_range(1, 0, LAB::LAB_LOCATION_FF).size(), 2u);
    // An index beyond the tile gives an empty range and no error, so a caller may loop over the
    // result without checking first.
    EXPECT_TRUE(amu->get_sublocation_range(999, 0, LAB::LAB_LOCATION_KELO_SCLR).empty());
    // A type that has no sites is a caller's mistake and raises an internal error, unlike the
    // empty range above.
    info.type = LAB::LAB_LOCATION_NONE;
    TEST_SUPPORT::expect_internal_error([&] { amu->find_sublocation_gid(2, 2, info); }, "0", "FENRO");
}

TEST_F(VcmEdits, KeloSitePeersAreTheRegistersOfItsHalf)
{
    // The kelo sites of both halves of a group sit at different z: the peers are the group's registers of
    // the site's own half.
    for (const auto& [z, info] : amu->get_vcm()->get_lab_sublocation_info()) {
        if (!info.is_kelo || info.group != 1) continue;
        SCOPED_TRACE(z);
        const std::span<const LAB::LAB_SUBLOCATION_INFO> peers = amu->get_kelo_sublocation_peers(z);
        // Two registers, because an ALM has four register sites and each half owns two. The ASSERT
        // also keeps an empty span from passing the loop unnoticed.
        ASSERT_EQ(peers.size(), 2u);
        for (const LAB::LAB_SUBLOCATION_INFO& peer : peers) {
            EXPECT_EQ(peer.type, LAB::LAB_LOCATION_FF);
            EXPECT_EQ(peer.group, 1);
            EXPECT_EQ(peer.half, info.half);
        }
    }
    // The site at z 0 is a LUT cell, so asking for its kelo peers breaks the precondition.
    TEST_SUPPORT::expect_internal_error([&] { amu->get_kelo_sublocation_peers(0); }, "info.is_kelo", "FENRO");
}

TEST_F(VcmEdits, KeloPlacementGoesToTheManagerAndIsRestored)
{
    LCHIP_KELO_MANAGER& kelo = *amu->get_vcm()->get_kelo_legality().get_kelo_manager();
    const std::uint64_t id = amu->get_vcm_checkpoint();
    constexpr int KELO_GID = 1234;
    amu->place_kelo_reg(KELO_GID, out("clk", DB_OPORT_COMB_OUT), true);
    EXPECT_TRUE(pending());
    // Comparing the whole list shows that exactly one placement was recorded, with its clock and
    // its inversion.
    EXPECT_EQ(kelo.get_placements(),
              (std::vector<LCHIP_KELO_PLACEMENT>{{KELO_GID, out("clk", DB_OPORT_COMB_OUT), true}}));
    amu->restore_vcm_checkpoint(id);
    EXPECT_TRUE(kelo.get_placements().empty());
}

TEST_F(VcmEdits, RefusedEditsAreInternalErrors)
{
    using TEST_SUPPORT::expect_internal_error;
    expect_internal_error([&] { amu->create_lut(atom("lut_a"), "x", CDB_LUTMASK(2, 0x6), false); },
                          "copy_location_constraint", "FENRO");
    // Removing a terminal is reserved for the mode without a manager. With one, a load is
    // disconnected and its terminal stays.
    expect_internal_error([&] { amu->delete_iterm(in("lut_c", DB_IPORT_DATAB)); }, "m_vcm == nullptr", "FENRO");
    FENRO_AMU_CONNECTION connection;
    expect_internal_error([&] { amu->connect_iterm(connection, false); }, "Use connect_iterm_vcm() instead.", "FENRO");
    // Loads moved in one call must share their old driver, since its routing is handed over as a
    // whole. DATAA and DATAB of lut_c have different drivers.
    expect_internal_error(
        [&] {
            amu->change_iterms_driver({in("lut_c", DB_IPORT_DATAA), in("lut_c", DB_IPORT_DATAB)},
                                      out("reg_b", DB_OPORT_Q));
        },
        "old_src == iterm->get_source(CDB_TRAVERSE::LOCAL)", "FENRO");
    // A terminal made here without a driver: there is no old source whose routing could move.
    CDB_ATOM_ITERM* undriven = session.get_atom_netlist()->get_or_create_iterm(atom("lut_c"), DB_IPORT_DATAD, 0);
    expect_internal_error([&] { amu->change_iterms_driver({undriven}, out("reg_b", DB_OPORT_Q)); },
                          "old_src != nullptr", "FENRO");
    // The refusals come before the layer marks anything, so a caught error leaves no edit waiting.
    EXPECT_FALSE(pending());
}
}  // namespace
