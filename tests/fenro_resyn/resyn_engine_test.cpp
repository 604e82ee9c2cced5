#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_resyn.h"
#include "host/bdd/h/bdd_qbdd.h"
#include "host/core/h/cfg.h"
#include "tests/fenro_resyn/resyn_fixture.h"

namespace {

using RESYN_MASKS::high;

// Masks over inputs 0..3 in the host's reading.
std::uint64_t and4() { return high(0) & high(1) & high(2) & high(3); }
std::uint64_t and_or4() { return (high(0) & high(1)) | (high(2) & high(3)); }
std::uint64_t xor3() { return high(0) ^ high(1) ^ high(2); }

// The engine on a cone of fixture LUTs. They have no timing: every input gets a margin of 1000 ps, so that
// divisor outputs (which pay a LUT delay) stay positive as in a timed cone.
class ENGINE_TEST : public ResynDesign {
protected:
    ENGINE_TEST()
    {
        // The six-input default delays 245, 245, 151, 145, 86, 48.
        cfg_set_value("fenro_resyn_charz_use_fdi", "off");
    }
    ~ENGINE_TEST() override
    {
        if (engine != nullptr) engine->cleanup();
    }

    // The root's function with the absorbed LUTs composed in, stored as the function to decompose.
    BDD_QBDD collect(CDB_ATOM_NODE* root, const std::vector<CDB_ATOM_NODE*>& absorbed, int lut_limit = -1)
    {
        engine = std::make_unique<FENRO_RESYN>(lut_limit, false);
        engine->init_lut_delays();
        engine->setup(root, nullptr);
        FENRO_VARS& vars = *engine->vars();
        BDD_QBDD f = vars.get_node_bdd(root);
        for (CDB_ATOM_NODE* lut : absorbed) {
            const int id = vars.find_var(out(lut))->id;
            f = engine->mgr()->compose(f, vars.get_node_bdd(lut), id);
            vars.var(id)->expanded = true;
        }
        for (int id = 0; id < vars.num_vars(); ++id) vars.var(id)->margin = 1000;
        engine->div()->set_function(f);
        return f;
    }

    // The decomposed network composed back into one function over the cone's inputs.
    BDD_QBDD recompose() const
    {
        const FENRO_VARS& vars = *engine->vars();
        BDD_QBDD g = engine->div()->get_cover();
        for (int id = vars.num_vars() - 1; id >= 0; --id)
            if (vars.var(id)->oterm == nullptr) g = engine->mgr()->compose(g, vars.var(id)->bdd, id);
        return g;
    }

    int support_size(const BDD_QBDD& f) const
    {
        std::vector<int> support;
        engine->mgr()->build_support(f, support);
        return static_cast<int>(support.size());
    }

    void done() { engine->cleanup(); }

