/*
 * Feeds design texts to the parser and checks both outcomes: bad records must raise a
 * DESIGN_FILE_ERROR with source, line and reason, and good ones must show up in the netlist,
 * clocks, regions and metadata of the returned design. The rejection test goes through
 * session.load_design with real files, since it also checks that a failed load leaves the
 * installed design in place; the acceptance test parses its text directly.
 */
#include "session_fixture.h"
#include "tests/support/scratch_dir.h"

#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"

#include <filesystem>
#include <fstream>

namespace {
// A LUT and a register in one ALM of the LAB at (1, 1).
const std::string VALID_PREFIX = "design t\n"
                                 "atom a lut 0xFFFF0000FFFF0000\n"
                                 "atom r ff powerup 1\n"
                                 "place a 1 1 0\n"
                                 "place r 1 1 4\n"
                                 "net a.COMBOUT -> r.D\n";
constexpr int BAD_LINE = 7;

// One record that is wrong after VALID_PREFIX, with a piece of the expected reason rather than its
// full text.
struct BAD_CASE {
    const char* line;
    const char* reason;
};

TEST_F(SessionOnTinyDevice, BadDesignFilesAreRejectedWithFileLineAndReason)
{
    // Several records are well formed and fail because of what the prefix holds: r.D already has a
    // driver there, and a.DATAA has none. Others break a range: on the 12 x 10 grid x runs 0..11,
    // and flag bit 64 is one above the last. The region 3 3 2 2 is empty because its second corner
    // lies before its first.
    const std::vector<BAD_CASE> cases{
        {"wibble 1 2", "unknown record 'wibble'"},
        {"design again", "a second 'design' record (the first is on line 1)"},
        {"atom b lut 0xZZ", "bad LUT mask '0xZZ'"},
        {"atom b lut 0x1 fancy", "unknown lut option 'fancy'"},
        {"atom b box u1", "black boxes are not supported"},
        {"atom a ff", "atom 'a' defined twice"},
        {"place r 1 x 4", "bad y 'x'"},
        {"param r 7 99999999999999999999", "bad value"},
        {"net a.COMBOUT -> nobody.D", "undefined atom 'nobody'"},
        {"net a.COMBOUT -> r.NOPE", "undefined input port 'NOPE'"},
        {"net a.NOPE -> r.ENA", "undefined output port 'NOPE'"},
        {"net a.COMBOUT -> r.D", "input 'r.D' is already driven"},
        {"tie r.D gnd", "input 'r.D' is driven and cannot be tied"},
        {"tie a.DATAB high", "bad tie 'high' (vcc or gnd)"},
        {"place r 40 1 4", "off the grid (12 x 10)"},
        {"place r 1 -1 4", "off the grid"},
        {"place r 1 1 999", "no placement site at (1, 1, 999)"},
        {"place r 1 1 0", "cannot hold a FF"},
        {"place r rgid 0x7fffffff", "not a routing gid"},
        {"clock c period 0", "clock period must be positive"},
        {"clock c period 100 pin ghost", "undefined atom 'ghost'"},
        {"constraint a box 0 0 99 1", "off the grid"},
        {"route r.D", "expected 'route"},
        {"route r.D 0x80000000", "does not start at its driver's output port"},
        {"route r.D 0x80000000 0x80000001", "no edge from gid"},
        {"route a.DATAA 0x80000000", "the input is not driven"},
        {"constraint a region nowhere", "undefined region 'nowhere'"},
        {"region g floating", "expected 'region <name> [floating]"},
        {"region g 3 3 2 2", "off the grid or empty"},
        {"partition p", "wrong number of fields for 'partition'"},
        {"partition p u1 rp", "expected 'partition <name> <path prefix> [pr]'"},
        {"fixed a somewhere", "expected 'fixed <atom> lab|placer'"},
        {"fixed ghost lab", "undefined atom 'ghost'"},
        {"drc a.COMBOUT 64", "flag bit 64 out of range 0..63"},
        {"drc a.COMBOUT", "expected 'drc <atom>.<PORT> <flag bit> ...'"},
    };
    // A good design is installed first, so that a failed load has something it could wrongly
    // replace.
    session.install_design(parse_design_text(VALID_PREFIX, "good.net", *session.get_device()));
    const HOST_DESIGN* before = session.get_design();
    const TEST_SUPPORT::SCRATCH_DIR directory("bad_designs");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path = directory.file("case" + std::to_string(i) + ".net");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // load_design opens it. The valid atom after the bad line would be found as later if
        // reading went on and the result was kept.
        std::ofstream(path) << VALID_PREFIX << cases[i].line << "\natom later ff\n";
        try {
            session.load_design(path);
            // ADD_FAILURE does not return, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << cases[i].line;
        } catch (const DESIGN_FILE_ERROR& error) {
            EXPECT_EQ(error.source_name(), path);
            EXPECT_EQ(error.line(), BAD_LINE) << cases[i].line;
            EXPECT_NE(error.reason().find(cases[i].reason), std::string::npos)
                << cases[i].line << " -> " << error.reason();
            EXPECT_EQ(std::string(error.what()), path + ":" + std::to_string(BAD_LINE) + ": " + error.reason());
        }
        // Nothing of the bad file reached the session.
        EXPECT_EQ(session.get_design(), before);
        EXPECT_EQ(session.get_atom_netlist()->find_atom("later"), nullptr);
    }
}

