#include "tests/fenro_legal/legal_fixture.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_tdb_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
// The model design's LAB at (2, 2) holds lut_a (position 0, fed by din alone), reg_a (1), lut_b (3) and
// reg_b (5); lut_a also feeds lut_c in the LAB at (3, 5). sync0 stands alone in the LAB at (5, 5).
class PackWithDriver : public LabLegality {
protected:
    int lab22() { return lab_at(2, 2); }
    // The LAB position of an atom, -1 outside every LAB position.
    int position_of(const CDB_ATOM_NODE* node)
    {
        int ale = -1;
        int position = -1;
        labs()->get_lab_of_atom(node, &ale, &position);
        return ale < 0 ? -1 : ale * 6 + position;
    }
    // A register fed from outside, put at a LAB position.
    void fill(int lab, int slot)
    {
        CDB_ATOM_NODE* filler = new_reg(sources(1).front());
        labs()->assign_atom(filler, lab, slot / 6, slot % 6);
    }
    // Back to the model LAB: the atoms the test made leave it.
    void remove_new_atoms(int lab)
    {
        for (CDB_ATOM_NODE* node : std::vector<CDB_ATOM_NODE*>(labs()->get_lab_atoms(lab)))
            if (node != nullptr && node->get_string_hpath().rfind("new_", 0) == 0)
                labs()->assign_atom(node, -1, -1, -1);
    }
    // A new register behind lut_a with the coordinates the retiming gives it (rolling a location edit back
    // restores coordinates, not their absence).
    CDB_ATOM_NODE* placed_new_reg()
    {
        CDB_ATOM_NODE* reg = new_reg(out("lut_a", DB_OPORT_COMB_OUT));
        reg->set_eplace_location(9.0f, 9.0f);
        return reg;
    }
    bool pack(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg, const char* reference)
    {
        FENRO_PACKER packer(*FENRO_DESIGN::Get());
        const bool packed = packer.pack_with_driver(driver, reg, atom(reference));
        EXPECT_TRUE(packer.slots().empty()) << "the packer is reset";
        return packed;
    }
};

TEST_F(PackWithDriver, TakesTheDriversRegisterPositionThenTheOtherHalfAlesInOrder)
{
    struct CASE {
        const char* what;
        std::vector<int> taken;
        int expected;
    };
    const CASE cases[] = {
        {"the driver's own register position", {}, 2},
        // Position 4 would put lut_a's register in lut_b's half, which the checker refuses; 5 is reg_b's.
        {"its one position taken: the next ALE's first", {2}, 7},
        {"then that ALE's second", {2, 7}, 8},
        {"then the next half-ALE's first", {2, 7, 8}, 10},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int slot : c.taken) fill(lab22(), slot);
        CDB_ATOM_NODE* reg = new_reg(out("lut_a", DB_OPORT_COMB_OUT));
        ASSERT_TRUE(pack(out("lut_a", DB_OPORT_COMB_OUT), reg, "sync0"));
        EXPECT_EQ(labs()->get_lab_of_atom(reg, nullptr, nullptr), lab22());
        EXPECT_EQ(position_of(reg), c.expected);
        float x = 0, y = 0;
        ASSERT_TRUE(reg->get_eplace_location(x, y));
        EXPECT_EQ(x, 2.0f) << "the driver's coordinates";
        EXPECT_EQ(y, 2.0f);
        EXPECT_TRUE(tree().is_empty()) << "committed: no outer marker";
        remove_new_atoms(lab22());
    }
}

