#include "tests/fenro_apply/apply_fixture.h"

#include "host/netlist/h/a2c_interface.h"
#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/place/h/fmain_lab_manager.h"

#include <gtest/gtest.h>

namespace {
// The LAB test of the apply step on the model design. LAB (2,2) holds lut_a/reg_a in the first half of
// ALE 0 and lut_b/reg_b in its second half; LAB (5,5) holds the registers sync0 and sync1 of ALE 0's first
// half; lut_c stands in a third LAB.
class ApplyLegalize : public ApplyStep {
protected:
    // The trial edits run before routing: the LEIM assignments the design reader gives placed atoms (a
    // routed design's A2C mappings) would keep their LABs from being packed.
    ApplyLegalize()
    {
        A2C_INTERFACE* a2c = A2C_INTERFACE::get_instance();
        for (const char* name : {"lut_c", "sync0", "sync1"}) {
            for (const CDB_ATOM_ITERM* iterm : atom(name)->iterms())
                a2c->delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(iterm), true);
            for (const CDB_ATOM_OTERM* oterm : atom(name)->oterms())
                a2c->delete_atom_mapping(CDB_ATOM_LOGICAL_PORT(oterm), false);
        }
    }
    int lab22() { return labs()->fetch_lab_id_at_location(2, 2); }
    int lab55() { return labs()->fetch_lab_id_at_location(5, 5); }
    // Moves lut_c into LAB (5,5) without a slot: a new atom there.
    bool move_lut_c_in()
    {
        amu->move_to_lab(atom("lut_c"), lab55(), -1, -1);
        return true;
    }
    // Feeds reg_b (second half of ALE 0) from the first half's LUT: LAB (2,2) becomes illegal.
    bool feed_reg_b_across_halves()
    {
        amu->change_iterms_driver({in("reg_b", DB_IPORT_DATA_IN)}, out("lut_a", DB_OPORT_COMB_OUT));
        return true;
    }
    std::string slacks() { return slack_image(*tdb->get_timing_netlist()); }
};

TEST_F(ApplyLegalize, DestinationLabIsRepackedAndTheChangeKept)
{
    auto move = soln([this] { return move_lut_c_in(); });
    move->m_dest_lab = lab55();
    EXPECT_TRUE(engine->apply_solution(*move, true, true, false));
    int ale = -1;
    int position = -1;
    EXPECT_EQ(labs()->get_lab_of_atom(atom("lut_c"), &ale, &position), lab55());
    // ALE 0's first half keeps its wire-LUT for sync0 and sync1, which read two signals from outside it.
    EXPECT_EQ(ale * 6 + position, 3) << "the second LUT position of ALE 0";
    std::vector<CDB_ATOM_NODE*> new_atoms;
    labs()->get_new_atoms(lab55(), new_atoms);
    EXPECT_TRUE(new_atoms.empty());
    EXPECT_EQ(count("Legalize to preserve timing succeeded"), 1);
    EXPECT_TRUE(tree().is_empty());
    EXPECT_TRUE(FENRO_DESIGN::Get()->is_lab_legal(lab55(), 0));
}

TEST_F(ApplyLegalize, IllegalLabOrFailedRepackRollsEverythingBack)
{
    struct CASE {
        const char* what;
        std::function<bool()> change;
        std::function<void(TEST_SOLN&)> set;
    };
    const CASE cases[] = {
        {"source LAB illegal", [this] { return feed_reg_b_across_halves(); },
         [this](TEST_SOLN& s) { s.m_src_lab_id = lab22(); }},
        {"affected LAB illegal", [this] { return feed_reg_b_across_halves(); },
         [this](TEST_SOLN& s) { s.m_affected_labs = {lab22()}; }},
        {"destination refuses the repack", [this] { return move_lut_c_in(); },
         [this](TEST_SOLN& s) {
             s.m_dest_lab = lab55();
             labs()->set_lab_excluded(lab55(), true);
         }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string netlist_before = snapshot();
        const std::string slacks_before = slacks();
        auto s = soln(c.change);
        c.set(*s);
        EXPECT_FALSE(engine->apply_solution(*s, true, true, false));
        EXPECT_EQ(snapshot(), netlist_before);
        EXPECT_EQ(slacks(), slacks_before);
        EXPECT_TRUE(tree().is_empty());
        EXPECT_EQ(s->m_commits, 0);
        labs()->set_lab_excluded(lab55(), false);
    }
}

TEST_F(ApplyLegalize, TimingWorseAfterLegalizeIsOnlyReported)
{
    const int cost_before = cost();
    auto s = soln([this] { return lengthen_a_path() && move_lut_c_in(); });
    s->m_dest_lab = lab55();
    EXPECT_TRUE(engine->apply_solution(*s, true, true, false));
    EXPECT_LT(cost(), cost_before);
    EXPECT_EQ(count("** Timing worse after legalize"), 1);
    EXPECT_EQ(s->m_commits, 1);
    EXPECT_TRUE(tree().is_empty());
}
}  // namespace
