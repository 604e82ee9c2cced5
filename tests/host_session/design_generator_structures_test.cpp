/*
 * Checks the optional structures that generate_design can add to a base design, such as carry
 * chains and cross-clock paths. A table pairs the switch for one structure with the name prefix of
 * its atoms and a check of its shape; a single loop generates, installs and examines one design
 * per row. Further tests compare the base design with and without structures, try options that
 * cannot be met, and hold the stored example to the generator's current output. The comparisons
 * rely on equal options and seed giving equal output.
 */
#include "session_fixture.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_writer.h"
#include "host/session/h/design_generator.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/sta_report.h"
#include "host/timing/h/tdb_manager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A small base design that leaves most of tiny29 free for the structures.
DESIGN_GENERATOR_OPTIONS base_options()
{
    // These values also feed the stored example through structures_example_options, so changing
    // one can make that file differ from the generator's output.
    DESIGN_GENERATOR_OPTIONS options;
    options.name = "structures";
    options.luts = 24;
    options.registers = 20;
    options.chain_length = 4;
    options.high_fanout = 8;
    options.seed = 11;
    return options;
}

// The options examples/designs/structures.net was generated with: every structure on.
DESIGN_GENERATOR_OPTIONS structures_example_options()
{
    DESIGN_GENERATOR_OPTIONS options = base_options();
    options.clock_period_ps = 1600;
    options.spread_fanout_registers = 1;
    options.spread_fanout = 12;
    options.deep_paths = 2;
    options.deep_path_depth = 6;
    options.carry_chains = 1;
    options.carry_chain_length = 8;
    options.cross_clock_paths = 2;
    options.kelo_routes = 2;
    return options;
}

// Steps one connection back, from an input port to the atom driving it. A missing input, or one
// without a driver, gives null, so a walk can end on it; atom itself must not be null.
const CDB_ATOM_NODE* source_atom(const CDB_ATOM_NODE* atom, int port)
{
    const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port);
    return iterm != nullptr && iterm->get_source() != nullptr ? iterm->get_source()->get_my_node() : nullptr;
}

// rfind with start position 0 can match only at the beginning, so this is a prefix test: deep0_src
// matches deep, a name with deep further in does not.
bool has_atom_named(const CDB_ATOM_NETLIST& netlist, const std::string& prefix)
{
    for (const CDB_ATOM_NODE* atom : netlist.nodes())
        if (atom->get_string_hpath().rfind(prefix, 0) == 0) return true;
    return false;
}

// One structure: its option switched on, its atoms' name prefix and what must hold of the design made with it.
struct STRUCTURE_CASE {
    const char* name;
    // Changes just the options of its structure; what it leaves alone keeps base_options or the
    // generator's defaults, and the numbers in check depend on those.
    std::function<void(DESIGN_GENERATOR_OPTIONS&)> switch_on;
    const char* prefix;
    // Runs after the design is installed in the session. An ASSERT inside it returns from this
    // function alone, so the loop goes on to the next structure.
    std::function<void(const HOST_SESSION&)> check;
};