    std::unique_ptr<FENRO_RESYN> engine;
};

// The recursive cover: its literal and cube counts on small functions and intervals, and the
// computed table answering a repeated pair.
TEST_F(ENGINE_TEST, CoverCountsAndCache)
{
    collect(lut("root", high(0), {"a"}), {});
    BDD_QBDD_MGR& mgr = *engine->mgr();
    FENRO_DIV& div = *engine->div();
    const BDD_QBDD a = mgr.ithvar(0), b = mgr.ithvar(1), c = mgr.ithvar(2);
    int cubes = -1, literals = -1;
    // (false, anything): false, no cubes; (anything, true): true, one empty cube.
    EXPECT_TRUE(div.compute_cover(mgr.false_bdd(), b, cubes, literals).is_false());
    EXPECT_EQ(cubes, 0);
    EXPECT_EQ(literals, 0);
    EXPECT_TRUE(div.compute_cover(a, mgr.true_bdd(), cubes, literals).is_true());
    EXPECT_EQ(cubes, 1);
    EXPECT_EQ(literals, 0);
    // (L, L) is L itself: a b + c as the cubes c, a b, a c.
    const BDD_QBDD f = (a & b) | c;
    EXPECT_TRUE(div.compute_cover(f, f, cubes, literals) == f);
    EXPECT_EQ(cubes, 3);
    EXPECT_EQ(literals, 5);
    // An interval lets a variable go: between a b and b lies b.
    EXPECT_TRUE(div.compute_cover(a & b, b, cubes, literals) == b);
    EXPECT_EQ(cubes, 1);
    EXPECT_EQ(literals, 1);
    const int hits = div.hits();
    const int lookups = div.lookups();
    EXPECT_TRUE(div.compute_cover(f, f, cubes, literals) == f);
    EXPECT_EQ(div.hits(), hits + 1);
    EXPECT_EQ(div.lookups(), lookups + 1);
    EXPECT_EQ(literals, 5);
    done();
}

struct CONE_CASE {
    const char* name;
    int inputs;    // variables of the collected function
    int divisors;  // at least this many new LUTs
};

// Cones wider than one LUT decompose into LUTs of at most six inputs each whose composition is exactly the
// cone's function.
TEST_F(ENGINE_TEST, DecompositionRebuildsTheFunction)
{
    const CONE_CASE cases[] = {{"and8", 8, 1}, {"sum12", 12, 1}, {"shared", 9, 1}};
    for (const CONE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = std::string(c.name) + "_";
        CDB_ATOM_NODE* root = nullptr;
        std::vector<CDB_ATOM_NODE*> absorbed;
        if (std::string(c.name) == "and8") {
            absorbed = {lut(p + "p", and4(), {p + "a", p + "b", p + "c", p + "d"}),
                        lut(p + "q", and4(), {p + "e", p + "f", p + "g", p + "h"})};
            root = lut(p + "root", high(0) & high(1), {p + "p", p + "q"});
        } else if (std::string(c.name) == "sum12") {
            // Three four-input products summed.
            absorbed = {lut(p + "p", and4(), {p + "a", p + "b", p + "c", p + "d"}),
                        lut(p + "q", and4(), {p + "e", p + "f", p + "g", p + "h"}),
                        lut(p + "r", and4(), {p + "i", p + "j", p + "k", p + "l"})};
            root = lut(p + "root", high(0) | high(1) | high(2), {p + "p", p + "q", p + "r"});
        } else {
            // Reconvergent: p and q share c and d.
            absorbed = {lut(p + "p", xor3() | high(3), {p + "a", p + "b", p + "c", p + "d"}),
                        lut(p + "q", and_or4(), {p + "c", p + "d", p + "e", p + "f"}),
                        lut(p + "r", and4(), {p + "g", p + "h", p + "i", p + "d"})};
            root = lut(p + "root", (high(0) & high(1)) ^ high(2), {p + "p", p + "q", p + "r"});
        }
        const BDD_QBDD f = collect(root, absorbed);
        EXPECT_EQ(support_size(f), c.inputs);
        ASSERT_TRUE(engine->decompose());
        EXPECT_GE(engine->divisions(), c.divisors);
        EXPECT_LE(support_size(engine->div()->get_cover()), 6);
        for (int id = 0; id < engine->vars()->num_vars(); ++id)
            if (engine->vars()->var(id)->oterm == nullptr) {
                EXPECT_LE(support_size(engine->vars()->var(id)->bdd), 6);
            }
        EXPECT_TRUE(recompose() == f);
        done();
    }
}

// A function that already fits needs no division; a constant has nothing to build.
TEST_F(ENGINE_TEST, FittingAndConstantFunctions)
{
    collect(lut("fit", and4(), {"a", "b", "c", "d"}), {});
    EXPECT_TRUE(engine->decompose());
    EXPECT_EQ(engine->divisions(), 0);
    done();
    collect(lut("const", and4() & ~and4(), {"a", "b", "c", "d"}), {});
    EXPECT_FALSE(engine->decompose());
    done();
}

// The bailouts: a LUT limit of 0 stops at the first division that adds a LUT; a most critical input with a
// negative margin leaves no divisor to find.
TEST_F(ENGINE_TEST, DecompositionBailouts)
{
    const auto wide_cone = [&](const std::string& p, int lut_limit) {
        return collect(lut(p + "root", high(0) & high(1), {p + "p", p + "q"}),
                       {lut(p + "p", and4(), {p + "a", p + "b", p + "c", p + "d"}),
                        lut(p + "q", and4(), {p + "e", p + "f", p + "g", p + "h"})},
                       lut_limit);
    };
    wide_cone("lim_", 0);
    EXPECT_FALSE(engine->decompose());
    EXPECT_EQ(engine->divisions(), 1);
    done();
    wide_cone("neg_", -1);
    engine->vars()->find_var(out(signal("neg_a")))->margin = -10;
    EXPECT_FALSE(engine->decompose());
    EXPECT_EQ(engine->divisions(), 0);
    done();
}

// The new LUT's margin pairs the smallest input margin with the fastest (last) LUT input; a divisor's output
// still pays for its new connection.
TEST_F(ENGINE_TEST, NewLutMarginPairsCriticalInputsWithFastPins)
{
    collect(lut("m_root", xor3(), {"m_a", "m_b", "m_c"}), {});
    ASSERT_EQ(engine->lut_delays(), (std::vector<int>{245, 245, 151, 145, 86, 48}));
    FENRO_VARS& vars = *engine->vars();
    vars.var(0)->margin = 100;
    vars.var(1)->margin = 50;
    vars.var(2)->margin = 300;
    const BDD_QBDD f = vars.var(0)->bdd & vars.var(1)->bdd & vars.var(2)->bdd;
    // 50 - 48, 100 - 86, 300 - 145.
    EXPECT_EQ(engine->new_lut_margin(f), 2);
    EXPECT_EQ(engine->new_lut_margin(engine->mgr()->true_bdd()), INT_MAX);
    const int d = vars.add_divisor_var(vars.var(0)->bdd | vars.var(1)->bdd, 500);
    EXPECT_EQ(engine->new_lut_margin(engine->mgr()->ithvar(d)), 500 - engine->new_connection_delay() - 48);
    done();
}

}  // namespace
