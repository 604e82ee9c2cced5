#include "tests/fenro_apply/apply_fixture.h"

#include "fitter/fenro/h/fenro_critical_walk.h"
#include "fitter/fenro/h/fenro_mdup.h"
#include "host/netlist/h/amm_atom_attr.h"
#include "host/timing/h/tdb_edge.h"

#include <gtest/gtest.h>

#include <set>

namespace {
// The walks keep each output node once, sources before the nodes they feed; a margin limit keeps only the
// critical ones, among them the critical path's sync1.Q.
TEST_F(ApplyStep, CriticalWalksKeepOutputsOnceSourcesFirst)
{
    FENRO_CRITICAL_WALK walk(*tdb);
    std::vector<TDB_NODE*> all;
    walk.collect_critical_nodes(all, 0, nullptr);
    ASSERT_FALSE(all.empty());
    std::set<const TDB_NODE*> kept;
    for (const TDB_NODE* node : all) {
        EXPECT_TRUE(kept.insert(node).second) << "once";
        ASSERT_NE(node->get_oterm(), nullptr);
        // Every kept output node this one's atom reads from came before it.
        for (const TDB_EDGE* edge : node->get_fanin_edges())
            for (const TDB_EDGE* back : edge->get_src_node()->get_fanin_edges()) {
                const TDB_NODE* source = back->get_src_node();
                const bool kept_source = source != nullptr && std::find(all.begin(), all.end(), source) != all.end();
                EXPECT_TRUE(!kept_source || kept.count(source) == 1) << "sources first";
            }
    }
    const TDB_NODE* sync1_q = tdb->get_timing_netlist()->get_tdb_node_from_oterm(out("sync1", DB_OPORT_Q));
    ASSERT_NE(sync1_q, nullptr);
    EXPECT_NE(std::find(all.begin(), all.end(), sync1_q), all.end());

    std::vector<TDB_NODE*> critical;
    walk.collect_critical_nodes(critical, 1, &engine->m_wns_map);
    EXPECT_LT(critical.size(), all.size());
    EXPECT_NE(std::find(critical.begin(), critical.end(), sync1_q), critical.end());
    for (const TDB_NODE* node : critical) EXPECT_LE(sta_get_min_margin(engine->m_wns_map, node, true), 1);
}

// reg_a.Q feeds lut_b, lut_c and the partition's wire LUT: the test counts the other loads as critical as
// the target (within the offset) and refuses past the allowed number, or when one of them is marked.
TEST_F(ApplyStep, EndpointTieTestCountsEquallyCriticalSiblings)
{
    AMM_ATOM_ATTR_SPARSE<int> marked("marked", FENRO_DESIGN::Get()->get_amu_util());
    engine->m_marked = &marked;
    FENRO_MDUP mdup(FENRO_MDUP_MODE::DUP_OR_MOVE, false);
    EXPECT_EQ(mdup.m_endpoint_max_tie, 10);
    EXPECT_EQ(mdup.m_endpoint_offset, 0);
    const CDB_ATOM_ITERM* target = in("lut_b", DB_IPORT_DATAB);
    mdup.m_endpoint_offset = 1000000;  // every sibling is as critical
    struct CASE {
        int max_tie;
        bool mark_sibling;
        bool ok;
    };
    for (const CASE& c : std::vector<CASE>{
             {-1, true, true}, {0, false, false}, {1, false, false}, {10, false, true}, {10, true, false}}) {
        SCOPED_TRACE(std::to_string(c.max_tie) + (c.mark_sibling ? " marked" : ""));
        mdup.m_endpoint_max_tie = c.max_tie;
        for (const char* sibling : {"lut_c", "pr|wire_in"}) marked.set(atom(sibling), c.mark_sibling ? 1 : 0);
        EXPECT_EQ(mdup.is_endpoint_tie_ok(*engine, target), c.ok);
    }
    mdup.m_endpoint_offset = -1000000;  // no sibling is
    mdup.m_endpoint_max_tie = 0;
    for (const char* sibling : {"lut_c", "pr|wire_in"}) marked.set(atom(sibling), 0);
    EXPECT_TRUE(mdup.is_endpoint_tie_ok(*engine, target));
    engine->m_marked = nullptr;
}
}  // namespace
