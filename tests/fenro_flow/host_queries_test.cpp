/*
 * Checks the queries that the host puts to the optimiser: whether an atom was retimed, the
 * register count with its optional hold check, and a RACAD run that hands edge skews to its
 * caller. The first needs just a bare netlist. The statistics tests run against a design that the
 * fixture creates for a Post Quench phase, and they read their results from captured debug lines.
 * The RACAD test deletes that design first, because fenro_racad() runs a phase of its own and
 * leaves no design behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_host_queries.h"
#include "host/core/h/cfg.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdb_netlist_cell.h"
#include "host/timing/h/tdb_node.h"
#include "tests/fenro_design/design_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

TEST(HostQueries, RetimedRegistersCarryAMarkerInTheirPath)
{
    CDB_ATOM_NETLIST netlist;
    struct CASE {
        CDB_ATOM_BASIC_TYPE type;
        const char* path;
        bool retimed;
    };
    // A marker counts on a flip-flop but not on a LUT with the same path ending. "~RT" and "~R"
    // are beginnings of a marker and must not match; "~R" is also shorter than any of the matching
    // markers, so it exercises the end of the string.
    for (const CASE& c : {CASE{CDB_ATOM_FF, "top|reg~rtmux_3|q", true}, CASE{CDB_ATOM_FF, "top|r~RTINV", true},
                          CASE{CDB_ATOM_FF, "top|r~Rtm", true}, CASE{CDB_ATOM_LCELL_COMB, "top|lut~rtmux_3", false},
                          CASE{CDB_ATOM_FF, "top|plain_reg", false}, CASE{CDB_ATOM_FF, "top|reg~RT", false},
                          CASE{CDB_ATOM_FF, "~R", false}}) {
        EXPECT_EQ(fenro_atom_was_retimed(netlist.create_atom(c.type, c.path)), c.retimed) << c.path;
    }
    EXPECT_FALSE(fenro_atom_was_retimed(nullptr));
}

// The model design on the base-29 device, during a Post Quench phase.
class NETLIST_STATISTICS : public DesignModel {
protected:
    // Creating the design may log FENRO lines of its own. Clearing afterwards lets lines() be
    // compared as a whole with what the query prints.
    NETLIST_STATISTICS()
    {
        msg_set_tag_level("FENRO", 2);
        create(FENRO_STRATEGY_POST_QUENCH);
        msg_clear_captured();
    }
    static std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (const MSG_RECORD& record : msg_captured(MSG_KIND::DEBUG, "FENRO")) out.push_back(record.text);
        return out;
    }
    // Goes from the register's atom to its timing cell and writes the hold value on each keeper
    // node in each corner. It dereferences the current design, so the design must exist. Callers
    // run sta_full_update_timing() afterwards so that the slacks reflect the new value.
    void hold_requirement(const char* reg, int ps)
    {
        TDB_NETLIST& timing = *FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist();
        for (const int keeper : timing.get_cell_from_atom_id(atom(reg)->get_id())->keeper_range())
            for (int corner = 0; corner < TDB_NUM_CORNERS; ++corner)
                timing.get_node(keeper)->set_micro_delay(TDB_HOLD_MICRO_DELAY, corner, ps);
    }
};

TEST_F(NETLIST_STATISTICS, WithoutFlagsOnlyTheCount)
{
    EXPECT_TRUE(fenro_netlist_statistics(false, false));
    EXPECT_EQ(lines(), (std::vector<std::string>{"FENRO-kelo-flop count: 0"}));
}

// Every register but a plain ALM register counts: a bypassed register is listed.
TEST_F(NETLIST_STATISTICS, CountsEveryRegisterButPlainAlmRegisters)
{
    // This parameter turns sync1 into a register that is no longer plain, so the count rises from
    // 0 to 1 and its name is listed ahead of the count.
    atom("sync1")->set_parameter(FENRO_FF_PARAM_FLAG5, 1);
    EXPECT_TRUE(fenro_netlist_statistics(true, false));
    EXPECT_EQ(lines(), (std::vector<std::string>{"Kelo-flop-name: sync1", "FENRO-kelo-flop count: 1"}));
}

TEST_F(NETLIST_STATISTICS, HoldCheckReportsDataTerminalsButNotTheClockNetwork)
{
    // A requirement of -500 ps is easy to meet, so the first call returns true. Raising reg_b
    // alone to 5000 ps then makes the result false because of that one register.
    for (const char* reg : {"reg_a", "reg_b", "reg_c", "sync0", "sync1", "pr|reg_p"}) hold_requirement(reg, -500);
    sta_full_update_timing();
    EXPECT_TRUE(fenro_netlist_statistics(false, true));

    hold_requirement("reg_b", 5000);
    sta_full_update_timing();
    msg_clear_captured();
    EXPECT_FALSE(fenro_netlist_statistics(false, true));
    const std::vector<std::string> reported = lines();
    bool data_input = false;
    // Other data terminals may be reported as well. The loop rejects lines about a CLK terminal
    // and matches reg_b's line by prefix, since the atom id after it is not fixed by the test.
    for (const std::string& line : reported) {
        EXPECT_EQ(line.find("|CLK violated"), std::string::npos) << line;
        data_input = data_input || line.rfind("Iterm reg_b|D violated hold, atom_id: ", 0) == 0;
    }
    EXPECT_TRUE(data_input);
    EXPECT_EQ(reported.back(), "FENRO-kelo-flop count: 0");
}

TEST_F(NETLIST_STATISTICS, RacadHandsOverTheEdgeSkewsAndNeedsAnEmptyMap)
{
    fenro_delete_design();
    TDB_NETLIST& timing = *TDB_MANAGER::get()->get_tdb_netlist();
    TDB_EDGE* first = nullptr;
    TDB_EDGE* second = nullptr;
    // Edge ids may have gaps, so null edges are skipped. The first edge found goes to first, the
    // next to second, and the loop then stops.
    for (int id = 0; id < timing.get_edge_bound() && second == nullptr; ++id)
        if (TDB_EDGE* edge = timing.get_edge(id)) (first == nullptr ? first : second) = edge;
    ASSERT_NE(second, nullptr);

    FENRO_EDGE_SKEW_MAP skews;
    EXPECT_TRUE(fenro_racad(skews, true));
    EXPECT_TRUE(skews.empty()) << "no skew-based RACAD algorithm has set a skew";
    EXPECT_EQ(FENRO_DESIGN::Get(), nullptr);

    // What the phase's algorithms leave in the table goes to the caller, and the table empties. The phase's
    // own skew-based RACAD steps would fill the table themselves (and require it empty): they stay out.
    cfg_set_value("fenro_disable_algs_list", "fenro_useful_skew_opt");
    // Two different values with opposite signs show that each edge keeps its own skew on the way
    // to the caller.
    FENRO_RACAD_MGR::edge_skew_map().insert(first, 7);
    FENRO_RACAD_MGR::edge_skew_map().insert(second, -3);
    EXPECT_TRUE(fenro_racad(skews, false));
    EXPECT_EQ(skews.size(), 2u);
    EXPECT_EQ(skews.find(first)->second, 7);
    EXPECT_EQ(skews.find(second)->second, -3);
    EXPECT_TRUE(FENRO_RACAD_MGR::edge_skew_map().empty());
    // skews still holds the two entries of the previous call, which is what violates the empty-map
    // precondition.
    TEST_SUPPORT::expect_internal_error([&] { fenro_racad(skews, false); }, "tdb_edge_to_skew_map.empty()", "FENRO");
    EXPECT_EQ(FENRO_DESIGN::Get(), nullptr) << "the phase ran and ended before the check";
    cfg_set_value("fenro_disable_algs_list", "");
}

}  // namespace
