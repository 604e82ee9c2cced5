// Bad timing input: a clear error naming the atom or clock, and the graph as it was.

#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdc_incr.h"
#include "tests/host_timing/timing_fixture.h"

#include <gtest/gtest.h>

using namespace TIMING_TEST;

namespace {
// Feeds the timing netlist bad input, first when it is built and then through edits to a working
// graph. Build cases compare the error text with the atom or clock it should name. The edit test
// records node and edge counts and the slack map, attempts several refused changes, and then
// checks that those records still hold.
std::string build_error(FIXTURE& fixture)
{
    try {
        fixture.build();
    } catch (const TDB_ERROR& error) {
        return error.what();
    }
    // This text matches none of the expected messages, so a build that wrongly succeeds fails the
    // check and says so.
    return "<built>";
}
}  // namespace

TEST(TimingBadInput, BuildRefusesLoopsUndefinedClocksDataClocksAndBadPeriods)
{
    struct CASE {
        const char* name;
        std::function<void(FIXTURE&)> make;
        const char* message;
    };
    const CASE cases[] = {
        {"loop",
         [](FIXTURE& f) {
             // Two LUTs feed each other, so either could be reported; the expected message
             // therefore stops before the atom's name.
             CDB_ATOM_NODE* a = f.lut("a", BUFFER_A);
             CDB_ATOM_NODE* b = f.lut("b", BUFFER_A);
             f.connect(a, b, DB_IPORT_DATAA);
             f.connect(b, a, DB_IPORT_DATAA);
         },
         "combinational loop through '"},
        {"undefined clock", [](FIXTURE& f) { f.clock_all(f.clock("clk", 0), {f.ff("r")}); },
         "clock buffer 'clk' drives the clock input of 'r' but no clock is defined on it"},
        {"clock pin driven by data",
         [](FIXTURE& f) {
             CDB_ATOM_NODE* lut = f.lut("gate", BUFFER_A);
             f.connect(lut, f.ff("r"), DB_IPORT_CLK);
         },
         "the clock input of 'r' is driven by data from 'gate'"},
        {"negative period", [](FIXTURE& f) { f.clock("clk", -5); }, "clock 'clk' has period -5 ps"},
    };
    // A period of 0 makes the fixture define no clock at all, while -5 is passed on and reaches
    // the period check.
    for (const CASE& c : cases) {
        FIXTURE fixture;
        c.make(fixture);
        // The second build runs only when the check fails, to show the actual text.
        EXPECT_NE(build_error(fixture).find(c.message), std::string::npos) << c.name << ": " << build_error(fixture);
    }
}

TEST(TimingBadInput, EditsThatWouldBreakTheGraphAreRefusedAndLeaveItAsItWas)
{
    FIXTURE f;
    CDB_ATOM_NODE* clk = f.clock("clk", 1000);
    CDB_ATOM_NODE* r1 = f.ff("r1");
    CDB_ATOM_NODE* r2 = f.ff("r2");
    CDB_ATOM_NODE* a = f.lut("a", BUFFER_A);
    CDB_ATOM_NODE* b = f.lut("b", BUFFER_A);
    f.connect(r1, a, DB_IPORT_DATAA);
    f.connect(a, b, DB_IPORT_DATAA);
    f.connect(b, r2, DB_IPORT_DATA_IN);
    f.clock_all(clk, {r1, r2});
    TDB_NETLIST& tdb = f.build();
    STA_ENGINE& sta = tdb.get_sta();
    sta.full_update();
    // Taken before the refused edits, to be compared at the end.
    const int nodes = tdb.get_num_nodes();
    const int edges = tdb.get_num_edges();
    const TDC_INCR_WNS_MAP before = sta.get_wns_map();
    auto incr = TDC_INCR::create_tdc_incr(&f.atoms, &tdb, nullptr);

    // b's output into a's unused input B closes a loop.
    CDB_ATOM_ITERM* loop_input = f.connect(b, a, DB_IPORT_DATAB);
    try {
        // The fixture has already connected the atoms; this call asks the timing graph to follow,
        // and it must refuse. The error names a, the atom whose input would close the loop.
        incr->connect(b->oterms().front(), loop_input);
        ADD_FAILURE() << "loop accepted";
    } catch (const TDB_ERROR& error) {
        EXPECT_NE(std::string(error.what()).find("combinational loop through atom 'a'"), std::string::npos)
            << error.what();
    }
    // The register's clock moved onto data.
    CDB_ATOM_ITERM* clock_input = r2->get_input_term_by_type(DB_IPORT_CLK);
    try {
        // Here the atom netlist is left alone, so r2's clock input still has clk as its source
        // there.
        incr->connect(a->oterms().front(), clock_input);
        ADD_FAILURE() << "data clock accepted";
    } catch (const TDB_ERROR& error) {
        EXPECT_NE(std::string(error.what()).find("the clock input of 'r2' is driven by data from 'a'"),
                  std::string::npos)
            << error.what();
    }
    // Zero is refused as a period for an existing clock.
    EXPECT_THROW(tdb.set_clock_period(0, 0), TDB_ERROR);

    EXPECT_EQ(tdb.get_num_nodes(), nodes);
    EXPECT_EQ(tdb.get_num_edges(), edges);
    // Equal counts alone would miss an edge that had been moved, so the source of the clock edge
    // is checked as well.
    EXPECT_EQ(tdb.get_ic_edge_to_iterm(clock_input)->get_src_node(),
              tdb.get_tdb_node_from_oterm(clk->oterms().front()));
    // The update would process whatever a refused edit had left pending, so an unchanged map shows
    // that nothing leaked into the results.
    sta.incremental_update();
    EXPECT_EQ(sta.get_wns_map(), before);
    EXPECT_EQ(tdb.get_clocks()[0].period_ps, 1000);
}
