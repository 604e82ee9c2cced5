// Queries shared by the skew algorithms: directional step values, the clock edges of a run and the
// incremental block check.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "fitter/fenro/h/fenro_skew_cell_queries.h"
#include "fitter/fenro/h/fenro_skew_clock_values.h"
#include "fitter/fenro/h/fenro_skew_tables.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_clock_skew_setting.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

// Exercises the query functions that skew runs share, from plain table lookups up to queries on a
// started design. The first test needs only hand-built skew tables. The fixture tests call start()
// with a strategy before they fetch atoms by name, and those that read clock edges or pending
// changes also bring the timing up to date. Results mostly come back through vectors or sets the
// caller passes in, so the tests check order and duplicates as well as content.
TEST(SkewCellQueries, StepValuesByModeAndDirection)
{
    const FENRO_SKEW_TABLES ideal({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, true, true, true, false});
    const FENRO_SKEW_TABLES discrete({FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, true, false, true, false});
    const struct {
        const char* what;
        const FENRO_SKEW_TABLES& tables;
        unsigned index;
        int mode;
        bool forward;
        std::int32_t value;
    } cases[] = {
        {"invalid mode", ideal, 3, INVALID_FENRO_CELL_MODE, true, 0},
        {"beyond the modes", ideal, 3, 13, false, 0},
        {"block, increasing", ideal, 3, VLT_RAM, false, 200},
        {"block, forward decreases", ideal, 3, DIM_FF, true, -200},
        {"four-step register", ideal, 2, ALM_FF, false, 60},
        {"four-step register forward", ideal, 2, LAB_LEIM, true, -60},
        {"three-step register", discrete, 2, IO_LEIM, false, 225},
    };
    for (const auto& c : cases) EXPECT_EQ(GetSkewStepValue(c.tables, c.index, c.mode, c.forward), c.value) << c.what;
    // A forward step is not simply the negated value everywhere: for IO_LEIM on these tables,
    // asking for one raises an internal error.
    TEST_SUPPORT::expect_internal_error([&] { GetSkewStepValue(discrete, 1, IO_LEIM, true); }, "!is_fwd", "FENRO");

    // The two flags alone choose the value at index 3: 500 with the last one set, 150 with the
    // other, 350 with neither. Swapping them at a call would compile and read a different step.
    EXPECT_EQ(GetStepValue(discrete, 3, false, true), 500);
    EXPECT_EQ(GetStepValue(discrete, 3, true, false), 150);
    EXPECT_EQ(GetStepValue(discrete, 3, false, false), 350);
}

namespace {
class SKEW_CELL_QUERIES_TEST : public RETIME_TEST {};
}  // namespace

TEST_F(SKEW_CELL_QUERIES_TEST, ClockEdgesAndIncrementalTargets)
{
    start(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY);
    FENRO_DESIGN* design = FENRO_DESIGN::Get();
    FENRO_TDB_API* tdb = design->get_tdb();
    tdb->update_timing();
    const CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    FENRO_INCR_SKEW_SET set{atom("chain3")};

    std::vector<TDB_EDGE*> incremental;
    // Incremental mode takes its edges from the set, so one register gives one edge.
    CollectClockEdges(netlist, set, FENRO_SKEW_MODE_INCREMENTAL, *tdb, incremental);
    ASSERT_EQ(incremental.size(), 1u);
    EXPECT_EQ(incremental[0], tdb->get_clock_edge(atom("chain3")->get_input_term_by_type(DB_IPORT_CLK)));
    std::vector<TDB_EDGE*> all;
    // Mode 0 ignores the set and walks the whole netlist. The list holds duplicates, so a caller
    // that needs each edge once must remove them itself.
    CollectClockEdges(netlist, set, 0, *tdb, all);
    std::size_t registers = 0;
    for (const CDB_ATOM_NODE* node : netlist.nodes()) registers += node->is_ff();
    EXPECT_EQ(all.size(), 2 * registers);  // every clock input, then again as a fanout of its clock source

    EXPECT_TRUE(UpdateIncrementalTargets(0, set, *design, *tdb));
    EXPECT_FALSE(UpdateIncrementalTargets(2, set, *design, *tdb));  // no DIM register, no block
    CDB_ATOM_NODE* ram = session.get_atom_netlist()->create_atom(CDB_ATOM_RAM_BLOCK, "ram");
    // A RAM block in the set is enough for origin 2 to succeed, even though the set still has no
    // DIM register.
    set.insert(ram);
    EXPECT_TRUE(UpdateIncrementalTargets(2, set, *design, *tdb));
    // Origin 1 replaces the set by the registers the first atom's changes reach.
    FENRO_INCR_SKEW_SET traced{atom("chain3")};
    // False does not mean that nothing was found: the traced set is filled all the same. The
    // caller has to look at the set itself.
    EXPECT_FALSE(UpdateIncrementalTargets(1, traced, *design, *tdb));
    EXPECT_FALSE(traced.empty());
    EXPECT_TRUE(tdb->trace_seed_flops().empty());
}