std::vector<STRUCTURE_CASE> structure_cases()
{
    return {
        {"spread high fanout", [](DESIGN_GENERATOR_OPTIONS& o) { o.spread_fanout_registers = 2; }, "hfs",
         [](const HOST_SESSION& session) {
             // Two registers are asked for; the fanout of 16 is the generator's default, since
             // spread_fanout is left unset.
             const CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
             for (const char* name : {"hfs0", "hfs1"}) {
                 const CDB_ATOM_NODE* driver = netlist.find_atom(name);
                 ASSERT_NE(driver, nullptr);
                 const CDB_ATOM_OTERM* q = driver->get_output_term_by_type(DB_OPORT_Q);
                 ASSERT_EQ(q->get_number_of_fanout(), 16);
                 // The loads cover the free part of the device, not one corner of it.
                 int low = 1000, high = -1;
                 // Finds the leftmost and rightmost load column; 1000 and -1 lie outside the grid,
                 // so the first load replaces both. Loads in columns 2 to 8 would give a spread of
                 // 6 and pass.
                 for (const CDB_ATOM_ITERM* load : q->fanout()) {
                     int x = -1, y = -1;
                     load->get_my_node()->get_eplace_location(x, y);
                     low = std::min(low, x);
                     high = std::max(high, x);
                 }
                 EXPECT_GE(high - low, 5) << name;
             }
         }},
        {"unbalanced depth", [](DESIGN_GENERATOR_OPTIONS& o) { o.deep_paths = 1; }, "deep",
         [](const HOST_SESSION& session) {
             const CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
             const CDB_ATOM_NODE* source = netlist.find_atom("deep0_src");
             int depth = 0;
             // Walks back from the capturing register, through DATAC from one LUT to the next, and
             // counts LUTs until the driver is something else or missing. The default depth gives
             // six.
             for (const CDB_ATOM_NODE* at = source_atom(netlist.find_atom("deep0_dst"), DB_IPORT_DATA_IN);
                  at != nullptr && at->is_lcell_comb(); at = source_atom(at, DB_IPORT_DATAC))
                 ++depth;
             EXPECT_EQ(depth, 6);
             // The near register is reached from the same source through a single LUT, so the two
             // paths are one and six levels deep.
             const CDB_ATOM_NODE* short_lut = source_atom(netlist.find_atom("deep0_near"), DB_IPORT_DATA_IN);
             ASSERT_NE(short_lut, nullptr);
             EXPECT_EQ(source_atom(short_lut, DB_IPORT_DATAC), source);
         }},
        {"carry chain", [](DESIGN_GENERATOR_OPTIONS& o) { o.carry_chains = 1; }, "carry",
         [](const HOST_SESSION& session) {
             const CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
             // Bit 0 has no bit before it, so the loop starts at 1 and compares the carry source
             // of bit j with bit j - 1; the default chain has 16 bits.
             for (int j = 1; j < 16; ++j) {
                 const CDB_ATOM_NODE* bit = netlist.find_atom("carry0_bit" + std::to_string(j));
                 ASSERT_NE(bit, nullptr);
                 EXPECT_EQ(source_atom(bit, DB_IPORT_CARRY_IN),
                           netlist.find_atom("carry0_bit" + std::to_string(j - 1)));
             }
             const CDB_ATOM_ITERM* carry_in =
                 netlist.find_atom("carry0_bit0")->get_input_term_by_type(DB_IPORT_CARRY_IN);
             ASSERT_NE(carry_in, nullptr);
             EXPECT_TRUE(carry_in->is_logical_gnd() && !carry_in->is_connected()) << "the chain starts from GND";
             // The output terminal is compared, not its atom: a bit has a carry output as well as
             // a sum, and source_atom could not tell them apart.
             const CDB_ATOM_ITERM* captured = netlist.find_atom("carry0_out")->get_input_term_by_type(DB_IPORT_DATA_IN);
             EXPECT_EQ(captured->get_source(), netlist.find_atom("carry0_bit15")->get_output_term_by_type(DB_SUM_OUT));
             EXPECT_EQ(source_atom(netlist.find_atom("carry0_in3"), DB_IPORT_DATA_IN), netlist.find_atom("carry0_src"));
         }},
        {"cross clock", [](DESIGN_GENERATOR_OPTIONS& o) { o.cross_clock_paths = 1; }, "xdom",
         [](const HOST_SESSION& session) {
             ASSERT_EQ(session.get_design()->m_clocks.size(), 2u);
             EXPECT_EQ(session.get_design()->m_clocks[1].m_name, "xclk");
             EXPECT_EQ(session.get_design()->m_clocks[1].m_period_ps, 1300);
             TDB_NETLIST* timing = create_session_timing_netlist(session);
             std::vector<std::string> domains;
             // Names are copied into strings before the timing netlist is deleted. The whole list
             // is then compared in order: both crossings must be there, and an xclk -> xclk domain
             // must not.
             for (const auto& [domain, summary] : sta_domain_summaries(*timing)) domains.push_back(summary.name);
             TDB_MANAGER::get()->delete_tdb_netlist();
             EXPECT_EQ(domains, (std::vector<std::string>{"clk -> clk", "clk -> xclk", "xclk -> clk"}));
         }},
        {"kelo routes", [](DESIGN_GENERATOR_OPTIONS& o) { o.kelo_routes = 1; }, "kelo",
         [](const HOST_SESSION& session) {
             const CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
             const CDB_ATOM_NODE* source = netlist.find_atom("kelo0_src");
             const CDB_ATOM_NODE* sink = netlist.find_atom("kelo0_dst");
             ASSERT_EQ(source_atom(sink, DB_IPORT_DATA_IN), source);
             int sx = -1, sy = -1, x = -1, y = -1;
             source->get_eplace_location(sx, sy);
             sink->get_eplace_location(x, y);
             EXPECT_GE(std::abs(sx - x) + std::abs(sy - y), 6) << "across the device";
             // The generator routes it, over kelo sites of the wires.
             const CDB_RE_ROUTING& routing = *session.get_routing();
             const CDB_ATOM_OTERM* q = source->get_output_term_by_type(DB_OPORT_Q);
             const DEV_DEVICE* device = session.get_device();
             const auto kelo = KELO::UTIL::obtain(device);
             const DYGR_DIE_INFO& die = *device->get_dygr_die_info();
             int kelo_sites = 0;
             // Walks the routing tree that starts at the register's output. Tree nodes that are no
             // routing elements are skipped before their value is used as a gid, and is_kelo adds
             // 1 for a site and 0 otherwise.
             for (const int re : routing.get_subtree_preorder(routing.get_source_re(q)))
                 if (routing.is_routing_re(re))
                     kelo_sites += kelo->is_kelo(routing.get_re_value(re), die.get_route_info(), die.get_place_info());
             EXPECT_GT(kelo_sites, 0);
         }},
    };
}

