#include "tests/fenro_legal/legal_fixture.h"

#include "fitter/fenro/h/fenro_blegal.h"
#include "fitter/fenro/h/fenro_design.h"
#include "host/fitcc/h/cmp_facade.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/timing/h/pti_dem_misc.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

namespace {

class Legaliser : public LabLegality {
protected:
    ~Legaliser() override { PTI_DEM_MISC::clear(); }

    // LAB (8,4) with every LUT position taken: 19 input-less fillers (kept out of bumps through the excluded
    // attribute) and `bumpable`, a copy of lut_a that drives lut_c; `incoming`, a copy of lut_b driving reg_b,
    // waits in the LAB without a position.
    void crowd_lab()
    {
        full = lab_at(8, 4);
        target = lab_at(6, 4);
        ASSERT_NE(full, -1);
        ASSERT_NE(target, -1);
        bumpable = amu->dup_oterm(out("lut_a", DB_OPORT_COMB_OUT), {in("lut_c", DB_IPORT_DATAB)})->get_my_node();
        incoming = amu->dup_oterm(out("lut_b", DB_OPORT_COMB_OUT), {in("reg_b", DB_IPORT_DATA_IN)})->get_my_node();
        for (int slot = 0; slot < 60; slot += 3) {
            if (slot == 27) continue;
            CDB_ATOM_NODE* filler = new_lut({});
            labs()->assign_atom(filler, full, slot / 6, slot % 6);
            excluded.set(filler, 1);
        }
        amu->move_to_lab(bumpable, full, 4, 3);
        amu->move_to_lab(incoming, full, -1, -1);
        FENRO_DESIGN::Get()->get_tdb()->update_timing_netlist();
    }
    int lab_of(const CDB_ATOM_NODE* atom) { return labs()->get_lab_of_atom(atom, nullptr, nullptr); }
    std::vector<CDB_ATOM_NODE*> new_atoms(int lab)
    {
        std::vector<CDB_ATOM_NODE*> out;
        labs()->get_new_atoms(lab, out);
        return out;
    }
    // A locator offering `labs` in order with margins falling by one.
    static FENRO_BLEGAL_LOCATOR offering(std::vector<int> labs, std::vector<CDB_ATOM_OTERM*>* asked = nullptr)
    {
        return [labs, asked](CDB_ATOM_OTERM* driver, CDB_ATOM_OTERM*, CDB_ATOM_ITERM*, const FENRO_WNS_MAP&,
                             const FENRO_EXCLUDED_LABS* excluded) {
            if (asked != nullptr) asked->push_back(driver);
            std::vector<FENRO_BLEGAL_LOCATION> out;
            for (std::size_t i = 0; i < labs.size(); ++i)
                if (excluded == nullptr || !excluded->contains(labs[i]))
                    out.push_back(FENRO_BLEGAL_LOCATION{labs[i], 100 - static_cast<int>(i), static_cast<int>(i)});
            return out;
        };
    }