TEST_F(SKEW_CELL_QUERIES_TEST, SettingIndexesWriteTheirParameterValues)
{
    start(FENRO_STRATEGY_POST_QUENCH);
    CDB_ATOM_NODE* reg = atom("chain5");
    // The stored values skip 3, so index 3 is written as 4 and index 4 as 5. Storing the index
    // unchanged would be wrong from index 3 on.
    const long long values[] = {0, 1, 2, 4, 5};
    // Counting down makes index 0 overwrite a nonzero setting. Counting up, it would come first
    // and could pass without any write.
    for (int index = 4; index >= 0; --index) {
        SetFlopSkewValue(*FENRO_AMU::Get(), reg, index);
        long long value = -1;
        // For index 0 the parameter may be absent or hold 0; both read as no skew.
        EXPECT_EQ(reg->get_parameter(CDB_FF_PARAM_CLOCK_SKEW, value) ? value : 0, values[index]) << index;
        EXPECT_TRUE(FENRO_DESIGN::Get()->get_tdb()->has_pending_changes()) << index;
        // Updating here keeps the next pass's pending-changes check from being met by this pass's
        // write.
        FENRO_DESIGN::Get()->get_tdb()->update_timing();
    }
}

TEST_F(SKEW_CELL_QUERIES_TEST, LabClockPartnersShareTheFirstLoadsAle)
{
    // hf's first load is lut0, whose ALE holds hf and chain0.
    start(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY);
    const FENRO_AMU& amu = *FENRO_AMU::Get();
    // The partner search below relies on this placement, so a changed example design fails here
    // first.
    ASSERT_TRUE(IsSameSublocationClass(amu, atom("hf"), atom("chain0")));
    FENRO_RTM_FLOP record(atom("hf"), FENRO_RTM_FLOP::VALID);
    std::vector<FENRO_RTM_FLOP*> group;
    std::vector<CDB_ATOM_NODE*> partners;
    CollectLabClockPartners(amu, &record, group, partners);
    // chain0 has no record here, so it appears among the partners as an atom and the group holds
    // only the record passed in.
    EXPECT_EQ(group, std::vector<FENRO_RTM_FLOP*>{&record});
    EXPECT_EQ(partners, std::vector<CDB_ATOM_NODE*>{atom("chain0")}) << "hf itself is no partner";
}

TEST_F(SKEW_CELL_QUERIES_TEST, ClockPartnersShareTheHalfAle)
{
    // chain0 (site 5) shares its half-ALE (sites 3 to 5) with hf (site 4) alone.
    start(FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY);
    FENRO_RTM_FLOP chain0(atom("chain0"), FENRO_RTM_FLOP::VALID);
    FENRO_RTM_FLOP hf(atom("hf"), FENRO_RTM_FLOP::VALID);
    std::vector<FENRO_RTM_FLOP*> group;
    std::vector<CDB_ATOM_NODE*> partners;
    // The lookup maps an atom to its live record, or to null when it has none.
    CollectClockPartners(
        &chain0, [&](CDB_ATOM_NODE* node) { return node == hf.m_atom ? &hf : nullptr; }, group, partners);
    // The comparison is ordered: the partner's record comes first and the record asked about last.
    EXPECT_EQ(group, (std::vector<FENRO_RTM_FLOP*>{&hf, &chain0}));
    EXPECT_EQ(partners, std::vector<CDB_ATOM_NODE*>{atom("hf")});

    // A partner without a live record is still gathered; only the records join the group.
    group.clear();
    partners.clear();
    CollectClockPartners(
        &chain0, [](CDB_ATOM_NODE*) -> FENRO_RTM_FLOP* { return nullptr; }, group, partners);
    EXPECT_EQ(group, std::vector<FENRO_RTM_FLOP*>{&chain0});
    EXPECT_EQ(partners, std::vector<CDB_ATOM_NODE*>{atom("hf")});
}