// Has to list the prefix of each row in structure_cases: one left out here would go unchecked,
// whether its structure is on or off.
const char* const STRUCTURE_PREFIXES[] = {"hfs", "deep", "carry", "xdom", "kelo"};

// Each structure is present when its option is on, and no other structure with it.
TEST_F(SessionOnTinyDevice, EachStructureIsMadeWhenItsOptionIsOnAndOnlyThen)
{
    for (const STRUCTURE_CASE& c : structure_cases()) {
        SCOPED_TRACE(c.name);
        DESIGN_GENERATOR_OPTIONS options = base_options();
        c.switch_on(options);
        DESIGN_GENERATOR_RESULT result = generate_design(*session.get_device(), options);
        EXPECT_EQ(result.routed_nets, result.routable_nets);
        session.install_design(std::move(result.design));
        // One comparison covers both directions: in the carry chain row, carry must be found and
        // the other four prefixes must not.
        for (const char* prefix : STRUCTURE_PREFIXES)
            EXPECT_EQ(has_atom_named(*session.get_atom_netlist(), prefix), std::string(prefix) == c.prefix) << prefix;
        c.check(session);
    }
}

// By default the design has none of them, and the base design is the same whichever structures are added.
TEST_F(SessionOnTinyDevice, StructuresAreOffByDefaultAndLeaveTheBaseDesignAsItWas)
{
    const DEV_DEVICE& device = *session.get_device();
    const auto plain = generate_design(device, base_options()).design;
    for (const char* prefix : STRUCTURE_PREFIXES) EXPECT_FALSE(has_atom_named(*plain->m_netlist, prefix)) << prefix;
    EXPECT_EQ(plain->m_clocks.size(), 1u);

    const auto full = generate_design(device, structures_example_options()).design;
    // Looks up the smaller design's atoms by name in the full one, which may hold more. Equal
    // location indices show that adding structures did not move base atoms.
    for (const CDB_ATOM_NODE* atom : plain->m_netlist->nodes()) {
        const CDB_ATOM_NODE* same = full->m_netlist->find_atom(atom->get_string_hpath());
        ASSERT_NE(same, nullptr) << atom->get_string_hpath();
        EXPECT_EQ(same->get_location_index(), atom->get_location_index()) << atom->get_string_hpath();
    }
}

