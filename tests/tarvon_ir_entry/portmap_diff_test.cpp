/*
 * Checks the tables that translate port names into positions within a cell, and the text that port
 * map changes print to a debug stream. The printing test captures the debug output, streams three
 * elements and compares the whole text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_portmap_diff.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_portmap_diff.h"
#include "host/core/h/ksym.h"
#include "ir_test_support.h"

using namespace TARVON;
using TEST_SUPPORT::internal_error_text;

TEST(PortmapDiff, PortTables)
{
    const std::vector<std::pair<const char*, int>> outputs = {
        {"b0leout[0]", 1}, {"b0leout[1]", 2}, {"b1leout[0]", 4}, {"b1leout[1]", 5}, {"leima", -1}};
    // The sublocation works out as 3 * block + 1 + output, so b1leout[0] gives 3 + 1 + 0 = 4. An
    // input port is no output and gives -1.
    for (const auto& [port, subloc] : outputs) EXPECT_EQ(get_output_port_subloc(KSYM::use(port)), subloc) << port;
    const std::vector<std::pair<const char*, int>> inputs = {{"leima", 0},  {"leimb", 1},  {"leimc0", 2},
                                                             {"leimc1", 2}, {"leimd0", 3}, {"leimd1", 3},
                                                             {"leime", 4},  {"leimf", 5},  {"b0leout[0]", -1}};
    for (const auto& [port, index] : inputs) EXPECT_EQ(get_leim_index(KSYM::use(port)), index) << port;
    // The true entries 1, 2, 4 and 5 are the very sublocations the output ports map to.
    const std::vector<bool> ff_sublocs = {false, true, true, false, true, true};
    for (int z = 0; z < 6; ++z) EXPECT_EQ(is_ff_subloc(z), ff_sublocs[static_cast<std::size_t>(z)]) << z;
    EXPECT_EQ(internal_error_text([] { is_ff_subloc(-1); }), "z>=0");
    EXPECT_EQ(internal_error_text([] { is_ff_subloc(6); }), "z<6");
}

TEST(PortmapDiff, ElementsPrintTheirChanges)
{
    ROUTER_SERVICES messages;
    IR_ENTRY_TEST::set_up_router_messages(messages, {});
    messages.enable_message(TARVON_VIRTUAL_GRAPH);
    msg_set_tag_level("TARVON", 2);
    // Drops earlier output, since the comparison below covers everything captured.
    msg_clear_captured();

    FF_DIFF_ELEM ff;
    ff.net = NET_ID{42};
    ff.duplicate_ffs = {4, 5};
    ff.delete_ffs = {1};
    ff.subloc_tlps[2] = TEST_SUPPORT::nodes({100, 101});
    ff.subloc_tlps[4] = {NODE_ID{200}};
    // With only a net set, this element prints its heading and no detail lines.
    FF_DIFF_ELEM unchanged;
    unchanged.net = NET_ID{7};
    LUT_OTERM_PORTMAP_DIFF_ELEM lut;
    lut.net = NET_ID{9};
    lut.mapping = {KSYM::from_id(3), KSYM::from_id(11)};
    messages.get_stream(TARVON_VIRTUAL_GRAPH) << ff << unchanged << lut;
    // A disabled stream formats nothing.
    messages.get_stream(TARVON_SHOW_USED_PARAMS) << ff;

    std::string text;
    for (const std::string& line : TEST_SUPPORT::captured_debug_lines()) text += line + "\n";
    // The text has been copied by now, so levels and capture are reset before the check and later
    // tests start without them.
    msg_clear_tag_levels();
    msg_clear_captured();
    EXPECT_EQ(text, "FF diff elem for net 42:\n"
                    "  Duplicate ff: 4 5 \n"
                    "  Delete ff: 1 \n"
                    "  subloc 2 -> TLP 100 101 \n"
                    "  subloc 4 -> TLP 200 \n"
                    "FF diff elem for net 7:\n"
                    "LUT Oterm portmap diff elem for net 9:\n"
                    "  mapping: 3 11 \n");
}