    AMM_ATOM_ATTR_SPARSE<int> excluded{"legal_test_excluded", FENRO_DESIGN::Get()->get_amu_util()};
    int full = -1;
    int target = -1;
    CDB_ATOM_NODE* bumpable = nullptr;
    CDB_ATOM_NODE* incoming = nullptr;
};

TEST_F(Legaliser, LabWithoutNewAtomsIsAnsweredByTheLabCheck)
{
    FENRO_BLEGAL legaliser;
    const std::string start = snapshot();
    EXPECT_TRUE(legaliser.legalize_preserve_timing(lab_at(2, 2), 1, nullptr, nullptr, 0));
    EXPECT_EQ(snapshot(), start);
    EXPECT_TRUE(legaliser.legalize_labs({}, 1, FENRO_WNS_MAP{}));
}

// The new LUT does not fit: the only movable LUT of the LAB is bumped to the LAB the locator offers, the new
// LUT takes its position, and both LABs are legal.
TEST_F(Legaliser, BumpMovesAMovableLutOutToMakeRoom)
{
    crowd_lab();
    FENRO_BLEGAL legaliser(&excluded);
    std::vector<CDB_ATOM_OTERM*> asked;
    legaliser.set_locator(offering({full, target}, &asked));
    ASSERT_TRUE(legaliser.legalize_preserve_timing(full, 1, nullptr, nullptr, 0));
    EXPECT_EQ(lab_of(bumpable), target);
    EXPECT_EQ(slot_of(labs()->get_lab_atoms(full), incoming), 27);
    EXPECT_TRUE(new_atoms(full).empty());
    EXPECT_TRUE(new_atoms(target).empty());
    EXPECT_TRUE(FENRO_DESIGN::Get()->is_lab_legal(full, 0));
    EXPECT_TRUE(FENRO_DESIGN::Get()->is_lab_legal(target, 0));
    EXPECT_EQ(asked, (std::vector<CDB_ATOM_OTERM*>{bumpable->get_output_term_by_type(DB_OPORT_COMB_OUT)}));
    EXPECT_EQ(count("  Bump succeeded (group 0 with 1 elements)"), 1);
    EXPECT_EQ(count("Legalize to preserve timing succeeded"), 1);
    EXPECT_TRUE(tree().is_empty());
}

// Nowhere to bump to: the legalisation fails, names the LAB and leaves the netlist exactly as it was.
TEST_F(Legaliser, UnrepairableLabRollsBackAndNamesTheLab)
{
    crowd_lab();
    const std::string start = snapshot();
    FENRO_BLEGAL legaliser(&excluded);
    legaliser.set_locator(offering({}));
    const FENRO_WNS_MAP before = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    EXPECT_FALSE(legaliser.legalize_preserve_timing(full, 1, in("reg_b", DB_IPORT_DATA_IN), &before, 0));
    EXPECT_EQ(snapshot(), start);
    EXPECT_EQ(count("Cluster " + std::to_string(full) + " cannot be made legal; its changes are undone"), 1);
    // With the caller's map but no timing failure seen, the relaxed step only tries the move-out.
    EXPECT_EQ(count("Skip bump-legalize because no previous timing failure."), 1);
    EXPECT_EQ(count("Try move-out atom " + std::to_string(incoming->get_id()) + " with relaxed timing"), 1);
    EXPECT_TRUE(tree().is_empty());
}

// Relaxed move-out: the new LUT itself goes to the offered LAB.
TEST_F(Legaliser, RelaxedStepMovesTheNewAtomOut)
{
    crowd_lab();
    excluded.set(bumpable, 1);
    FENRO_BLEGAL legaliser(&excluded);
    legaliser.set_locator(offering({target}));
    const FENRO_WNS_MAP before = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    // A caller local cost far below anything reachable: the relaxed local test passes.
    ASSERT_TRUE(legaliser.legalize_preserve_timing(full, 1, in("reg_b", DB_IPORT_DATA_IN), &before, INT_MIN + 1));
    EXPECT_EQ(lab_of(incoming), target);
    EXPECT_EQ(lab_of(bumpable), full);
    EXPECT_EQ(count("Legalize with relaxed timing succeeded"), 1);
}

// recover_lab bumps a LUT out of a LAB made illegal by a register fed from the other half of its ALE.
TEST_F(Legaliser, RecoverBumpsTheLutThatMakesTheLabIllegal)
{
    const int lab = lab_at(10, 4);
    CDB_ATOM_NODE* lut = amu->dup_oterm(out("lut_a", DB_OPORT_COMB_OUT), {in("lut_c", DB_IPORT_DATAB)})->get_my_node();
    CDB_ATOM_NODE* reg = amu->dup_oterm(out("reg_a", DB_OPORT_Q), {in("lut_b", DB_IPORT_DATAB)})->get_my_node();
    amu->change_iterms_driver({reg->get_input_term_by_type(DB_IPORT_DATA_IN)},
                              lut->get_output_term_by_type(DB_OPORT_COMB_OUT));
    amu->move_to_lab(lut, lab, 0, 0);
    amu->move_to_lab(reg, lab, 0, 4);
    FENRO_DESIGN::Get()->get_tdb()->update_timing_netlist();
    ASSERT_FALSE(FENRO_DESIGN::Get()->is_lab_legal(lab, 0));
    const std::string start = snapshot();
    FENRO_BLEGAL legaliser;
    // Without a location the LAB stays as it was.
    legaliser.set_locator(offering({}));
    EXPECT_FALSE(legaliser.recover_lab(lab));
    EXPECT_EQ(snapshot(), start);
    legaliser.set_locator(offering({lab_at(8, 6)}));
    EXPECT_TRUE(legaliser.recover_lab(lab));
    EXPECT_EQ(lab_of(lut), lab_at(8, 6));
    EXPECT_EQ(lab_of(reg), lab);
    EXPECT_TRUE(FENRO_DESIGN::Get()->is_lab_legal(lab, 0));
}

TEST_F(Legaliser, TryPlaceAtomPacksItIntoAFreePosition)
{
    const int lab = lab_at(6, 4);
    CDB_ATOM_NODE* copy = amu->dup_oterm(out("lut_a", DB_OPORT_COMB_OUT), {in("lut_c", DB_IPORT_DATAB)})->get_my_node();
    amu->move_to_lab(copy, lab, -1, -1);
    FENRO_BLEGAL legaliser;
    ASSERT_TRUE(legaliser.try_place_atom_in_lab(lab, copy, true));
    EXPECT_NE(slot_of(labs()->get_lab_atoms(lab), copy), -1);
    EXPECT_TRUE(new_atoms(lab).empty());
}

TEST_F(Legaliser, ImproveLocNeverTriesTheCurrentLab)
{
    FENRO_BLEGAL legaliser;
    std::vector<CDB_ATOM_OTERM*> asked;
    const int lab = lab_at(2, 2);
    const FENRO_WNS_MAP map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    // An unreachable bound: every location is tried and undone.
    legaliser.set_locator(offering({lab, lab_at(8, 4), lab_at(6, 4)}, &asked));
    const std::string start = snapshot();
    EXPECT_FALSE(legaliser.improve_loc(atom("reg_a"), lab, map, INT_MAX));
    EXPECT_EQ(snapshot(), start);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(count("ImproveLoc failed: margin = "), 1);
    // A bound below the margin anywhere: the best location other than the current LAB takes the register.
    EXPECT_TRUE(legaliser.improve_loc(atom("reg_a"), lab, map, INT_MIN));
    EXPECT_EQ(lab_of(atom("reg_a")), lab_at(8, 4));
}

// Swapped ALEs whose LUT pairs stay together roll nothing; a LUT with a new partner rolls both LUTs of
// that ALE; an extended-mode LUT is never rolled.
TEST_F(Legaliser, RollListHoldsTheLutsWhosePartnerChanged)
{
    FENRO_BLEGAL legaliser;
    const std::vector<CDB_ATOM_OTERM*> src = sources(1);
    CDB_ATOM_NODE* a = new_lut(src);
    CDB_ATOM_NODE* b = new_lut(src);
    CDB_ATOM_NODE* c = new_lut(src);
    CDB_ATOM_NODE* d = new_lut(src);
    std::vector<CDB_ATOM_NODE*> current(60, nullptr);
    current[0] = a;
    current[3] = b;
    current[6] = c;
    std::vector<CDB_ATOM_NODE*> swapped(60, nullptr);
    swapped[6] = a;
    swapped[9] = b;
    swapped[0] = c;
    std::vector<CDB_ATOM_NODE*> list;
    legaliser.collect_roll_luts(current, swapped, list);
    EXPECT_TRUE(list.empty());
    std::vector<CDB_ATOM_NODE*> repartnered = current;
    repartnered[3] = c;
    repartnered[6] = b;
    legaliser.collect_roll_luts(current, repartnered, list);
    EXPECT_EQ(list, (std::vector<CDB_ATOM_NODE*>{a, c, b}));
    d->set_bit(44, true);
    std::vector<CDB_ATOM_NODE*> with_extended = current;
    with_extended[9] = d;
    list.clear();
    legaliser.collect_roll_luts(current, with_extended, list);
    EXPECT_EQ(list, (std::vector<CDB_ATOM_NODE*>{c}));
    TEST_SUPPORT::expect_internal_error([&] { legaliser.collect_roll_luts(current, {}, list); },
                                        "curr_slots.size() == slots.size()", "FENRO");
}

// Most critical LAB first: each LAB's margin is the smallest margin of its atoms.
TEST_F(Legaliser, LegalizeLabsTakesTheMostCriticalLabFirst)
{
    const FENRO_WNS_MAP map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
    const FENRO_TDB_API& tdb = *FENRO_DESIGN::Get()->get_tdb();
    std::vector<std::pair<int, int>> expected;  // (margin, LAB)
    for (const int lab : {lab_at(2, 2), lab_at(3, 5), lab_at(5, 5)}) {
        int margin = INT_MAX;
        for (const CDB_ATOM_NODE* node : labs()->get_lab_atoms(lab))
            if (node != nullptr) margin = std::min(margin, tdb.get_atom_min_margin(node, map));
        expected.emplace_back(margin, lab);
    }
    std::sort(expected.begin(), expected.end());
    FENRO_BLEGAL legaliser;
    EXPECT_TRUE(legaliser.legalize_labs({lab_at(2, 2), lab_at(3, 5), lab_at(5, 5)}, 1, map));
    const auto records = msg_captured(MSG_KIND::DEBUG, "FENRO");
    std::vector<std::string> lines;
    for (const MSG_RECORD& record : records)
        if (record.text.starts_with("Lab: ")) lines.push_back(record.text);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i],
                  "Lab: " + std::to_string(expected[i].second) + "  Margin: " + std::to_string(expected[i].first));
    EXPECT_EQ(count("Begin legalize of 3 labs"), 1);
}

