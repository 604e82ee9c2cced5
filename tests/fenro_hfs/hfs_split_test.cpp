#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_hfs.h"
#include "host/core/h/cfg.h"
#include "host/misc/h/acf_variables.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/host_design.h"
#include "tests/fenro_hfs/hfs_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

FENRO_HFS_LOAD load_at(float x, float y, int weight, int atom_id, int lab, bool free = false)
{
    FENRO_HFS_LOAD load;
    load.x = x;
    load.y = y;
    load.weight = weight;
    load.atom_id = atom_id;
    load.lab = lab;
    load.free = free;
    return load;
}

// The cluster rule: a load that changes neither tracked atom nor LAB, and a free load, always join; others join
// while the box half-perimeter and the summed weight stay within their limits (0: no limit).
TEST(HfsCluster, LoadsJoinByRegionsAndLimits)
{
    struct CASE {
        const char* name;
        int fanout_limit;
        int box_limit;
        FENRO_HFS_LOAD second;
        bool joins;
        int weight_after;
    };
    // The seed is at (0, 0), atom 1, LAB 10, weight 5 (it counts 1).
    const std::vector<CASE> cases = {
        {"within both limits", 3, 10, load_at(2, 3, 1, 2, 11), true, 2},
        {"box exceeded", 3, 4, load_at(2, 3, 1, 2, 11), false, 1},
        {"weight exceeded", 3, 10, load_at(2, 3, 3, 2, 11), false, 1},
        {"no limits", 0, 0, load_at(50, 50, 100, 2, 11), true, 101},
        {"same atom and LAB", 1, 1, load_at(50, 50, 100, 1, 10), true, 101},
        {"same atom, other LAB", 1, 1, load_at(50, 50, 1, 1, 11), true, 2},
        {"other atom, same LAB", 1, 1, load_at(50, 50, 1, 2, 10), true, 2},
        {"unknown LAB counts as a change", 1, 1, load_at(50, 50, 1, 2, -1), false, 1},
        {"free load", 1, 1, load_at(50, 50, 100, 2, 11, true), true, 101},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FENRO_HFS_CLUSTER cluster(0);
        cluster.set_limits(c.fanout_limit, c.box_limit);
        FENRO_HFS_GROWING growing;
        int atom_tracker = 1;
        int lab_tracker = 10;
        ASSERT_TRUE(cluster.try_add(growing, load_at(0, 0, 5, 1, 10), atom_tracker, lab_tracker));
        EXPECT_EQ(growing.weight, 1);
        EXPECT_EQ(cluster.try_add(growing, c.second, atom_tracker, lab_tracker), c.joins);
        EXPECT_EQ(growing.weight, c.weight_after);
        EXPECT_EQ(growing.loads.size(), c.joins ? 2u : 1u);
        if (c.joins) {
            EXPECT_FLOAT_EQ(growing.half_perimeter, c.second.x + c.second.y);
        }
    }
}

// A refused load in a new LAB and atom still moves the trackers: the next load of that LAB and atom joins.
TEST(HfsCluster, RefusedLoadMovesTheTrackers)
{
    FENRO_HFS_CLUSTER cluster(0);
    cluster.set_limits(2, 4);
    FENRO_HFS_GROWING growing;
    int atom_tracker = 1;
    int lab_tracker = 10;
    ASSERT_TRUE(cluster.try_add(growing, load_at(0, 0, 1, 1, 10), atom_tracker, lab_tracker));
    EXPECT_FALSE(cluster.try_add(growing, load_at(9, 9, 1, 7, 20), atom_tracker, lab_tracker));
    EXPECT_EQ(atom_tracker, 7);
    EXPECT_EQ(lab_tracker, 20);
    EXPECT_TRUE(cluster.try_add(growing, load_at(9, 9, 5, 7, 20), atom_tracker, lab_tracker));
    EXPECT_FLOAT_EQ(growing.half_perimeter, 18.0f);
}

