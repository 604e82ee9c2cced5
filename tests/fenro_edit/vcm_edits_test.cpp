#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_lutmask.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// The model design after routing: the layer's edits go through the connection manager.
class VcmEdits : public DesignModel
{
protected:
    VcmEdits()
    {
        create(FENRO_STRATEGY_POST_ROUTE_WIRELUT_REMOVAL);
        amu = FENRO_AMU::create(true);
    }
    ~VcmEdits() override { FENRO_AMU::destroy(); }

    CDB_ATOM_ITERM* in(const std::string& name, int port) { return atom(name)->get_input_term_by_type(port); }
    CDB_ATOM_OTERM* out(const std::string& name, int port) { return atom(name)->get_output_term_by_type(port); }
    bool pending() { return FENRO_DESIGN::Get()->get_tdb()->has_vcm_pending_changes(); }
    long long parameter(const std::string& name, int id)
    {
        long long value = -1;
        atom(name)->get_parameter(id, value);
        return value;
    }

    FENRO_AMU* amu = nullptr;
};

TEST_F(VcmEdits, EachEditIsPendingUntilImplementedAndRestoresExactly)
{
    ASSERT_TRUE(amu->in_vcm_mode());
    struct EDIT
    {
        std::string name;
        std::function<void()> apply;
        std::function<void()> check;
    };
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
             EXPECT_EQ(parameter("reg_a", FENRO_BOOL_PARAM_POWER_UP_DONT_CARE), 0);
         }},
        {"don't-care power-up", [&] { amu->set_power_up(atom("reg_a"), true, true); },
         [&] {
             EXPECT_FALSE(atom("reg_a")->powers_up_high());
             EXPECT_EQ(parameter("reg_a", FENRO_BOOL_PARAM_POWER_UP_DONT_CARE), 1);
         }},
        {"delete an atom", [&] { amu->delete_atom(atom("reg_c")); },
         [&] {
             EXPECT_TRUE(amu->get_vcm()->is_tombstone(atom("reg_c")));
             EXPECT_FALSE(in("reg_c", DB_IPORT_CLK)->is_connected());
         }},
    };
    for (const EDIT& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        const std::string start = TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist());
        const std::uint64_t id = amu->get_vcm_checkpoint();
        edit.apply();
        EXPECT_TRUE(pending());
        edit.check();
        EXPECT_EQ(amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
        EXPECT_FALSE(pending());
        edit.check();
        EXPECT_TRUE(amu->restore_vcm_checkpoint(id).success);
        EXPECT_EQ(TEST_SUPPORT::netlist_snapshot(*session.get_atom_netlist()), start);
    }
}

TEST_F(VcmEdits, GlobalTypesFollowTheLoadsThroughTheManager)
{
    CDB_ATOM_ITERM* global_load = in("lut_c", DB_IPORT_DATAA); // kind 2 on reg_a.Q
    const std::uint64_t id = amu->get_vcm_checkpoint();
    amu->change_iterms_driver({global_load}, out("sync1", DB_OPORT_Q));
    EXPECT_EQ(global_load->get_global(), 0); // sync1.Q's own kind
    amu->change_iterms_driver({global_load}, out("reg_a", DB_OPORT_Q));
    EXPECT_EQ(global_load->get_global(), 2);
    amu->disconnect_all_inputs(atom("lut_c"), false, false);
    EXPECT_EQ(global_load->get_global(), 0);
    amu->restore_vcm_checkpoint(id);
}

TEST_F(VcmEdits, RefusedEditsAreInternalErrors)
{
    using TEST_SUPPORT::expect_internal_error;
    expect_internal_error([&] { amu->create_lut(atom("lut_a"), "x", CDB_LUTMASK(2, 0x6), false); },
                          "copy_location_constraint", "FENRO");
    expect_internal_error([&] { amu->delete_iterm(in("lut_c", DB_IPORT_DATAB)); }, "m_vcm == nullptr", "FENRO");
    FENRO_AMU_CONNECTION connection;
    expect_internal_error([&] { amu->connect_iterm(connection, false); }, "Use connect_iterm_vcm() instead.",
                          "FENRO");
    expect_internal_error(
        [&] {
            amu->change_iterms_driver({in("lut_c", DB_IPORT_DATAA), in("lut_c", DB_IPORT_DATAB)},
                                      out("reg_b", DB_OPORT_Q));
        },
        "old_src == iterm->get_source(CDB_TRAVERSE::LOCAL)", "FENRO");
    CDB_ATOM_ITERM* undriven = session.get_atom_netlist()->get_or_create_iterm(atom("lut_c"), DB_IPORT_DATAD, 0);
    expect_internal_error([&] { amu->change_iterms_driver({undriven}, out("reg_b", DB_OPORT_Q)); },
                          "old_src != nullptr", "FENRO");
    EXPECT_FALSE(pending());
}
} // namespace
