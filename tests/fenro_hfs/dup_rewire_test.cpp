#include "fitter/fenro/h/fenro_dup_rewire.h"
#include "host/core/h/cfg.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/fenro_hfs/hfs_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The 64-to-32-bit integer hash the structural hash mixes with.
std::uint32_t wang_hash(std::uint64_t k)
{
    k = (k << 18) + ~k;
    k ^= k >> 31;
    k *= 21;
    k ^= k >> 11;
    k *= 65;
    k ^= k >> 22;
    return static_cast<std::uint32_t>(k);
}
std::uint32_t combine(std::uint32_t a, std::uint32_t b) { return wang_hash((std::uint64_t{a} << 32) | b); }

class DupRewire : public GeneratedDesign {
protected:
    // "hfs0" drives 16 registers spread over the device.
    void start_spread()
    {
        DESIGN_GENERATOR_OPTIONS options = base_options();
        options.spread_fanout_registers = 1;
        options.spread_fanout = 16;
        start(options);
    }
    CDB_ATOM_OTERM* q(const std::string& name) { return atom(name)->get_output_term_by_type(DB_OPORT_Q); }
    static std::string name(const CDB_ATOM_OTERM* oterm) { return FENRO_DESIGN::Get()->get_oterm_name(oterm); }
    // A copy of the register's output taking the loads, placed at (x, y).
    CDB_ATOM_OTERM* copy_of(CDB_ATOM_OTERM* oterm, const std::vector<CDB_ATOM_ITERM*>& loads, float x, float y)
    {
        CDB_ATOM_OTERM* copy = amu->dup_oterm(oterm, loads);
        EXPECT_NE(copy, nullptr);
        amu->set_location(copy->get_my_node(), -1, x, y, true);
        return copy;
    }
    static int distance(const CDB_ATOM_ITERM* load, const CDB_ATOM_OTERM* driver)
    {
        int lx = 0, ly = 0, dx = 0, dy = 0;
        FENRO_DESIGN::Get()->get_term_xy(load, lx, ly);
        FENRO_DESIGN::Get()->get_term_xy(driver, dx, dy);
        return std::abs(lx - dx) + std::abs(ly - dy);
    }
};

// The structural hash: kind, port and index mixed in that order (plus one each), the fan-in one level down at depth
// 1; an output without fanout hashes to 1.
TEST_F(DupRewire, StructuralHashConstants)
{
    start_spread();
    DUPLICATE_OTERM_HASHER hasher(CDB_TRAVERSE::FLATTEN);
    CDB_ATOM_OTERM* out = q("hfs0");
    const std::uint32_t depth0 = combine(combine(combine(1, CDB_ATOM_FF + 1), DB_OPORT_Q + 1),
                                         static_cast<std::uint32_t>(out->get_port_index() + 1));
    EXPECT_EQ(hasher.hash_oterm(out, 0), depth0 == 1 ? 5u : depth0);
    EXPECT_EQ(hasher.hash_oterm(out, 1), combine(depth0, hasher.hash_fanin(out->get_my_node(), 0)));
    // Without loads: 1, whatever the kind.
    CDB_ATOM_OTERM* copy = copy_of(out, {}, 1, 1);
    EXPECT_EQ(hasher.hash_oterm(copy, 1), 1u);
    // A copy with a load hashes like the register it copies.
    CDB_ATOM_OTERM* loaded = copy_of(out, {out->fanout().front()}, 1, 1);
    EXPECT_EQ(hasher.hash_oterm(loaded, 1), hasher.hash_oterm(out, 1));
    EXPECT_TRUE(hasher.is_hashable(out));
    cfg_set_value("fenro_dup_rewire_hash_min_fanout", "15");
    EXPECT_TRUE(DUPLICATE_OTERM_HASHER(CDB_TRAVERSE::FLATTEN).is_hashable(out)) << "15 loads: at least the minimum";
    cfg_set_value("fenro_dup_rewire_hash_min_fanout", "16");
    EXPECT_FALSE(DUPLICATE_OTERM_HASHER(CDB_TRAVERSE::FLATTEN).is_hashable(out));
    EXPECT_TRUE(printed("DUP_REWIRE: Only considering registers with >16 fanouts as hashable"));
    cfg_set_value("fenro_dup_rewire_hash_min_fanout", "-1");
    cfg_set_value("fenro_dup_rewire_hash_regname_segment", "load");
    EXPECT_FALSE(DUPLICATE_OTERM_HASHER(CDB_TRAVERSE::FLATTEN).is_hashable(out));
}

