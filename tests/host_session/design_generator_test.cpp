/*
 * These tests run the design generator on the tiny device and check what it returns. One group
 * inspects the generated design directly, walking its netlist and placement for source distance
 * and LUT packing. Another turns it into text, which serves as the yardstick for repeatability,
 * for reading back and for equality with the stored example. The example is also loaded through
 * the session to check its clocks, register chain, placement and routing. Tests share one option
 * set and change single fields of it, so a new value there reaches nearly all of them.
 */
#include "session_fixture.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/dygr_place.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/design_file_writer.h"
#include "host/session/h/design_generator.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

namespace {
// The options examples/designs/pipe.net was generated with.
DESIGN_GENERATOR_OPTIONS pipe_options()
{
    // These values are tied to the stored example: changing one makes
    // ExampleDesignIsTheGeneratorsOutput fail until pipe.net is written again. The chain length
    // 12, the fanout 20 and the 5000 ps period are also repeated as literals in
    // ExampleDesignLoadsWithItsStructure.
    DESIGN_GENERATOR_OPTIONS options;
    options.name = "pipe";
    options.luts = 48;
    options.registers = 40;
    options.chain_length = 12;
    options.high_fanout = 20;
    options.second_clock_period_ps = 5000;
    options.seed = 7;
    return options;
}

// The file's text without its leading comment lines.
std::string read_records(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    bool header = true;
    for (std::string line; std::getline(in, line);) {
        // Once a line without a leading '#' is seen, header stays false, so later '#' lines are
        // kept and compared. A file that can't be opened yields an empty string.
        header = header && line.rfind('#', 0) == 0;
        if (!header) text += line + "\n";
    }
    return text;
}

TEST_F(SessionOnTinyDevice, GeneratedDesignIsRoutedIntoConnectedTrees)
{
    DESIGN_GENERATOR_RESULT result = generate_design(*session.get_device(), pipe_options());
    EXPECT_GT(result.routable_nets, 40);
    EXPECT_EQ(result.routed_nets, result.routable_nets);
    // The move hands the design over to the session; only the counts in result are read
    // afterwards.
    session.install_design(std::move(result.design));
    EXPECT_EQ(expect_connected_routing_trees(session), result.routed_nets);
}

TEST_F(SessionOnTinyDevice, GeneratorIsDeterministicAndItsTextReadsBack)
{
    const DEV_DEVICE& device = *session.get_device();
    const std::string first = write_design_text(*generate_design(device, pipe_options()).design, device);
    const std::string second = write_design_text(*generate_design(device, pipe_options()).design, device);
    EXPECT_EQ(first, second);
    DESIGN_GENERATOR_OPTIONS other = pipe_options();
    // A generator that ignored its seed would pass the equality check above, so a different seed
    // has to change the text.
    other.seed = 8;
    EXPECT_NE(write_design_text(*generate_design(device, other).design, device), first);

    const auto read_back = parse_design_text(first, "generated", device);
    EXPECT_EQ(write_design_text(*read_back, device), first);
}

TEST_F(SessionOnTinyDevice, InputReachKeepsEverySourceNearItsSink)
{
    DESIGN_GENERATOR_OPTIONS options = pipe_options();
    options.input_reach = 1;
    const std::unique_ptr<HOST_DESIGN> design = generate_design(*session.get_device(), options).design;
    const CDB_ATOM_NODE* high_fanout = design->m_netlist->find_atom("hf");
    // With a chain length of 12 this is chain11, the last register of the chain.
    const CDB_ATOM_NODE* chain_end = design->m_netlist->find_atom("chain" + std::to_string(options.chain_length - 1));
    int near_connections = 0;
    for (const CDB_ATOM_NODE* sink : design->m_netlist->nodes()) {
        const bool chain = sink->get_string_hpath().rfind("chain", 0) == 0;
        if (sink->is_clkbuf() || chain) continue;
        for (const CDB_ATOM_ITERM* iterm : sink->iterms()) {
            // This relies on each input term of the remaining atoms having a source; an
            // unconnected one would break the test here rather than be skipped.
            const CDB_ATOM_NODE* source = iterm->get_source()->get_my_node();
            // Global inputs and the two named sources are exempt from the reach, as they may lie
            // anywhere.
            if (iterm->is_global() || source == high_fanout || source == chain_end) continue;
            int sx = -1, sy = -1, x = -1, y = -1;
            ASSERT_TRUE(source->get_eplace_location(sx, sy));
            ASSERT_TRUE(sink->get_eplace_location(x, y));
            // The limit holds per axis, so diagonal neighbours pass: (4,5) to (5,6) is accepted,
            // while (4,5) to (6,5) is not.
            EXPECT_LE(std::abs(sx - x), 1) << source->get_string_hpath() << " -> " << sink->get_string_hpath();
            EXPECT_LE(std::abs(sy - y), 1) << source->get_string_hpath() << " -> " << sink->get_string_hpath();
            ++near_connections;
        }
    }
    // Guards against an empty pass, where the skips above leave hardly any connection to measure.
    EXPECT_GT(near_connections, 80);
    // Without a reach the same options draw sources from the whole design.
    const DEV_DEVICE& device = *session.get_device();
    EXPECT_NE(write_design_text(*design, device),
              write_design_text(*generate_design(device, pipe_options()).design, device));
}

TEST_F(SessionOnTinyDevice, ExampleDesignIsTheGeneratorsOutput)
{
    const std::string path = example_path("designs/pipe.net");
    const std::string expected =
        write_design_text(*generate_design(*session.get_device(), pipe_options()).design, *session.get_device());
    if (read_records(path) != expected) {
        const auto fresh = std::filesystem::current_path() / "pipe.net.generated";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before FAIL leaves the test. It lacks the leading comment lines that read_records drops.
        std::ofstream(fresh) << expected;
        FAIL() << path << " differs from the generator's output; the fresh file is " << fresh.string();
    }
}

TEST_F(SessionOnTinyDevice, ExampleDesignLoadsWithItsStructure)
{
    session.load_design(example_path("designs/pipe.net"));
    const CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    EXPECT_EQ(session.get_design()->m_name, "pipe");
    ASSERT_EQ(session.get_design()->m_clocks.size(), 2u);
    EXPECT_EQ(session.get_design()->m_clocks[0].m_period_ps, 2000);
    EXPECT_EQ(session.get_design()->m_clocks[1].m_name, "clk2");
    EXPECT_EQ(session.get_design()->m_clocks[1].m_period_ps, 5000);

    const CDB_ATOM_NODE* high_fanout = netlist.find_atom("hf");
    ASSERT_NE(high_fanout, nullptr);
    // A lower bound, since hf may drive more inputs than the 20 asked for.
    EXPECT_GE(high_fanout->get_output_term_by_type(DB_OPORT_Q)->get_number_of_fanout(), 20);
    // The chain: each register's D comes from the previous one's Q.
    for (int i = 1; i < 12; ++i) {
        // Starts at 1 because chain0 has no chain register before it; the last pass checks that
        // chain11 reads chain10.
        const CDB_ATOM_NODE* reg = netlist.find_atom("chain" + std::to_string(i));
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source()->get_my_node()->get_string_hpath(),
                  "chain" + std::to_string(i - 1));
    }
    for (const CDB_ATOM_NODE* atom : netlist.nodes()) {
        // Clock buffers carry no placement in this design, so only the other 88 atoms need a
        // location.
        if (!atom->is_clkbuf()) {
            EXPECT_GE(atom->get_location_index(), 0) << atom->get_string_hpath();
        }
    }
    // Every register is clocked through a global input (two clock nets) and every data net is routed.
    EXPECT_EQ(expect_connected_routing_trees(session) + 2, static_cast<int>(netlist.driving_oterms().size()));

