#include <gtest/gtest.h>

#include "fitter/fenro/h/fenro_dup_services.h"
#include "fitter/fenro/h/fenro_mdup.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "tests/fenro_dup/dup_fixture.h"
#include "tests/support/internal_error_expect.h"

namespace {

// The 64-to-32-bit hash behind every signature.
TEST(DupSignature, CombineHashFigures)
{
    EXPECT_EQ(fenro_signature_combine(0, 0), 0x2aeaa2abu);
    EXPECT_EQ(fenro_signature_combine(1, 2), 0x100b5eaau);
    EXPECT_EQ(fenro_signature_combine(0x3882835c, 0x25ac1fe5), 0x5d7f8274u);
}

// Each connected input folds in its source's signature, then its port type + 1 and port index + 1, in input
// order.
TEST_F(DupModel, InputSignatureFoldsSourcePortAndIndex)
{
    FENRO_SIGNATURE_CACHE cache;
    const CDB_ATOM_NODE* sync1 = atom("sync1");
    std::uint32_t h = 0;
    for (const CDB_ATOM_ITERM* iterm : sync1->iterms()) {
        if (!iterm->is_connected()) continue;
        const std::uint32_t f = cache.get_output_signature(iterm->get_source(CDB_TRAVERSE::FLATTEN), 1);
        h = fenro_signature_combine(fenro_signature_combine(fenro_signature_combine(h, f),
                                                            static_cast<std::uint32_t>(iterm->get_port_type() + 1)),
                                    static_cast<std::uint32_t>(iterm->get_port_index() + 1));
    }
    EXPECT_EQ(get_input_signature(cache, sync1, 1), h);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(cache.get_output_signature(out("sync0", DB_OPORT_Q), 1),
              compute_output_signature(cache, out("sync0", DB_OPORT_Q), 1));
}

// reg_c fed like reg_a (same data source and clock) is its duplicate by signature; an inverted data input, or
// a data input tied to a constant, tells them apart, and ground differs from VCC.
TEST_F(DupModel, EqualRegistersShareASignature)
{
    amu->change_iterms_driver({in("reg_c", DB_IPORT_DATA_IN)}, out("lut_a", DB_OPORT_COMB_OUT));
    FENRO_SIGNATURE_CACHE cache;
    const std::uint32_t reg_a = get_input_signature(cache, atom("reg_a"), 1);
    EXPECT_EQ(get_input_signature(cache, atom("reg_c"), 1), reg_a);
    EXPECT_NE(get_input_signature(cache, atom("reg_b"), 1), reg_a);

    ASSERT_TRUE(in("reg_c", DB_IPORT_DATA_IN)->invert());
    const std::uint32_t inverted = get_input_signature(cache, atom("reg_c"), 1);
    EXPECT_NE(inverted, reg_a);

    CDB_ATOM_ITERM* data = in("reg_a", DB_IPORT_DATA_IN);
    amu->disconnect_iterm(data, nullptr, false);
    data->tie_to_gnd();
    const std::uint32_t gnd = get_input_signature(cache, atom("reg_a"), 1);
    data->tie_to_vcc();
    const std::uint32_t vcc = get_input_signature(cache, atom("reg_a"), 1);
    EXPECT_NE(gnd, vcc);
    EXPECT_NE(gnd, reg_a);
}

// Inputs pair by port type in increasing order; a port one atom lacks is an internal error naming both.
TEST_F(DupModel, PairsInputsByPort)
{
    const auto pairs = pair_iterms_by_port(atom("reg_a"), atom("reg_b"));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, in("reg_a", DB_IPORT_CLK));
    EXPECT_EQ(pairs[0].second, in("reg_b", DB_IPORT_CLK));
    EXPECT_EQ(pairs[1].first, in("reg_a", DB_IPORT_DATA_IN));
    EXPECT_EQ(pairs[1].second, in("reg_b", DB_IPORT_DATA_IN));
    const std::string text =
        TEST_SUPPORT::internal_error_text([&] { pair_iterms_by_port(atom("reg_a"), atom("lut_a")); });
    EXPECT_TRUE(text.starts_with("ERROR: Atom ")) << text;
    EXPECT_NE(text.find(", but atom "), std::string::npos) << text;
}

// The load radius 0 around lut_b.DATAB takes lut_b.DATAB alone; it is reg_a's only timed load before the
// global input, so moving it all gains nothing and the list comes back empty.
TEST_F(DupModel, NearLoadsEmptyWhenEveryTimedLoadIsNear)
{
    const FENRO_MDUP mdup(FENRO_MDUP_MODE::DUP_OR_MOVE, false);
    const FENRO_LOC_EVAL e = eval("reg_a", DB_OPORT_Q);
    std::vector<CDB_ATOM_ITERM*> loads;
    std::vector<CDB_ATOM_ITERM*> boundary;
    mdup.collect_near_loads(e, in("lut_b", DB_IPORT_DATAB), loads, boundary, engine->m_wns_map);
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(boundary.empty());

    // With reg_c.D at (3, 5) as a second timed load of sync1, the radius 0 around lut_b.DATAC at (2, 2) takes
    // lut_b.DATAC alone; the radius 4 takes both, which gains nothing again.
    give_sync1_a_second_load();
    const FENRO_LOC_EVAL sync1 = eval("sync1", DB_OPORT_Q);
    ASSERT_EQ(sync1.m_fanouts.size(), 2u);
    mdup.collect_near_loads(sync1, in("lut_b", DB_IPORT_DATAC), loads, boundary, engine->m_wns_map);
    EXPECT_EQ(loads, std::vector<CDB_ATOM_ITERM*>{in("lut_b", DB_IPORT_DATAC)});
    EXPECT_EQ(boundary, loads) << "direct loads are the copy's terminals";
    FENRO_MDUP wide(FENRO_MDUP_MODE::DUP_OR_MOVE, false);
    wide.m_dist_threshold = 4;
    loads.clear();
    boundary.clear();
    wide.collect_near_loads(sync1, in("lut_b", DB_IPORT_DATAC), loads, boundary, engine->m_wns_map);
    EXPECT_TRUE(loads.empty());
}

// Filters: a LUT reading a net that fans out further fails the single-fanout test only when one of its input
// nodes has two fanout edges; clock inputs and global inputs are no candidate loads.
TEST_F(DupModel, DriverAndLoadFilters)
{
    const FENRO_MDUP mdup(FENRO_MDUP_MODE::DUP_OR_MOVE, false);
    EXPECT_TRUE(mdup.is_candidate_driver(out("sync1", DB_OPORT_Q)));
    EXPECT_TRUE(mdup.is_candidate_load(in("lut_b", DB_IPORT_DATAC)));
    EXPECT_FALSE(mdup.is_candidate_load(in("lut_c", DB_IPORT_DATAA))) << "global input";
    EXPECT_FALSE(mdup.is_candidate_load(in("reg_a", DB_IPORT_CLK))) << "clock network";
    EXPECT_FALSE(mdup.is_candidate_driver(out("clk", DB_OPORT_COMB_OUT))) << "clock buffer";
    EXPECT_TRUE(FENRO_MDUP::inputs_single_fanout(atom("lut_b")));
    EXPECT_FALSE(drives_io_output_enable(out("reg_b", DB_OPORT_Q)));
    EXPECT_FALSE(touches_kelo_register(atom("lut_b")));
}

}  // namespace
