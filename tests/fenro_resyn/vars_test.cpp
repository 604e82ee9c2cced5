#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fitter/fenro/h/fenro_truth_table.h"
#include "fitter/fenro/h/fenro_vars.h"
#include "host/bdd/h/bdd_qbdd.h"
#include "tests/fenro_resyn/resyn_fixture.h"

namespace {

using RESYN_MASKS::high;

class VARS_TEST : public ResynDesign {
protected:
    BDD_QBDD_MGR mgr{100, 50000, 1000};
    FENRO_VARS vars{nullptr, &mgr, 0, 0};

    std::uint64_t mask_of(const BDD_QBDD& f, const std::vector<int>& order)
    {
        std::uint64_t mask = 0;
        fenro_bdd_to_truth_table(vars, f, order, 0, mask, 0);
        return mask;
    }
};

// Reading a LUT into a BDD and back over its own variables gives its own mask (the host reads rows
// active-low, and the table follows it).
TEST_F(VARS_TEST, LutFunctionRoundTripsThroughTheTruthTable)
{
    const std::uint64_t masks[] = {0x8000000000000000ULL, 0x6996966996696996ULL, 0x0123456789ABCDEFULL,
                                   0xFFFFFFFF00000001ULL};
    int n = 0;
    for (const std::uint64_t mask : masks) {
        const std::string p = "r" + std::to_string(n++) + "_";
        CDB_ATOM_NODE* node = lut(p + "lut", mask, {p + "a", p + "b", p + "c", p + "d", p + "e", p + "f"});
        const BDD_QBDD f = vars.get_node_bdd(node);
        std::vector<int> order;
        for (const char* s : {"a", "b", "c", "d", "e", "f"}) order.push_back(vars.find_var(out(signal(p + s)))->id);
        EXPECT_EQ(mask_of(f, order), mask) << std::hex << mask;
    }
    EXPECT_TRUE(vars.is_active_low());
    EXPECT_EQ(vars.num_vars(), 24);
}

// A buffer in the host's reading is the variable itself; an unconnected input drops out even where the
// mask depends on it; tied inputs give cofactors; one driver on two inputs is one variable.
TEST_F(VARS_TEST, InputsConnectionsAndTiesShapeTheFunction)
{
    const BDD_QBDD a = vars.get_node_bdd(lut("buf", high(0), {"a"}));
    ASSERT_EQ(vars.num_vars(), 1);
    EXPECT_TRUE(a == vars.var(0)->bdd);

    // a AND b with input 1 unconnected: the union over both values of b, i.e. a.
    EXPECT_TRUE(vars.get_node_bdd(lut("open", high(0) & high(1), {"a", ""})) == a);
    // Tied high, b reads 1: a; tied low: false.
    EXPECT_TRUE(vars.get_node_bdd(lut("tie1", high(0) & high(1), {"a", "vcc"})) == a);
    EXPECT_TRUE(vars.get_node_bdd(lut("tie0", high(0) & high(1), {"a", "gnd"})).is_false());

    // a XOR a through two inputs is false; refs count both reads.
    const int refs_before = vars.var(0)->refs;
    EXPECT_TRUE(vars.get_node_bdd(lut("xor", high(0) ^ high(1), {"a", "a"})).is_false());
    EXPECT_EQ(vars.var(0)->refs, refs_before + 2);
    EXPECT_EQ(vars.num_vars(), 1);
    EXPECT_EQ(vars.var(0)->iterm, netlist().find_atom("buf")->get_input_term_by_type(DB_IPORT_DATAA));
    // New atoms have no timing node: the table is not valid for timing.
    EXPECT_FALSE(vars.is_valid());
}

// A LUT whose only connected inputs are tied, seen first, uses the host's polarity instead of failing.
TEST_F(VARS_TEST, TiedOnlyLutBeforeAnyDrivenInputIsRead)
{
    EXPECT_TRUE(vars.get_node_bdd(lut("const", high(0), {"vcc"})).is_true());
    EXPECT_TRUE(vars.get_node_bdd(lut("const0", high(0), {"gnd"})).is_false());
}

TEST_F(VARS_TEST, ConstantsGiveAllOrNoBits)
{
    EXPECT_EQ(mask_of(mgr.true_bdd(), {0, 1, 2, 3, 4, 5}), ~std::uint64_t{0});
    EXPECT_EQ(mask_of(mgr.false_bdd(), {0, 1, 2, 3, 4, 5}), 0u);
    // A variable outside the order yields no bits where the function is not constant.
    vars.get_node_bdd(lut("two", high(0) | high(1), {"a", "b"}));
    EXPECT_EQ(mask_of(vars.var(0)->bdd, {1}), 0u);
}

// Truth table value of a twelve-variable table for an assignment.
bool table_bit(const FENRO_TRUTH_TABLE& t, unsigned k) { return ((t[k / 64] >> (k % 64)) & 1U) != 0; }

TEST(EXPAND_LUTMASK_TEST, PlacementsMoveTieAndKeepInputs)
{
    const std::uint64_t mask = 0x0123456789ABCDEFULL;
    const FENRO_TRUTH_TABLE same = fenro_expand_lutmask(mask, {0, 1, 2, 3, 4, 5});
    for (const std::uint64_t word : same) EXPECT_EQ(word, mask);

    struct CASE {
        std::array<int, 6> placement;
    };
    const CASE cases[] = {{{6, 7, 8, 9, 10, 11}}, {{11, 0, 5, 6, 1, 3}}, {{-1, 4, -2, 9, 2, 0}}, {{1, 0, 3, 2, 5, 4}}};
    for (const CASE& c : cases) {
        const FENRO_TRUTH_TABLE t = fenro_expand_lutmask(mask, c.placement);
        for (unsigned k = 0; k < 4096; ++k) {
            unsigned row = 0;
            for (int i = 0; i < 6; ++i) {
                const int p = c.placement[static_cast<std::size_t>(i)];
                const bool value = p == -1 ? true : p == -2 ? false : ((k >> p) & 1U) != 0;
                row |= (value ? 1U : 0U) << i;
            }
            ASSERT_EQ(table_bit(t, k), ((mask >> row) & 1U) != 0) << "assignment " << k;
        }
    }
}

}  // namespace
