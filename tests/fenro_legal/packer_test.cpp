/*
 * Exercises FENRO_PACKER, which finds slots in one LAB for an atom and optionally its dedicated
 * LUT. The pack tests hand it a 60-entry slot vector, index meaning slot and null meaning free,
 * and read the chosen places from the output vector. Six slots form an ALE: offsets 0 and 3 hold
 * LUTs, the others registers. Packing tries a direct placement first and may then rearrange atoms
 * already present, while the packer's own slot book must be empty again afterwards. The last test
 * drives that book by hand through begin_lab, assign_slot, check_slots and reset.
 */
#include "tests/fenro_legal/legal_fixture.h"

#include "fitter/fenro/h/fenro_design.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

namespace {
class Packer : public LabLegality {
protected:
    // A LAB where a new register fed by X cannot join with the present atoms in their slots: X (five
    // inputs) alone in ALE 0 with registers at 1 and 2, Y (five inputs, `shared` of them X's) alone in ALE
    // 1 with four registers, ALEs 2..9 full. Its registers and small LUTs are fed from outside; X's registers
    // by X's first input, which Y shares: beside a LUT they reach only their half's bypass LEIM, and when Y
    // joins X the two LUTs take all eight LEIMs.
    struct CROWDED_LAB {
        std::vector<CDB_ATOM_NODE*> slots = std::vector<CDB_ATOM_NODE*>(60, nullptr);
        CDB_ATOM_NODE* x = nullptr;
        CDB_ATOM_NODE* y = nullptr;
        // Not entered in slots: this is the atom the test asks the packer to add.
        CDB_ATOM_NODE* new_reg = nullptr;
    };
    CROWDED_LAB crowded_lab(int shared)
    {
        const std::vector<CDB_ATOM_OTERM*> src = sources(11);
        CROWDED_LAB lab;
        lab.x = new_lut({src[0], src[1], src[2], src[3], src[4]});
        std::vector<CDB_ATOM_OTERM*> y_inputs(src.begin(), src.begin() + shared);
        // Y always ends up with five inputs: with shared = 2 it gets src 0, 1, 5, 6, 7, so X and Y
        // need 5 + 5 - 2 = 8 distinct signals; with shared = 1 they need 9, one more than an ALE's
        // eight inputs.
        y_inputs.insert(y_inputs.end(), src.begin() + 5, src.begin() + 10 - shared);
        lab.y = new_lut(y_inputs);
        lab.slots[0] = lab.x;
        lab.slots[6] = lab.y;
        for (int slot = 0; slot < 60; ++slot) {
            // Slots 3 to 5 are the free half of ALE 0, and slot 9 is the LUT position beside Y. X
            // and Y are already placed, so the loop must not overwrite them.
            if (slot == 3 || slot == 4 || slot == 5 || slot == 9 ||
                lab.slots[static_cast<std::size_t>(slot)] != nullptr)
                continue;
            lab.slots[static_cast<std::size_t>(slot)] =
                slot % 3 == 0 ? new_lut({src[10]}) : new_reg(slot < 3 ? src[0] : src[10]);
        }
        lab.new_reg = new_reg(comb(lab.x));
        return lab;
    }
    int lab55() { return lab_at(5, 5); }
};

TEST_F(Packer, SlotModelPairsTheLutPositionsOfEachAle)
{
    // Slots 0 and 3 of an ALE are partners both ways, so 57, at offset 3 of the ALE starting at
    // 54, pairs with 54. Register slots have no partner and give -1.
    const std::pair<int, int> partners[] = {{0, 3}, {3, 0}, {6, 9}, {57, 54}, {1, -1}, {2, -1}, {4, -1}, {59, -1}};
    for (const auto& [slot, partner] : partners) EXPECT_EQ(FENRO_PACKER::partner_lut_slot(slot), partner) << slot;
}

TEST_F(Packer, LabSizesOtherThanSixtySlotsAreAnInternalError)
{
    // Base 44 has 12 ALMs per LAB.
    FENRO_AMU::destroy();
    // Teardown runs in the reverse order of the setup below: AMU, design, then timing netlist. The
    // fixture's amu pointer is reassigned at the end so that it does not keep pointing at the
    // destroyed object.
    fenro_delete_design();
    TDB_MANAGER::get()->delete_tdb_netlist();
    session.load_device(TEST_SUPPORT::example_device_path("tiny44"));
    session.load_design(TEST_SUPPORT::example_design_path("model"));
    create_session_timing_netlist(session);
    create(FENRO_STRATEGY_POST_QUENCH);
    amu = FENRO_AMU::create(true);
    ASSERT_EQ(labs()->num_bles_per_lab(), 72);
    // 12 ALMs of six slots make 72, so the constructor itself must raise the error, before any LAB
    // is packed.
    TEST_SUPPORT::expect_internal_error([] { FENRO_PACKER packer(*FENRO_DESIGN::Get()); }, "m_bles_per_lab == 60",
                                        "FENRO");
}

TEST_F(Packer, DedicatedPairTakesTheSecondRegisterPositionBeforeTheFirst)
{
    struct CASE {
        const char* what;
        bool second_positions_taken;
        int lut_slot;
        int reg_slot;
    };
    for (const CASE& c : {CASE{"empty LAB", false, 0, 2}, CASE{"every second position taken", true, 0, 1}}) {
        SCOPED_TRACE(c.what);
        std::vector<CDB_ATOM_NODE*> slots(60, nullptr);
        CDB_ATOM_OTERM* outside = sources(1).front();
        // Fills slots 2, 5, 8 up to 59, leaving the first register position of every half free, so
        // the pair still fits in ALE 0 but the register falls back to slot 1.
        if (c.second_positions_taken)
            for (int slot = 2; slot < 60; slot += 3) slots[static_cast<std::size_t>(slot)] = new_reg(outside);
        CDB_ATOM_NODE* lut = new_lut({outside});
        CDB_ATOM_NODE* reg = new_reg(comb(lut));
        FENRO_PACKER packer(*FENRO_DESIGN::Get());
        std::vector<CDB_ATOM_NODE*> out;
        // The register is the atom to pack and the LUT that feeds it goes in as its companion. The
        // final true forbids repacking, so the result comes from the direct attempt alone.
        ASSERT_TRUE(packer.pack(lab55(), slots, reg, lut, &out, nullptr, true));
        EXPECT_EQ(slot_of(out, lut), c.lut_slot);
        EXPECT_EQ(slot_of(out, reg), c.reg_slot);
        for (int slot = 0; slot < 60; ++slot) {
            if (slots[static_cast<std::size_t>(slot)] != nullptr) {
                EXPECT_EQ(out[static_cast<std::size_t>(slot)], slots[static_cast<std::size_t>(slot)])
                    << "kept in place";
            }
        }
        EXPECT_TRUE(packer.slots().empty()) << "clean after the packing";
    }
}

TEST_F(Packer, RepackMakesRoomWhenTheDirectPackFails)
{
    struct CASE {
        const char* what;
        int shared;
        bool no_repack;
        int use_repack;
        bool packs;
    };
    const CASE cases[] = {
        {"Y joins X, the register takes X's half", 2, false, 1, true},
        {"no-repack flag", 2, true, 1, false},
        {"repack switched off", 2, false, 0, false},
        {"no lone five-input LUT can join another", 1, false, 1, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Set on every pass because the setting outlives the packer and the cases differ in it.
        fenro_settings().fenro_packer_use_repack = c.use_repack;
        const CROWDED_LAB lab = crowded_lab(c.shared);
        FENRO_PACKER packer(*FENRO_DESIGN::Get());
        std::vector<CDB_ATOM_NODE*> out;
        ASSERT_EQ(packer.pack(lab55(), lab.slots, lab.new_reg, nullptr, &out, nullptr, c.no_repack), c.packs);
        EXPECT_TRUE(packer.slots().empty());
        // After a failed pack only the empty slot book is checked; the output vector is not read.
        if (!c.packs) continue;
        EXPECT_EQ(slot_of(out, lab.x), 0);
        EXPECT_EQ(slot_of(out, lab.y), 3) << "Y moved beside X";
        EXPECT_EQ(slot_of(out, lab.new_reg), 2) << "dedicated to X";
        // X's former registers may change slots, since the new register takes slot 2, which one of
        // them held. None may be dropped.
        for (const CDB_ATOM_NODE* atom : lab.slots) {
            if (atom != nullptr) {
                EXPECT_NE(slot_of(out, atom), -1) << "every atom keeps a slot";
            }
        }
        // Slot 12 starts ALE 2. Only the two ALEs involved in the move may change; the full ones
        // must stay exactly as they were.
        for (int slot = 12; slot < 60; ++slot)
            EXPECT_EQ(out[static_cast<std::size_t>(slot)], lab.slots[static_cast<std::size_t>(slot)]) << slot;
    }
}

TEST_F(Packer, TooManyLabLinesIsReportedByTheDirectAttempt)
{
    const std::vector<CDB_ATOM_OTERM*> src = sources(4);
    std::vector<CDB_ATOM_NODE*> slots(60, nullptr);
    slots[0] = new_lut({src[0], src[1], src[2]});
    CDB_ATOM_NODE* lut = new_lut({src[3]});
    // The LUT in slot 0 already brings three distinct signals from outside, so the new LUT's
    // src[3] would be the fourth line.
    labs()->set_lab_line_limit(3);
    // With the quick check on, the LAB lines fail before the direct attempt; off, the direct attempt
    // reports them.
    for (const int check_feasible : {1, 0}) {
        SCOPED_TRACE(check_feasible);
        fenro_settings().fenro_packer_check_feasible = check_feasible;
        FENRO_PACKER packer(*FENRO_DESIGN::Get());
        // Starts as true so that the pass with the quick check on proves that pack writes false,
        // not merely that it leaves the flag alone.
        bool too_many = true;
        EXPECT_FALSE(packer.pack(lab55(), slots, lut, nullptr, nullptr, &too_many, false));
        EXPECT_EQ(too_many, check_feasible == 0);
    }
    labs()->set_lab_line_limit(4);
    FENRO_PACKER packer(*FENRO_DESIGN::Get());
    std::vector<CDB_ATOM_NODE*> out;
    EXPECT_TRUE(packer.pack(lab55(), slots, lut, nullptr, &out, nullptr, false));
    // With four lines allowed the small LUT joins the three-input one as its partner in ALE 0.
    EXPECT_EQ(slot_of(out, lut), 3);
}

TEST_F(Packer, SlotBookChecksCountOvercapacityAndCleanState)
{
    FENRO_PACKER packer(*FENRO_DESIGN::Get());
    packer.begin_lab(nullptr, lab55());
    // A second begin_lab without a reset in between is refused, because the book tracks one LAB at
    // a time.
    TEST_SUPPORT::expect_internal_error([&] { packer.begin_lab(nullptr, lab55()); }, "m_lab_id == -1", "FENRO");
    CDB_ATOM_NODE* lut = new_lut({});
    CDB_ATOM_NODE* reg = new_reg(comb(lut));
    packer.assign_slot(lut, 0, -1);
    packer.assign_slot(reg, 2, -1);
    // The refused assignment must leave the book unchanged: the count of 2 checked next still
    // holds.
    TEST_SUPPORT::expect_internal_error([&] { packer.assign_slot(reg, 0, -1); }, "m_slots[slot] == 0", "FENRO");
    EXPECT_TRUE(packer.check_slots(2));
    EXPECT_FALSE(packer.check_slots(3)) << "count mismatch";
    EXPECT_TRUE(packer.check_slots(0)) << "no expected count";
    // Valid slots are 0 to 59. Slot 60 is accepted on assignment and only reported by check_slots,
    // even when no count is expected.
    packer.assign_slot(new_reg(comb(lut)), 60, -1);
    EXPECT_FALSE(packer.check_slots(0)) << "overcapacity";
    packer.reset();
    // Succeeds only if reset has cleared the LAB id as well as the slots.
    packer.begin_lab(nullptr, lab55());
    packer.reset();
}
}  // namespace