// On family 54 a register may join a LAB only while its SCLR and clock/clock-enable mixes stay feasible.
TEST_F(Legaliser, QuickRejectOfRegistersOnFamily54)
{
    FITCC_ENV::get_env()->get_cmp()->set_device_family_code(54);
    restart_with("fenro_legal_test_restart", "on");
    FENRO_BLEGAL legaliser;
    const std::vector<CDB_ATOM_OTERM*> src = sources(6);
    const auto reg_with = [&](CDB_ATOM_OTERM* sclr, CDB_ATOM_OTERM* clk, CDB_ATOM_OTERM* ena) {
        CDB_ATOM_NODE* reg = new_reg(src[5]);
        if (sclr != nullptr) netlist().connect(sclr, netlist().get_or_create_iterm(reg, DB_IPORT_SCLR, 0));
        if (clk != nullptr) netlist().connect(clk, netlist().get_or_create_iterm(reg, DB_IPORT_CLK, 0));
        if (ena != nullptr) netlist().connect(ena, netlist().get_or_create_iterm(reg, DB_IPORT_ENA, 0));
        return reg;
    };
    struct CASE {
        const char* what;
        std::vector<std::pair<int, int>> others;  // (slot, SCLR source index or -1 / clock source index)
        bool sclr;                                // the others differ in SCLR, else in clock
        bool feasible;
    };
    const CASE cases[] = {
        {"one other SCLR anywhere", {{7, 1}}, true, true},
        {"two in one ALE at fragments 1 and 4", {{1, 1}, {4, 2}}, true, true},
        {"two in one ALE at fragments 1 and 2", {{1, 1}, {2, 2}}, true, false},
        {"two in different ALEs", {{1, 1}, {10, 2}}, true, false},
        {"three", {{1, 1}, {4, 2}, {7, 3}}, true, false},
        {"two other clock pairs", {{1, 1}, {7, 2}}, false, true},
        {"three pairs, one used once", {{1, 1}, {7, 2}, {13, 3}}, false, true},
        {"three pairs, each twice apart", {{1, 1}, {7, 1}, {13, 2}, {19, 2}, {25, 3}, {31, 3}}, false, false},
        {"four pairs", {{1, 1}, {7, 2}, {13, 3}, {19, 4}}, false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CDB_ATOM_NODE*> slots(60, nullptr);
        for (const auto& [slot, source] : c.others)
            slots[static_cast<std::size_t>(slot)] =
                c.sclr ? reg_with(src[static_cast<std::size_t>(source)], src[0], nullptr)
                       : reg_with(nullptr, src[static_cast<std::size_t>(source)], nullptr);
        CDB_ATOM_NODE* reg = reg_with(c.sclr ? src[0] : nullptr, src[0], nullptr);
        EXPECT_EQ(legaliser.quick_reject(lab_at(2, 2), slots, reg), c.feasible);
    }
}

}  // namespace
