/*
 * Builds LUTRAM atoms with create_mlab from a template atom and reads back their parameters,
 * texts, input terminals and placement. The main test runs once with a LUT as template and once
 * with a register whose clock enable is driven, since the enable decides which inputs the memory
 * gets. The other test gives a template without placer coordinates and expects an internal error.
 */
#include "host/netlist/h/amm_atom_mod_utility.h"
#include "host/netlist/h/db_port_types.h"
#include "kcore/h/ktl_bool_vector.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {
using MlabCreation = EditLayer;
using TEXT = AMM_ATOM_MOD_UTILITY::TEXT_PARAMETER;

TEST_F(MlabCreation, MemoryTakesItsSettingsAndGroundedInputsFromTheTemplate)
{
    // With eight bits and only bit 1 set, the content text must read "01000000": bit 0 is the
    // leftmost character. The lopsided pattern would expose a reversed order.
    KTL_BOOL_VECTOR content;
    content.resize(8, false);
    content.set(1, true);
    // With a driven clock enable on the template, the memory gets both enables.
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    netlist.connect(out("din", DB_OPORT_COMB_OUT), netlist.get_or_create_iterm(atom("reg_a"), DB_IPORT_ENA, 0));
    for (const auto& [template_name, has_enables] :
         std::vector<std::pair<std::string, bool>>{{"lut_a", false}, {"reg_a", true}}) {
        SCOPED_TRACE(template_name);
        const CDB_ATOM_NODE* template_atom = atom(template_name);
        const std::string name = template_name + "_mlab";
        CDB_ATOM_NODE* mlab = amu->create_mlab(2, 4, 7, 1, template_atom, name, "init.mif", content);
        ASSERT_NE(mlab, nullptr);
        EXPECT_EQ(mlab->get_basic_type(), CDB_ATOM_LUTRAM);
        // None of the expected values is -1, and the ASSERT_TRUE in the loop stops the test before
        // a value left over from the previous id could be compared.
        long long parameter = -1;
        for (const auto& [id, expected] : std::vector<std::pair<int, long long>>{
                 {128, 2}, {38, 1}, {130, 0}, {129, 1}, {131, 3}, {126, 4}, {127, 7}, {29, 2}, {132, 1}}) {
            ASSERT_TRUE(mlab->get_parameter(id, parameter)) << id;
            EXPECT_EQ(parameter, expected) << id;
        }
        const auto& text = amu->get_amm()->get_text_parameters(mlab);
        EXPECT_EQ(text.at({TEXT::STRING, 1}), "init.mif");
        EXPECT_EQ(text.at({TEXT::INSTANCE_NAME, 5}), template_name);
        EXPECT_EQ(text.at({TEXT::CONTENT, 0}), "01000000");
        const std::string& bits = text.at({TEXT::BIT_VECTOR, 0});
        EXPECT_EQ(bits.size(), 93u);
        // The first and last '1' bound the set bits to positions 2 to 9 of the 93; the positions
        // between them are not checked.
        EXPECT_EQ(bits.find('1'), 2u);
        EXPECT_EQ(bits.rfind('1'), 9u);

        std::vector<std::pair<int, int>> inputs;
        for (const CDB_ATOM_ITERM* iterm : mlab->iterms()) {
            EXPECT_TRUE(iterm->is_gnd());
            inputs.emplace_back(iterm->get_port_type(), iterm->get_port_index());
        }
        std::vector<std::pair<int, int>> expected{{DB_IPORT_BLOCK_CLK0, 0}, {DB_IPORT_BLOCK_CLK1, 0}};
        // The vectors are compared element by element, so terminal order counts: the enables
        // belong between the clocks and the data input.
        if (has_enables) expected.insert(expected.end(), {{DB_IPORT_MLAB_ENA0, 0}, {DB_IPORT_MLAB_ENA1, 0}});
        expected.insert(expected.end(), {{DB_IPORT_MLAB_DATA, 0},
                                         {DB_IPORT_WE, 0},
                                         {DB_IPORT_WADDR, 0},
                                         {DB_IPORT_WADDR, 1},
                                         {DB_IPORT_RADDR, 0},
                                         {DB_IPORT_RADDR, 1}});
        EXPECT_EQ(inputs, expected);
        EXPECT_EQ(mlab->get_input_term_by_type(DB_IPORT_BLOCK_CLK0)->get_global(), 0);

        EXPECT_EQ(mlab->get_location_index(), template_atom->get_location_index());
        int x = 0, y = 0, template_x = 0, template_y = 0;
        // Both reads must succeed, or two untouched (0, 0) pairs would compare equal.
        ASSERT_TRUE(mlab->get_eplace_location(x, y));
        ASSERT_TRUE(template_atom->get_eplace_location(template_x, template_y));
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(template_x, template_y));
    }
}

TEST_F(MlabCreation, TemplateWithoutPlacerLocationIsRefused)
{
    // Nothing has placed this new atom, so there is no position for the memory to take over.
    CDB_ATOM_NODE* floating = session.get_atom_netlist()->create_atom(CDB_ATOM_LCELL_COMB, "floating");
    TEST_SUPPORT::expect_internal_error(
        [&] { amu->create_mlab(1, 1, 0, 0, floating, "m", nullptr, KTL_BOOL_VECTOR()); }, "x != -1 && y != -1",
        "FENRO");
}
}  // namespace