TEST_F(PackWithDriver, RefusesWithoutChangingAnything)
{
    struct CASE {
        const char* what;
        std::function<CDB_ATOM_OTERM*()> driver;
        const char* reference;
    };
    const CASE cases[] = {
        {"no driver", [] { return static_cast<CDB_ATOM_OTERM*>(nullptr); }, "sync0"},
        {"driver is a register", [this] { return out("reg_a", DB_OPORT_Q); }, "sync0"},
        {"driver outside every LAB", [this] { return comb(new_lut({})); }, "sync0"},
        {"driver LUT on a register position",
         [this] {
             CDB_ATOM_NODE* lut = new_lut({});
             labs()->assign_atom(lut, lab22(), 1, 1);
             return comb(lut);
         },
         "sync0"},
        {"driver LAB not modifiable",
         [this] {
             labs()->set_lab_modifiable(lab22(), false);
             return out("lut_a", DB_OPORT_COMB_OUT);
         },
         "sync0"},
        {"another load of the driver (lut_c) in the reference LAB", [this] { return out("lut_a", DB_OPORT_COMB_OUT); },
         "reg_c"},
        // Last: the mark stays.
        {"a timing dont-touch atom in the target ALE",
         [this] {
             FENRO_DESIGN::Get()->get_tdb()->set_timing_dont_touch(atom("reg_b"), 1);
             return out("lut_a", DB_OPORT_COMB_OUT);
         },
         "sync0"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        CDB_ATOM_OTERM* driver = c.driver();
        CDB_ATOM_NODE* reg = new_reg(out("lut_a", DB_OPORT_COMB_OUT));
        const std::string before = snapshot();
        EXPECT_FALSE(pack(driver, reg, c.reference));
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(labs()->get_lab_of_atom(reg, nullptr, nullptr), -1);
        EXPECT_TRUE(tree().is_empty());
        labs()->set_lab_modifiable(lab22(), true);
        remove_new_atoms(lab22());
        netlist().disconnect(reg->get_input_term_by_type(DB_IPORT_DATA_IN));
    }
}

TEST_F(PackWithDriver, ReferenceLabWithoutExtraAtomsMustStayLegal)
{
    // An excluded LAB is refused by the chip-level acceptance: the move is rolled back.
    labs()->set_lab_excluded(lab_at(5, 5), true);
    CDB_ATOM_NODE* reg = placed_new_reg();
    const std::string before = snapshot();
    EXPECT_FALSE(pack(out("lut_a", DB_OPORT_COMB_OUT), reg, "sync0"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(tree().is_empty());
    // With an extra atom the reference LAB is not checked.
    labs()->assign_atom(new_reg(sources(1).front()), lab_at(5, 5), -1, -1);
    EXPECT_TRUE(pack(out("lut_a", DB_OPORT_COMB_OUT), reg, "sync0"));
    EXPECT_EQ(position_of(reg), 2);
}

TEST_F(PackWithDriver, PartialReconfigurationInputWireLutBlocksItsAle)
{
    // pr|lut_p (position 0) and the input wire-LUT pr|wire_in (position 3) share ALE 0 of the LAB at (6, 3).
    for (const int pr_lab_check : {0, 1}) {
        SCOPED_TRACE(pr_lab_check);
        fenro_settings().fenro_packer_pr_lab_check = pr_lab_check;
        CDB_ATOM_NODE* reg = new_reg(out("pr|lut_p", DB_OPORT_COMB_OUT));
        ASSERT_TRUE(pack(out("pr|lut_p", DB_OPORT_COMB_OUT), reg, "sync0"));
        EXPECT_EQ(position_of(reg), pr_lab_check == 1 ? 2 : 7);
        labs()->assign_atom(reg, -1, -1, -1);
    }
}

TEST_F(PackWithDriver, NestsInsideAnOuterTrial)
{
    const std::string before = snapshot();
    FENRO_CTREE_MARKER* outer = tree().get_marker();
    CDB_ATOM_NODE* reg = placed_new_reg();
    const std::string with_register = snapshot();
    ASSERT_TRUE(pack(out("lut_a", DB_OPORT_COMB_OUT), reg, "sync0"));
    EXPECT_EQ(position_of(reg), 2);
    EXPECT_FALSE(tree().is_empty()) << "kept for the outer trial";
    tree().goto_marker(outer);
    tree().free_marker(outer);
    EXPECT_EQ(snapshot(), with_register) << "the outer trial undoes the move";
    EXPECT_NE(snapshot(), before);
}
}  // namespace