TEST_F(SessionOnTinyDevice, StructureOptionsThatCannotBeMetAreRefused)
{
    // Applies one change to base_options and expects std::invalid_argument with reason somewhere
    // in its message; another exception type is not caught here and fails the test.
    const auto refused = [](const DEV_DEVICE& device, const std::function<void(DESIGN_GENERATOR_OPTIONS&)>& set,
                            const std::string& reason) {
        DESIGN_GENERATOR_OPTIONS options = base_options();
        set(options);
        try {
            generate_design(device, options);
            ADD_FAILURE() << "accepted: " << reason;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
    };
    const DEV_DEVICE& device = *session.get_device();
    refused(
        device, [](DESIGN_GENERATOR_OPTIONS& o) { o.deep_paths = -1; }, "cannot be negative");
    refused(
        device, [](DESIGN_GENERATOR_OPTIONS& o) { o.carry_chains = 1, o.carry_chain_length = 1; }, "at least 2");
    refused(
        device, [](DESIGN_GENERATOR_OPTIONS& o) { o.spread_fanout_registers = 1, o.spread_fanout = 1000; },
        "no free ALM left for a spread load");

    // From here on the session holds another device, so the call below fetches it again instead of
    // using the reference taken above.
    session.load_device(TEST_SUPPORT::example_device_path("tiny52"));
    refused(
        *session.get_device(), [](DESIGN_GENERATOR_OPTIONS& o) { o.kelo_routes = 1; }, "kelo sites");
}

// The example is the generator's output, and it fails timing in several domains.
TEST_F(SessionOnTinyDevice, StructuresExampleIsTheGeneratorsOutputAndFailsTimingInSeveralDomains)
{
    const std::string path = example_path("designs/structures.net");
    const std::string expected = write_design_text(
        *generate_design(*session.get_device(), structures_example_options()).design, *session.get_device());
    std::ifstream in(path);
    std::string text, line;
    // Drops comment lines at the top of the file, while text is still empty, and keeps later ones.
    // Given '# note', 'design x', '# y', text becomes the last two lines.
    while (std::getline(in, line))
        if (line.rfind('#', 0) != 0 || !text.empty()) text += line + "\n";
    if (text != expected) {
        // The fresh text goes to the working directory for comparison with the stored file. FAIL
        // then leaves the test before the timing checks.
        const auto fresh = std::filesystem::current_path() / "structures.net.generated";
        std::ofstream(fresh) << expected;
        FAIL() << path << " differs from the generator's output; the fresh file is " << fresh.string();
    }

    session.load_design(path);
    // The capture registers of the cross-clock paths drive a register of their own clock through a LUT, as
    // registers of a synthesised design do.
    const CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    for (const std::string name : {"xdom0_c", "xdom1_c"}) {
        SCOPED_TRACE(name);
        const CDB_ATOM_NODE* reg = netlist.find_atom(name);
        const CDB_ATOM_NODE* next = netlist.find_atom(name + "_next");
        ASSERT_NE(reg, nullptr);
        ASSERT_NE(next, nullptr);
        const CDB_ATOM_NODE* lut = source_atom(next, DB_IPORT_DATA_IN);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(source_atom(lut, DB_IPORT_DATAC), reg);
        EXPECT_EQ(source_atom(next, DB_IPORT_CLK), source_atom(reg, DB_IPORT_CLK));
    }
    TDB_NETLIST* timing = create_session_timing_netlist(session);
    int failing_domains = 0;
    // A domain fails when its worst slack is below zero, and the comparison adds 1 or 0: slacks of
    // -40, 12 and -3 would count 2.
    for (const auto& [domain, summary] : sta_domain_summaries(*timing)) failing_domains += summary.wns < 0;
    TDB_MANAGER::get()->delete_tdb_netlist();
    EXPECT_GE(failing_domains, 3);
}

}  // namespace