TEST_F(SessionOnTinyDevice, ValidRecordsReachTheNetlist)
{
    const std::string text = VALID_PREFIX + "invert r.D\n"
                                            "global r.CLK 2\n"
                                            "bit a 44\n"
                                            "param r 119 3\n"
                                            "meta r P2C_KELO C2P\n"
                                            "clock main period 1500 pin a\n"
                                            "option top 1326 on\n"
                                            "region left 1 0 3 9 5 5 6 6\n"
                                            "# a comment line\n";
    const auto design = parse_design_text(text, "valid.net", *session.get_device());
    const CDB_ATOM_NODE* reg = design->m_netlist->find_atom("r");
    EXPECT_TRUE(reg->get_input_term_by_type(DB_IPORT_DATA_IN)->is_inverted());
    EXPECT_TRUE(reg->get_input_term_by_type(DB_IPORT_CLK)->is_global());
    EXPECT_TRUE(reg->powers_up_high());
    // Set by the record bit a 44: the file gives the bit's number, the netlist is asked through
    // the constant.
    EXPECT_TRUE(design->m_netlist->find_atom("a")->test_bit(CDB_ATOM_BITS_EXTENDED_LUT));
    long long value = 0;
    EXPECT_TRUE(reg->get_parameter(119, value));
    EXPECT_EQ(value, 3);
    EXPECT_STREQ(design->m_a2c->get_atom_metadata(reg, KSYM::use("P2C_KELO")).cname(), "C2P");
    ASSERT_EQ(design->m_clocks.size(), 1u);
    EXPECT_EQ(design->m_clocks[0].m_pin->get_string_hpath(), "a");
    ASSERT_EQ(design->m_regions.size(), 1u);
    // Eight coordinates make two boxes of four: 1 0 3 9 and 5 5 6 6.
    EXPECT_EQ(design->m_regions[0].m_boxes.size(), 2u);
    float x = 0;
    float y = 0;
    EXPECT_TRUE(reg->get_eplace_location(x, y));
    EXPECT_EQ(x, 1.0f);
}

// A file that cannot be opened raises the same exception type as a bad record, so callers need one
// handler.
TEST_F(SessionOnTinyDevice, MissingFileIsAnError)
{
    EXPECT_THROW(session.load_design("no/such/design.net"), DESIGN_FILE_ERROR);
}
}  // namespace
