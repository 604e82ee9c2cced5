/*
 * Exercises the apply engine's bookkeeping: collecting drivers, generating and clearing solutions,
 * blanking forgotten output terminals, and ordering both solutions and drivers. The fixture wires
 * a counting generator and a marked map into one FENRO_APPLY over the model design, and the tests
 * then read the engine's lists directly. Drivers have to be added before solutions are generated,
 * because generation works on an entry of the driver list. The proposed solutions are never
 * applied here; only their fields and their order matter.
 */
#include "tests/fenro_apply/apply_fixture.h"

#include "fitter/fenro/h/fenro_apply_order.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/place/h/fmain_lab_manager.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// Counts the drivers it is asked about and proposes two solutions per driver.
class COUNTING_GENERATOR : public TEST_GENERATOR {
public:
    // The count goes up before the base class decides anything, so an unchanged count proves that
    // the engine returned without asking.
    std::unique_ptr<FENRO_APPLY_DRIVER> visit_driver(FENRO_APPLY& engine, CDB_ATOM_OTERM* oterm,
                                                     const CDB_ATOM_ITERM* iterm) override
    {
        ++m_visits;
        return FENRO_SOLN_GENERATOR::visit_driver(engine, oterm, iterm);
    }
    void generate(FENRO_APPLY&, const FENRO_APPLY_DRIVER&, std::vector<std::unique_ptr<FENRO_APPLY_SOLN>>& out) override
    {
        out.push_back(std::make_unique<TEST_SOLN>([] { return true; }, "first"));
        out.push_back(std::make_unique<TEST_SOLN>([] { return true; }, "second"));
    }
    int m_visits = 0;
};

class Framework : public EditLayer {
protected:
    Framework()
        : marked("marked", FENRO_DESIGN::Get()->get_amu_util()), seen("seen test", FENRO_DESIGN::Get()->get_amu_util())
    {
        engine.m_generator = &generator;
        engine.m_marked = &marked;
    }
    CDB_ATOM_OTERM* out(const char* name, int port) { return atom(name)->get_output_term_by_type(port); }
    CDB_ATOM_ITERM* in(const char* name, int port) { return atom(name)->get_input_term_by_type(port); }
    // Names come out in list order, so comparing the vector also checks the order in which drivers
    // were added.
    std::vector<std::string> driver_names() const
    {
        std::vector<std::string> names;
        for (const auto& driver : engine.m_drivers) names.push_back(driver->m_oterm->get_my_node()->get_string_hpath());
        return names;
    }

    // Declared before the engine, which is given the addresses of generator and marked: members
    // are destroyed in reverse order, so the engine goes first.
    COUNTING_GENERATOR generator;
    AMM_ATOM_ATTR_SPARSE<int> marked;
    AMM_ATOM_ATTR_SPARSE<int> seen;
    FENRO_APPLY engine;
};

TEST_F(Framework, DriversOfATimingNodeAreAddedOncePerSeenSource)
{
    const TDB_NODE* reg_b_d = FENRO_DESIGN::Get()->get_tdb()->get_tdb_node_from_iterm(in("reg_b", DB_IPORT_DATA_IN));
    engine.add_drivers_of_timing_node(reg_b_d, seen);
    EXPECT_EQ(driver_names(), (std::vector<std::string>{"reg_b", "lut_b"}));
    // The node's own driver is not looked up in the seen map, so the second walk appends reg_b
    // again as entry 2; lut_b was recorded by the first walk and is left out.
    engine.add_drivers_of_timing_node(reg_b_d, seen);
    EXPECT_EQ(driver_names(), (std::vector<std::string>{"reg_b", "lut_b", "reg_b"})) << "the seen source is skipped";
    EXPECT_EQ(engine.m_drivers[2]->m_index, 2);
    EXPECT_EQ(engine.m_drivers[2]->m_iterm, in("reg_b", DB_IPORT_DATA_IN));

    engine.clear_drivers();
    // With lut_b out of the seen map, the marks are the only reason left for an empty list.
    seen.erase(atom("lut_b"));
    marked.set(atom("reg_b"), 1);
    marked.set(atom("lut_b"), 1);
    engine.add_drivers_of_timing_node(reg_b_d, seen);
    EXPECT_TRUE(engine.m_drivers.empty()) << "marked atoms are not drivers";

    // Both marks are removed first, so that the netlist flag alone can stop add_driver.
    marked.erase(atom("reg_b"));
    marked.erase(atom("lut_b"));
    session.get_atom_netlist()->set_modifiable(false);
    const int visits = generator.m_visits;
    engine.add_driver(out("lut_b", DB_OPORT_COMB_OUT), nullptr);
    EXPECT_EQ(generator.m_visits, visits) << "an unmodifiable netlist never reaches visit_driver";
    session.get_atom_netlist()->set_modifiable(true);

    // Without a map there is no answer to give: is_marked raises an internal error instead of
    // returning false.
    engine.m_marked = nullptr;
    TEST_SUPPORT::expect_internal_error([&] { engine.is_marked(atom("reg_b")); }, "m_marked", "FENRO");
}

