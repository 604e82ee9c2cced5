/*
 * Checks which LUT and register pairs a FENRO design counts as packed, judged by the positions
 * both atoms hold in an ALE. The question is put from the register's data input, from either atom,
 * and through find_packed_ff, and the answers have to agree. After a register is moved through the
 * LAB manager the same design is asked again, so its answers must follow the current placement.
 */
#include "design_fixture.h"

#include "fitter/fenro/h/fenro_packed_ff.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/fmain_lab_manager.h"

namespace {

CDB_ATOM_ITERM* data_in(CDB_ATOM_NODE* reg) { return reg->get_input_term_by_type(DB_IPORT_DATA_IN, 0); }

// model.net: lut_b (ALE 0, position 3) feeds reg_b at position 5, its register position; lut_a (position 0)
// feeds reg_a at position 1, which only a sum output may feed.
TEST_F(DesignModel, PackedRegisterInputsFollowAlePositions)
{
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_QUENCH);
    struct CASE {
        const char* reg;
        bool packed;
    };
    for (const CASE& c : {CASE{"reg_b", true}, CASE{"reg_a", false}, CASE{"reg_c", false}, CASE{"sync1", false},
                          CASE{"pr|reg_p", false}}) {
        EXPECT_EQ(design.is_packed_register_input(data_in(atom(c.reg)), false), c.packed) << c.reg;
        EXPECT_EQ(design.is_packed_lut_ff(atom(c.reg)), c.packed) << c.reg;
    }
    // A null terminal and an input that belongs to a LUT give a plain false, not an error.
    EXPECT_FALSE(design.is_packed_register_input(nullptr, false));
    EXPECT_FALSE(design.is_packed_register_input(atom("lut_b")->get_input_term_by_type(DB_IPORT_DATAA, 0), false));

    CDB_ATOM_ITERM* ff_iterm = nullptr;
    CDB_ATOM_OTERM* ff_oterm = nullptr;
    EXPECT_TRUE(find_packed_ff(atom("lut_b"), &ff_iterm, &ff_oterm));
    EXPECT_EQ(ff_iterm, data_in(atom("reg_b")));
    EXPECT_EQ(ff_oterm, atom("reg_b")->get_output_term_by_type(DB_OPORT_Q, 0));
    EXPECT_TRUE(design.is_packed_lut_ff(atom("lut_b")));
    EXPECT_FALSE(design.is_packed_lut_ff(atom("lut_a")));
    EXPECT_FALSE(design.is_packed_lut_ff(atom("din")));

    // reg_a moved to the register position of lut_a's combinational output is packed; in another ALE not.
    FMAIN_LAB_MANAGER* labs = design.get_lab_mgr();
    const int lab = labs->get_lab_of_atom(atom("lut_a"), nullptr, nullptr);
    // The last two arguments are the ALE and the position in it. lut_a sits at position 0, and
    // position 2 takes its combinational output.
    labs->assign_atom(atom("reg_a"), lab, 0, 2);
    EXPECT_TRUE(design.is_packed_register_input(data_in(atom("reg_a")), false));
    EXPECT_TRUE(find_packed_ff(atom("lut_a"), nullptr, nullptr));
    labs->assign_atom(atom("reg_a"), lab, 1, 2);
    EXPECT_FALSE(design.is_packed_register_input(data_in(atom("reg_a")), false));
}

TEST_F(DesignModel, NothingIsPackedWithoutALabManager)
{
    // This strategy keeps no LAB manager, so even reg_b, packed in the test above, counts as
    // unpacked.
    const FENRO_DESIGN& design = create(FENRO_STRATEGY_POST_ROUTE_KELO);
    EXPECT_FALSE(design.is_packed_register_input(data_in(atom("reg_b")), false));
    EXPECT_FALSE(find_packed_ff(atom("lut_b"), nullptr, nullptr));
}

}  // namespace
