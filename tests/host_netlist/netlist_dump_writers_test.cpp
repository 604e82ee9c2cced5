/*
 * Checks the text and the files that two netlist writers produce, a plain atom dump and a Verilog
 * module. A fixture builds one small netlist, and the first two tests compare its exact rendering
 * as strings. The last test sends the same netlist through the file-writing entry points and
 * compares what lands on disk with those string functions, so the format is pinned only once. It
 * also drives both writers into failures and reads the warnings from the message capture, which
 * has to be cleared first.
 */
#include "host/core/h/fio.h"
#include "host/core/h/msg_capture.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cut_atom_dumper.h"
#include "host/netlist/h/db_port_types.h"
#include "host/netlist/h/vlgo_netlist_writer.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
// A LUT under a hierarchy feeding a register, the register's clock inverted and global, a tied input and
// an unconnected one.
class NetlistDumpWriters : public ::testing::Test {
protected:
    // Creation order matters: the atoms get the numbers 1, 2 and 3 in this order, and the dump
    // lists them that way.
    NetlistDumpWriters()
    {
        CDB_ATOM_NODE* lut = netlist.create_atom(CDB_ATOM_LCELL_COMB, "top|lut");
        CDB_ATOM_NODE* reg = netlist.create_atom(CDB_ATOM_FF, "reg");
        CDB_ATOM_NODE* clk = netlist.create_atom(CDB_ATOM_CLKBUF, "clk");
        lut->set_parameter(43, 1);
        reg->set_location(7);
        // The atom dump shows this tied input as "none", just like the open DATAB below. Only the
        // Verilog text tells them apart, with 1'b1 for the tie and no pin at all for the open
        // input.
        netlist.get_or_create_iterm(lut, DB_IPORT_DATAA, 0)->tie_to_vcc();
        netlist.get_or_create_iterm(lut, DB_IPORT_DATAB, 0);
        netlist.connect(netlist.get_or_create_oterm(lut, DB_OPORT_COMB_OUT, 0),
                        netlist.get_or_create_iterm(reg, DB_IPORT_DATA_IN, 0));
        CDB_ATOM_ITERM* clock = netlist.get_or_create_iterm(reg, DB_IPORT_CLK, 0);
        netlist.connect(netlist.get_or_create_oterm(clk, DB_OPORT_COMB_OUT, 0), clock);
        clock->invert();
        clock->set_global(2);
        // An output without a load: the dump still lists it with an empty arrow, while the Verilog
        // text gets neither a wire nor a pin for it.
        netlist.get_or_create_oterm(reg, DB_OPORT_Q, 0);
    }

    CDB_ATOM_NETLIST netlist;
};

TEST_F(NetlistDumpWriters, AtomDumpListsEveryAtomWithItsConnections)
{
    EXPECT_EQ(CUT_ATOM_DUMPER::atom_netlist_text(netlist, true, true), "# atom netlist 3 atoms\n"
                                                                       "atom 1 top|lut LUT loc -1 xy -1 -1\n"
                                                                       "  param 43 1\n"
                                                                       "  in DATAA <- none\n"
                                                                       "  in DATAB <- none\n"
                                                                       "  out COMBOUT -> reg.D\n"
                                                                       "atom 2 reg FF loc 7 xy -1 -1\n"
                                                                       "  in D <- top|lut.COMBOUT\n"
                                                                       "  in CLK <- clk.COMBOUT inverted global 2\n"
                                                                       "  out Q ->\n"
                                                                       "atom 3 clk CLKBUF loc -1 xy -1 -1\n"
                                                                       "  out COMBOUT -> reg.CLK\n");
    const std::string bare = CUT_ATOM_DUMPER::atom_netlist_text(netlist, false, false);
    EXPECT_EQ(bare.find("param"), std::string::npos);
    EXPECT_EQ(bare.find("out "), std::string::npos);
}

TEST_F(NetlistDumpWriters, VerilogModuleWiresEveryDrivingOutput)
{
    // Names holding | or . are written as escaped identifiers, which end only at white space, so
    // the blank after each of them belongs to the syntax.
    EXPECT_EQ(VLGO_NETLIST_WRITER::module_text(netlist, "FENRO_VERILOG", true),
              "module FENRO_VERILOG;\n"
              "  wire \\top|lut.COMBOUT ;\n"
              "  wire \\clk.COMBOUT ;\n"
              "  LUT \\top|lut  (.DATAA(1'b1), .COMBOUT(\\top|lut.COMBOUT ));\n"
              "  defparam \\top|lut .P43 = 1;\n"
              "  FF reg (.D(\\top|lut.COMBOUT ), .CLK(~\\clk.COMBOUT ));\n"
              "  CLKBUF clk (.COMBOUT(\\clk.COMBOUT ));\n"
              "endmodule\n");
}

// Both writers replace a file whole; one they cannot write is reported by name and left as it was.
TEST_F(NetlistDumpWriters, WritersReplaceFilesAndReportOnesTheyCannotWrite)
{
    const TEST_SUPPORT::SCRATCH_DIR dir;
    const std::string atoms = dir.write("design.atom", "old");
    const std::string verilog = dir.write("design.v", "old");
    EXPECT_TRUE(CUT_ATOM_DUMPER(nullptr).dump_atom_netlist(FIO_PATH(atoms), &netlist, true, true));
    EXPECT_TRUE(VLGO_NETLIST_WRITER::write(&netlist, "m", FIO_PATH(verilog), false));
    EXPECT_EQ(TEST_SUPPORT::read_text_file(atoms), CUT_ATOM_DUMPER::atom_netlist_text(netlist, true, true));
    EXPECT_EQ(TEST_SUPPORT::read_text_file(verilog), VLGO_NETLIST_WRITER::module_text(netlist, "m", false));

    std::filesystem::create_directory(dir.file("taken.atom"));  // a folder where the file should go
    // Drops earlier messages, so that the count of two below comes from the two failing calls
    // alone.
    msg_clear_captured();
    EXPECT_FALSE(CUT_ATOM_DUMPER(nullptr).dump_atom_netlist(FIO_PATH(dir.file("taken.atom")), &netlist, true, true));
    EXPECT_FALSE(VLGO_NETLIST_WRITER::write(&netlist, "m", FIO_PATH(dir.file("no/such/dir.v")), false));
    const auto warnings = msg_captured(MSG_KIND::WARNING);
    ASSERT_EQ(warnings.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the reason after the last colon is left open.
    EXPECT_EQ(warnings[0].text.rfind(dir.file("taken.atom") + ": cannot write the atom netlist dump: ", 0), 0u)
        << warnings[0].text;
    EXPECT_EQ(warnings[1].text.rfind(dir.file("no/such/dir.v") + ": cannot create the Verilog netlist: ", 0), 0u)
        << warnings[1].text;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.atom")));
    // No half-written temporary may stay behind when the final place is taken.
    EXPECT_FALSE(std::filesystem::exists(dir.file("taken.atom.partial")));
    msg_clear_captured();
}
}  // namespace
