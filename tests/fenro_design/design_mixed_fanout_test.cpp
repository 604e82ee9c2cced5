#include "design_hierarchy_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
// An output is mixed when its loads, found through the hierarchy, take their signal over different kinds
// of connection; "off" and "don't care" are one kind. Each case sets global kinds on the hierarchy fixture,
// whose reg_a feeds lut_b, lut_c, pr|wire_in and, through the blackbox, bb|l1, bb|nb|l2 and bb|l3; inside,
// the output of the port atom bb|p feeds those three itself.
TEST_F(DesignHierarchy, MixedFanoutAtomsFollowLoadsThroughHierarchy)
{
    // Inside the blackbox bb|l1 also feeds two inputs of bb|l3.
    CDB_ATOM_NETLIST& inside = *l1->get_parent_netlist();
    CDB_ATOM_OTERM* const l1_out = inside.get_or_create_oterm(l1, DB_OPORT_COMB_OUT, 0);
    inside.connect(l1_out, inside.get_or_create_iterm(l3, DB_IPORT_DATAB, 0));
    inside.connect(l1_out, inside.get_or_create_iterm(l3, DB_IPORT_DATAC, 0));
    struct KIND {
        CDB_ATOM_ITERM* iterm;
        int kind;
    };
    struct CASE {
        const char* name;
        std::vector<KIND> kinds;
        std::vector<std::string> expected;
    };
    CDB_ATOM_ITERM* const lut_c_in = atom("lut_c")->get_input_term_by_type(DB_IPORT_DATAA);
    CDB_ATOM_ITERM* const l2_in = l2->get_input_term_by_type(DB_IPORT_DATAA);
    CDB_ATOM_ITERM* const l3_c = l3->get_input_term_by_type(DB_IPORT_DATAC);
    const CASE cases[] = {
        {"off and don't care are one kind", {{lut_c_in, 3}}, {}},
        {"a global load inside the blackbox",
         {{lut_c_in, 0}, {l2_in, 2}},
         {"bb|l1", "bb|l3", "bb|nb|l2", "bb|p", "lut_b", "lut_c", "pr|wire_in", "reg_a"}},
        {"a hierarchy port is passed through, not a load", {{lut_c_in, 0}, {port, 2}}, {}},
        {"an output inside the blackbox", {{lut_c_in, 3}, {l3_c, 2}}, {"bb|l1", "bb|l3"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        for (const KIND& k : c.kinds) k.iterm->set_global(k.kind);
        std::vector<std::string> mixed;
        for (const CDB_ATOM_NODE* node : create(FENRO_STRATEGY_POST_QUENCH).mixed_fanout_atoms())
            mixed.push_back(node->get_string_hpath());
        std::sort(mixed.begin(), mixed.end());
        EXPECT_EQ(mixed, c.expected);
        fenro_delete_design();
        for (const KIND& k : c.kinds) k.iterm->set_global(0);
    }
}
}  // namespace