// Non-free loads first, farther first; near-equal distances by larger LAB, then larger atom id.
TEST(HfsCluster, RecordOrder)
{
    std::vector<FENRO_HFS_LOAD> loads = {load_at(0, 0, 1, 1, 3),  load_at(0, 0, 1, 2, 5, true), load_at(0, 0, 1, 3, 4),
                                         load_at(0, 0, 1, 4, -1), load_at(0, 0, 1, 5, 4),       load_at(0, 0, 1, 6, 9)};
    const float distances[] = {3.0f, 9.0f, 3.00005f, 3.0f, 3.0f, 1.0f};
    for (std::size_t i = 0; i < loads.size(); ++i) loads[i].distance = distances[i];
    std::stable_sort(loads.begin(), loads.end(), FENRO_HFS_CLUSTER::sorts_before);
    std::vector<int> order;
    for (const FENRO_HFS_LOAD& load : loads) order.push_back(load.atom_id);
    // Atom 4 has no LAB: against the others the atom ids decide.
    EXPECT_EQ(order, (std::vector<int>{5, 4, 3, 1, 6, 2}));
}

// ---- on a generated design ----

class HfsDesign : public GeneratedDesign {
protected:
    // "hfs0" drives 24 registers spread over tiny29, at a clock tight enough for its loads to be critical.
    static DESIGN_GENERATOR_OPTIONS spread_options()
    {
        DESIGN_GENERATOR_OPTIONS options = base_options();
        options.spread_fanout_registers = 1;
        options.spread_fanout = 24;
        options.clock_period_ps = 500;
        return options;
    }
    CDB_ATOM_OTERM* hfs0() { return atom("hfs0")->get_output_term_by_type(DB_OPORT_Q); }
};

// The fanout limit comes from fenro_rdup_max_fanout, else from the user's maximum-fanout assignment unless its
// switch is on; the timing filter needs 1000 ps more slack on the inputs than on the output in the late run.
TEST_F(HfsDesign, CandidatesByFanoutLimitAndAssignment)
{
    DESIGN_GENERATOR_OPTIONS options = spread_options();
    start(options);
    cfg_set_value("fenro_late_rdup_use_hfs", "off");
    const auto candidates = [] {
        std::vector<FENRO_HFS_CANDIDATE> found;
        FENRO_HFS().find_candidates(found, false);
        std::set<std::string> names;
        for (const FENRO_HFS_CANDIDATE& candidate : found)
            names.insert(candidate.oterm->get_my_node()->get_string_hpath() + ":" +
                         std::to_string(candidate.fanout_limit));
        return names;
    };
    EXPECT_TRUE(candidates().empty()) << "no register has more than 3000 loads";
    cfg_set_value("fenro_rdup_max_fanout", "20");
    EXPECT_EQ(candidates(), (std::set<std::string>{"hfs0:20"}));
    cfg_set_value("fenro_rdup_max_fanout", "0");
    EXPECT_TRUE(candidates().empty());
    session.get_design()->m_options.push_back({"hfs0", ACF_MAX_FANOUT, "10"});
    EXPECT_EQ(candidates(), (std::set<std::string>{"hfs0:10"}));
    session.get_design()->m_options.push_back({"hfs0", ACF_IGNORE_MAX_FANOUT, "ON"});
    EXPECT_TRUE(candidates().empty());
    // The box test takes a register whose loads spread wider than the limit, with no fanout limit.
    cfg_set_value("fenro_rdup_max_fanout_bbox", "5");
    EXPECT_EQ(candidates().count("hfs0:0"), 1u);
}