// Copies found by name are proven duplicates of their original in one pass; the echo rows show the grouping
// before and after it.
TEST_F(DupRewire, NameListGroupsAndEchoRows)
{
    start_spread();
    CDB_ATOM_OTERM* out = q("hfs0");
    const std::vector<CDB_ATOM_ITERM*> loads = out->fanout();
    CDB_ATOM_OTERM* first = copy_of(out, {loads[0], loads[1]}, 1, 1);
    CDB_ATOM_OTERM* second = copy_of(out, {loads[2]}, 2, 2);
    std::ostringstream echo;
    const auto groups = get_duplicate_oterm_groups(true, true, &echo, CDB_TRAVERSE::FLATTEN, 1);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], (std::vector<CDB_ATOM_OTERM*>{out, first, second}));
    EXPECT_EQ(echo.str(), "ID,Oterm,\nI0," + name(out) + ",\nI1," + name(first) + ",\nI2," + name(second) +
                              ",\n\nPass,I0,I1,I2,\n0,0*,0,0,\n1,0*,0!,0!,\n");
    EXPECT_TRUE(printed("\t" + name(first) + " is a duplicate of " + name(out)));

    // The algorithm writes the same rows to its echo file.
    cfg_set_value("fenro_dup_rewire_echo", "on");
    cfg_set_value("fenro_dup_rewire_skip_modification", "on");
    std::filesystem::remove(FENRO_DUP_REWIRE::ECHO_FILE);
    FENRO_DUP_REWIRE(nullptr, TDC_INCR_WNS_DOMAIN{}).run_duplicate_rewiring();
    std::ifstream file(FENRO_DUP_REWIRE::ECHO_FILE);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, echo.str());
    EXPECT_TRUE(printed("DUP_REWIRE: Validating " + name(first) + " as a duplicate of " + name(out)));
}

// By hash, two registers of equal structure but different data sources end in different groups: none is emitted.
// Their copies join them.
TEST_F(DupRewire, HashGroupsSplitOnDifferentSources)
{
    start_spread();
    CDB_ATOM_OTERM* out = q("hfs0");
    CDB_ATOM_OTERM* copy = copy_of(out, {out->fanout().front()}, 1, 1);
    const auto groups = get_duplicate_oterm_groups(false, true, nullptr, CDB_TRAVERSE::FLATTEN, 1);
    bool found = false;
    for (const auto& group : groups) {
        EXPECT_GE(group.size(), 2u);
        for (std::size_t i = 1; i < group.size(); ++i)
            EXPECT_EQ(group[i]->get_my_node()->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source(),
                      group[0]->get_my_node()->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source())
                << "a group shares its data source";
        found = found || group == std::vector<CDB_ATOM_OTERM*>{out, copy};
    }
    EXPECT_TRUE(found);
}