TEST_F(Framework, GeneratedSolutionsKnowTheirDriverEngineAndSourceLab)
{
    engine.add_driver(out("lut_b", DB_OPORT_COMB_OUT), in("reg_b", DB_IPORT_DATA_IN));
    // A null driver yields no solutions and is not an error.
    engine.generate_solutions(nullptr);
    EXPECT_TRUE(engine.m_solutions.empty());
    engine.generate_solutions(engine.m_drivers.front().get());
    ASSERT_EQ(engine.m_solutions.size(), 2u);
    const int lab = labs()->get_lab_of_atom(atom("lut_b"), nullptr, nullptr);
    // Ruling out -1 keeps the comparison below from passing on two unset LAB ids.
    ASSERT_NE(lab, -1);
    for (const auto& soln : engine.m_solutions) {
        EXPECT_EQ(soln->m_oterm, out("lut_b", DB_OPORT_COMB_OUT));
        EXPECT_EQ(soln->m_iterm, in("reg_b", DB_IPORT_DATA_IN));
        EXPECT_EQ(soln->m_apply, &engine);
        EXPECT_EQ(soln->m_src_lab_id, lab);
    }
    engine.clear_solutions();
    EXPECT_TRUE(engine.m_solutions.empty());

    engine.m_tns_oterms = {out("lut_b", DB_OPORT_COMB_OUT), out("reg_b", DB_OPORT_Q), out("lut_b", DB_OPORT_COMB_OUT)};
    // Entries are blanked in place, not erased: both copies of lut_b's output become null and
    // reg_b keeps index 1, so a reader of this list has to expect nulls.
    engine.forget_oterm(out("lut_b", DB_OPORT_COMB_OUT));
    EXPECT_EQ(engine.m_tns_oterms, (std::vector<CDB_ATOM_OTERM*>{nullptr, out("reg_b", DB_OPORT_Q), nullptr}));
}

TEST_F(Framework, SolutionsAndDriversSortByEstimateThenAtomId)
{
    struct ROW {
        const char* driver;
        int margin;
        int area;
    };
    // The larger margin goes first, so lut_b (5) leads in spite of its area of 9. Among the rows
    // with margin 3 the smaller area goes first: -5 for reg_b and lut_c, then 1 for lut_a and
    // reg_a.
    const std::vector<ROW> rows{{"reg_b", 3, -5}, {"lut_b", 5, 9}, {"reg_a", 3, 1}, {"lut_a", 3, 1}, {"lut_c", 3, -5}};
    std::vector<std::unique_ptr<TEST_SOLN>> solutions;
    for (const ROW& row : rows) {
        auto soln = std::make_unique<TEST_SOLN>([] { return true; }, row.driver);
        soln->m_oterm = atom(row.driver)->oterms().front();
        soln->m_margin = row.margin;
        soln->m_area = row.area;
        solutions.push_back(std::move(soln));
    }
    std::sort(solutions.begin(), solutions.end(),
              [](const auto& a, const auto& b) { return fenro_soln_order(*a, *b); });
    std::vector<std::string> order;
    for (const auto& soln : solutions) order.push_back(soln->name());
    // lut_c (id 9) and reg_b (id 8) tie on margin and area: the lower atom id first.
    EXPECT_EQ(order, (std::vector<std::string>{"lut_b", "reg_b", "lut_c", "lut_a", "reg_a"}));

    FENRO_APPLY_DRIVER low_key;
    low_key.m_oterm = out("reg_b", DB_OPORT_Q);
    low_key.m_index = 1;
    FENRO_APPLY_DRIVER same_key_lower_atom;
    same_key_lower_atom.m_oterm = out("lut_a", DB_OPORT_COMB_OUT);
    same_key_lower_atom.m_index = 1;
    EXPECT_TRUE(fenro_driver_order(same_key_lower_atom, low_key));
    // Index is compared before the atom: at 1 and 1 lut_a went first, at 2 it falls behind reg_b.
    same_key_lower_atom.m_index = 2;
    EXPECT_TRUE(fenro_driver_order(low_key, same_key_lower_atom));
    // An element must not order before itself, or std::sort would have undefined behaviour with
    // this comparison.
    EXPECT_FALSE(fenro_driver_order(low_key, low_key));
}

}  // namespace