// A split peels clusters off the spread register: each kept copy takes loads near each other, the design computes
// what it computed, and every LAB stays legal.
TEST_F(HfsDesign, SplitKeepsFunctionAndLegalLabs)
{
    start(spread_options());
    cfg_set_value("fenro_late_rdup_use_hfs", "off");
    cfg_set_value("fenro_rdup_max_fanout", "8");
    cfg_set_value("fenro_rdup_verbose", "1");
    const std::size_t atoms_before = netlist().nodes().size();
    const std::set<int> illegal_before = illegal_labs();
    FENRO_HFS hfs;
    std::vector<FENRO_HFS_CANDIDATE> candidates;
    ASSERT_TRUE(hfs.find_candidates(candidates, false));
    ASSERT_EQ(candidates.size(), 1u);
    const int clusters = hfs.split(candidates[0]);
    EXPECT_TRUE(printed("Created " + std::to_string(clusters) + " clusters"));
    EXPECT_TRUE(printed("HFS fanout: 24  fanout_limit: 8  bbox_limit: 20")) << "the first attempt";
    EXPECT_EQ(netlist().nodes().size(), atoms_before + static_cast<std::size_t>(clusters - 1));
    int total = hfs0()->get_number_of_fanout();
    for (const CDB_ATOM_NODE* node : netlist().nodes())
        if (node->get_string_hpath().starts_with("hfs0") && node->get_string_hpath() != "hfs0" && node->is_ff() &&
            !node->get_string_hpath().starts_with("hfs0_load"))
            total += node->get_output_term_by_type(DB_OPORT_Q)->get_number_of_fanout();
    EXPECT_EQ(total, 24) << "every load is driven by the register or one of its copies";
    EXPECT_GT(clusters, 1) << "a copy was kept";
    const std::set<int> illegal_after = illegal_labs();
    EXPECT_TRUE(std::includes(illegal_before.begin(), illegal_before.end(), illegal_after.begin(), illegal_after.end()))
        << "no LAB turned illegal";
    const NETLIST_SIM_COMPARISON same = compare_with_start();
    EXPECT_TRUE(same.equal) << same.report;
}

// Mode 0 undoes every copy: the candidate ends after its first attempt and the netlist is as it was.
TEST_F(HfsDesign, ModeZeroUndoesEveryCopy)
{
    start(spread_options());
    cfg_set_value("fenro_late_rdup_use_hfs", "off");
    cfg_set_value("fenro_rdup_max_fanout", "8");
    cfg_set_value("fenro_rdup_move", "0");
    const std::size_t atoms_before = netlist().nodes().size();
    FENRO_HFS().run(false);
    EXPECT_TRUE(printed("Created 1 clusters"));
    EXPECT_EQ(netlist().nodes().size(), atoms_before);
    EXPECT_EQ(hfs0()->get_number_of_fanout(), 24);
    EXPECT_TRUE(amu->ctree()->is_empty());
}

// A driver whose LAB records do not exceed the limit is not split; loads of one LAB count once.
TEST_F(HfsDesign, LabRecordsWithinTheLimitAreNotSplit)
{
    start(spread_options());
    FENRO_HFS_CLUSTER cluster(0);
    std::vector<CDB_ATOM_ITERM*> loads;
    cluster.init_loads(hfs0(), 1000, 20);
    const int records = static_cast<int>(cluster.records().size());
    ASSERT_GT(records, 1);
    EXPECT_LE(records, 24);
    EXPECT_FALSE(cluster.build_cluster(hfs0(), records, 20, loads));
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(printed("  Cluster: fanout: 0  bbox: 0.0)"));
    // One below the record count cuts a cluster, LAB mates included.
    ASSERT_TRUE(cluster.build_cluster(hfs0(), records - 1, 0, loads));
    std::set<int> labs;
    for (const CDB_ATOM_ITERM* load : loads)
        labs.insert(FENRO_DESIGN::Get()->get_lab_mgr()->get_lab_of_atom(load->get_my_node(), nullptr, nullptr));
    for (const CDB_ATOM_ITERM* load : hfs0()->fanout())
        EXPECT_FALSE(
            labs.contains(FENRO_DESIGN::Get()->get_lab_mgr()->get_lab_of_atom(load->get_my_node(), nullptr, nullptr)) &&
            std::find(loads.begin(), loads.end(), load) == loads.end())
            << "a LAB's loads travel together";
}

}  // namespace