// The group store's duplicate test: the representative is equal to itself; a register fed like the representative
// is equal; fed from an unvalidated member of one group it depends on it; fed from a terminal outside the store it
// is not equal.
TEST_F(DupRewire, DuplicateTestAnswers)
{
    start_spread();
    CDB_ATOM_OTERM* out = q("hfs0");
    CDB_ATOM_OTERM* copy = copy_of(out, {out->fanout().front()}, 1, 1);
    DUPLICATE_OTERM_GROUPER grouper(nullptr, false);
    const std::uint32_t rep = grouper.get_oterm_id(out);
    const std::uint32_t group = grouper.get_or_create_group(rep);
    const std::uint32_t other = grouper.get_oterm_id(copy);
    grouper.set_group(other, group, nullptr);
    EXPECT_EQ(grouper.compare_to_group(rep, group).result, DUP_RESULT::DUPLICATE);
    EXPECT_EQ(grouper.compare_to_group(other, group).result, DUP_RESULT::DUPLICATE);

    // Two loads of hfs0 and of its copy (their outputs drive nothing): their data sources differ but are grouped.
    CDB_ATOM_OTERM* load_a = netlist().get_or_create_oterm(out->fanout().back()->get_my_node(), DB_OPORT_Q, 0);
    CDB_ATOM_OTERM* load_b = netlist().get_or_create_oterm(copy->fanout().front()->get_my_node(), DB_OPORT_Q, 0);
    const std::uint32_t a = grouper.get_oterm_id(load_a);
    const std::uint32_t b = grouper.get_oterm_id(load_b);
    const std::uint32_t load_group = grouper.get_or_create_group(a);
    grouper.set_group(b, load_group, nullptr);
    DUP_COMPARE_RESULT depends = grouper.compare_to_group(b, load_group);
    EXPECT_EQ(depends.result, DUP_RESULT::DEPENDS);
    EXPECT_EQ(depends.depends_on, (std::set<std::uint32_t>{other}));
    grouper.set_group(other, group, nullptr);  // validates the copy
    EXPECT_EQ(grouper.compare_to_group(b, load_group).result, DUP_RESULT::DUPLICATE);

    // A register fed from a source the store never met.
    const std::uint32_t stranger = grouper.get_oterm_id(q("hf"));
    grouper.set_group(stranger, load_group, nullptr);
    EXPECT_EQ(grouper.compare_to_group(stranger, load_group).result, DUP_RESULT::NOT_DUPLICATE);
}

// A copy that took every load sits at the far end: the loads nearer the original go back to it, the summary counts
// them, and the design computes what it did.
TEST_F(DupRewire, LoadsGoToTheNearestDuplicate)
{
    start_spread();
    CDB_ATOM_OTERM* out = q("hfs0");
    const std::vector<CDB_ATOM_ITERM*> loads = out->fanout();
    int fx = 0, fy = 0;
    FENRO_DESIGN::Get()->get_term_xy(loads.back(), fx, fy);
    CDB_ATOM_OTERM* copy = copy_of(out, loads, static_cast<float>(fx), static_cast<float>(fy));
    std::size_t nearer_original = 0;
    for (const CDB_ATOM_ITERM* load : loads) nearer_original += distance(load, out) < distance(load, copy) ? 1 : 0;
    ASSERT_GT(nearer_original, 0u);
    const std::string summary = "DUP_REWIRE: 1 oterms adopted a total of " + std::to_string(nearer_original) +
                                " iterms (" + std::to_string(nearer_original) + " per oterm on average)";

    cfg_set_value("fenro_dup_rewire_skip_modification", "on");
    FENRO_DUP_REWIRE(nullptr, TDC_INCR_WNS_DOMAIN{}).run_duplicate_rewiring();
    EXPECT_TRUE(printed(summary + " - SKIPPED"));
    EXPECT_EQ(out->get_number_of_fanout(), 0);

    cfg_set_value("fenro_dup_rewire_skip_modification", "off");
    FENRO_DUP_REWIRE(nullptr, TDC_INCR_WNS_DOMAIN{}).run_duplicate_rewiring();
    EXPECT_TRUE(printed(summary));
    EXPECT_EQ(static_cast<std::size_t>(out->get_number_of_fanout()), nearer_original);
    for (const CDB_ATOM_ITERM* load : loads)
        EXPECT_LE(distance(load, load->get_source()), std::min(distance(load, out), distance(load, copy)));
    const NETLIST_SIM_COMPARISON same = compare_with_start();
    EXPECT_TRUE(same.equal) << same.report;

    // Nothing is left to move.
    msg_clear_captured();
    FENRO_DUP_REWIRE(nullptr, TDC_INCR_WNS_DOMAIN{}).run_duplicate_rewiring();
    EXPECT_TRUE(printed("DUP_REWIRE: 0 oterms adopted a total of 0 iterms (0 per oterm on average)"));
}

}  // namespace