    // LUT inputs are mapped to their LEIM cell ports.
    const CDB_ATOM_NODE* lut = netlist.find_atom("lut0");
    const A2C_MAPPING mapping = A2C_INTERFACE::get_instance()->get_atom_mapping(lut->iterms().front());
    ASSERT_EQ(mapping.size(), 1u);
    EXPECT_STREQ(mapping[0].cname(), "leimc0");
}

// A LUT reading DATAF would run as a six-input LUT and leave the registers of its ALM one routed signal per half:
// a LUT in an ALM with registers reads at most three inputs, the others up to the option's four.
TEST_F(SessionOnTinyDevice, LutsBesideRegistersStayFractured)
{
    DESIGN_GENERATOR_OPTIONS options = pipe_options();
    options.luts = 60;
    const auto design = generate_design(*session.get_device(), options).design;
    const DYGR_PLACE_INFO& place = *session.get_device()->get_dygr_die_info()->get_place_info();
    const auto alm_of_atom = [&place](const CDB_ATOM_NODE* atom) {
        const DYGR_PLACE_BLOCK* block = place.get_place_block(atom->get_location_index());
        // Integer division puts six consecutive z values into one ALM: 0 to 5 give 0, 6 to 11 give
        // 1. The block is dereferenced unchecked, so callers pass only registers and LUTs, never
        // the unplaced clock buffers.
        return std::tuple(block->get_x(), block->get_y(), block->get_z() / 6);
    };
    // Filled in a pass of its own, because a LUT may come before the registers of its ALM in node
    // order.
    std::set<std::tuple<int, int, int>> register_alms;
    for (const CDB_ATOM_NODE* atom : design->m_netlist->nodes())
        if (atom->is_ff()) register_alms.insert(alm_of_atom(atom));
    int beside_registers = 0;
    int six_input = 0;
    for (const CDB_ATOM_NODE* atom : design->m_netlist->nodes()) {
        if (!atom->is_lcell_comb()) continue;
        const CDB_ATOM_ITERM* data_f = atom->get_input_term_by_type(DB_IPORT_DATAF);
        // A missing DATAF term and an unconnected one both count as not reading it.
        const bool reads_f = data_f != nullptr && data_f->is_connected();
        if (register_alms.contains(alm_of_atom(atom))) {
            ++beside_registers;
            EXPECT_FALSE(reads_f) << atom->get_string_hpath();
        }
        six_input += reads_f ? 1 : 0;
    }
    // Both kinds must occur: without LUTs beside registers the check in the loop never runs, and
    // without six-input LUTs a generator that never used DATAF would pass.
    EXPECT_GT(beside_registers, 0);
    EXPECT_GT(six_input, 0);
}
}  // namespace
