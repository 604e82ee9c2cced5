#include "fitter/fenro/h/fenro_qdup.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_safe_format.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/cfg.h"
#include "host/core/h/msg.h"
#include "host/core/h/msg_capture.h"
#include "host/fitcc/h/cmp_facade.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/misc/h/acf_variables.h"
#include "host/misc/h/rdb_report.h"
#include "host/misc/h/rdb_texts.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/db_port_types.h"
#include "host/session/h/design_file_reader.h"
#include "host/session/h/host_design.h"
#include "host/session/h/host_session.h"
#include "host/session/h/session_timing.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_manager.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"
#include "tests/support/example_files.h"
#include "tests/support/host_services_reset.h"
#include "tests/support/input_error_expect.h"
#include "tests/support/netlist_sim_compare.h"
#include "tests/support/scratch_dir.h"

namespace {

// The structures example, placed and unrouted, in Post APL-BLE: register hfs0 drives the D inputs of twelve registers spread over
// the device (hfs0_load0 at (2, 2) .. hfs0_load11 at (10, 5)).
class Qdup : public ::testing::Test {
protected:
    Qdup()
    {
        TEST_SUPPORT::reset_host_services();
        session.load_device(TEST_SUPPORT::example_device_path("tiny29"));
        session.load_design(TEST_SUPPORT::example_design_path("structures"), DESIGN_ROUTING::DROP);
        create_session_timing_netlist(session);
        msg_set_tag_level("FENRO", 2);
    }
    ~Qdup() override
    {
        if (FENRO_AMU::Get() != nullptr) FENRO_AMU::destroy();
        fenro_delete_design();
        TDB_MANAGER::get()->delete_tdb_netlist();
        tdc_get_atom_netlist_taint_manager()->clear_tainted_atom_ids();
        TEST_SUPPORT::reset_host_services();
    }

    // The optimiser's design and edit layer; settings set before this reach the QDUP made after it.
    std::unique_ptr<FENRO_QDUP> start()
    {
        fenro_create_design(FENRO_STRATEGY_POST_APL_BLE, FENRO_OPTIONS{});
        FENRO_AMU::create(true);
        return fresh();
    }
    static std::unique_ptr<FENRO_QDUP> fresh()
    {
        auto qdup = std::make_unique<FENRO_QDUP>(nullptr, TDC_INCR_WNS_DOMAIN{});
        qdup->m_wns_map = FENRO_DESIGN::Get()->get_tdb()->get_wns_map();
        return qdup;
    }
    CDB_ATOM_NODE* atom(const std::string& name)
    {
        CDB_ATOM_NODE* node = session.get_atom_netlist()->find_atom(name);
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    CDB_ATOM_OTERM* q(const std::string& name) { return atom(name)->get_output_term_by_type(DB_OPORT_Q); }
    std::vector<CDB_ATOM_ITERM*> hfs_loads() { return q("hfs0")->fanout(); }
    int margin(const FENRO_QDUP& qdup, const CDB_ATOM_OTERM* oterm)
    {
        const TDB_NODE* node = FENRO_DESIGN::Get()->get_tdb()->get_timing_netlist()->get_tdb_node_from_oterm(oterm);
        return sta_get_min_margin(qdup.m_wns_map, node, false);
    }
    static const RDB_TABLE_OBJECT* report_table()
    {
        return FENRO_DESIGN::Get()->get_fitcc_env()->get_cmp()->get_report()->get_current_folder()->find_table(
            RDB_FITTER_DUPLICATION_TABLE_NAME);
    }

    HOST_SESSION session;
};

// k of the load group: the user count, else 4 raised by the fanout threshold (max(4, loads / T + 1)) and capped
// by fenro_qdup_max_auto_duplicates, never above the distinct load atoms (twelve here).
TEST_F(Qdup, GroupItermsClusterCountFollowsUserCountThresholdAndCaps)
{
    struct CASE {
        unsigned user;
        unsigned threshold;
        const char* auto_derive;
        const char* max_auto;
        unsigned k;
    };
    start();
    for (const CASE& c : {CASE{0, 1000, "on", "16", 4}, CASE{0, 2, "on", "16", 7}, CASE{0, 1, "on", "16", 12},
                          CASE{0, 1, "on", "5", 5}, CASE{0, 1, "on", "0", 12}, CASE{0, 2, "off", "16", 4},
                          CASE{0, 0, "on", "16", 4}, CASE{3, 1, "on", "16", 3}, CASE{20, 1, "on", "16", 12}}) {
        SCOPED_TRACE(std::to_string(c.user) + " / " + std::to_string(c.threshold) + " / " + c.auto_derive + " / " +
                     c.max_auto);
        cfg_set_value("fenro_qdup_auto_derive_duplicates_from_fanout", c.auto_derive);
        cfg_set_value("fenro_qdup_max_auto_duplicates", c.max_auto);
        FENRO_QDUP_RECORD record{q("hfs0"), {}, 0, false};
        const std::vector<FENRO_QDUP_ITERM_GROUP> groups = fresh()->group_iterms(record, c.user, c.threshold);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].k, c.k);
        EXPECT_EQ(groups[0].iterms.size(), 12u);
        EXPECT_FALSE(record.filtered_first);
    }
}

// A register is refused above fenro_qdup_skip_margin, a LUT above fenro_cdup_skip_margin; a forced candidate
// and fenro_qdup_ignore_setup_margin skip the bound.
TEST_F(Qdup, SetupMarginBoundsRegistersAndLutsApart)
{
    std::unique_ptr<FENRO_QDUP> qdup = start();
    CDB_ATOM_OTERM* reg = q("hfs0");
    CDB_ATOM_OTERM* lut = atom("lut0")->get_output_term_by_type(DB_OPORT_COMB_OUT);
    const int reg_margin = margin(*qdup, reg);
    const int lut_margin = margin(*qdup, lut);
    ASSERT_LT(reg_margin, INT_MAX);
    ASSERT_LT(lut_margin, INT_MAX);
    struct CASE {
        const char* key;
        int value;
        CDB_ATOM_OTERM* oterm;
        bool forced;
        bool ok;
    };
    for (const CASE& c : {CASE{"fenro_qdup_skip_margin", reg_margin, reg, false, true},
                          CASE{"fenro_qdup_skip_margin", reg_margin - 1, reg, false, false},
                          CASE{"fenro_qdup_skip_margin", reg_margin - 1, reg, true, true},
                          CASE{"fenro_cdup_skip_margin", lut_margin, lut, false, true},
                          CASE{"fenro_cdup_skip_margin", lut_margin - 1, lut, false, false}}) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value) + (c.forced ? " forced" : ""));
        cfg_clear_overrides();
        cfg_set_int_value(c.key, c.value);
        // The other kind's bound must not matter.
        cfg_set_int_value(c.oterm == reg ? "fenro_cdup_skip_margin" : "fenro_qdup_skip_margin", -1000000);
        std::unique_ptr<FENRO_QDUP> checker = fresh();
        std::uint64_t flags = 0;
        const char* reason = nullptr;
        EXPECT_EQ(checker->ok_qdup(c.oterm, flags, c.forced, &reason), c.ok);
        EXPECT_EQ(reason, c.ok ? nullptr : RDB_DUP_REJECTED_MARGIN);
    }
    cfg_set_int_value("fenro_qdup_skip_margin", reg_margin - 1);
    cfg_set_value("fenro_qdup_ignore_setup_margin", "on");
    std::uint64_t flags = 0;
    EXPECT_TRUE(fresh()->ok_qdup(reg, flags, false, nullptr));
}

// The manager's rules: the first rejection reason stays, a candidate with copies stays accepted, and the
// report lists accepted candidates first, then rejected and dismissed ones.
TEST_F(Qdup, CandidateManagerOrdersAndReportsCandidates)
{
    start();
    FENRO_QDUP_CANDIDATE_MANAGER manager;
    CDB_ATOM_OTERM* rejected = q("chain0");
    CDB_ATOM_OTERM* copied = q("hfs0");
    CDB_ATOM_OTERM* dismissed = q("reg0");
    CDB_ATOM_OTERM* copy = q("reg1");  // stands for a copy of hfs0

    EXPECT_TRUE(manager.add_candidate(rejected, RDB_DUP_REASON_HIGH_FANOUT, true));
    EXPECT_FALSE(manager.add_candidate(rejected, RDB_DUP_REASON_DISTANCE, true));
    EXPECT_TRUE(manager.set_candidate_rejected(rejected, RDB_DUP_REJECTED_MARGIN));
    EXPECT_TRUE(manager.set_candidate_rejected(rejected, RDB_DUP_REJECTED_LOCATION_CONSTRAINT));
    EXPECT_EQ(manager.find(rejected)->m_rejected_str, RDB_DUP_REJECTED_MARGIN);

    manager.add_candidate(copied, RDB_DUP_REASON_HIGH_FANOUT, true);
    EXPECT_TRUE(manager.set_candidate_accepted(copied));
    EXPECT_TRUE(manager.ordered_accepted().empty()) << "ordered by its first copy";
    EXPECT_TRUE(manager.log_duplication(copied, copy, false));
    EXPECT_EQ(manager.get_parent_of_oterm(copy), copied);
    EXPECT_TRUE(manager.set_candidate_rejected(copied, RDB_DUP_REJECTED_SINGLE_CLUSTER));
    EXPECT_TRUE(manager.find(copied)->m_is_accepted) << "a candidate with copies stays accepted";
    EXPECT_EQ(manager.find(copied)->m_num_user_dups, 2);

    manager.add_candidate(dismissed, RDB_DUP_REASON_DISTANCE, true);
    manager.set_candidate_accepted(dismissed);
    manager.report_candidates();
    EXPECT_EQ(manager.find(dismissed)->m_rejected_str, RDB_DUP_REJECTED_DISMISSED);
    EXPECT_EQ(manager.ordered_rejected(), (std::vector<const CDB_ATOM_OTERM*>{rejected, dismissed}));

    const RDB_TABLE_OBJECT* table = report_table();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows().size(), 4u);
    EXPECT_EQ(
        table->rows()[0]->texts(),
        (std::vector<std::string>{RDB_REC_NODE_NAME, RDB_DUP_CANDIDATE_REASON_HDR, RDB_DUP_STATUS_HDR, RDB_TOTAL_FANOUT,
                                  RDB_DUP_NUMBER_OF_DUPLICATES_HDR, RDB_DUP_AVERAGE_DUPLICATE_FANOUT_HDR}));
    // hfs0 keeps its twelve loads here (the copy drives reg1's loads): 12 + reg1's fanout over two drivers.
    const std::vector<std::string> accepted = table->rows()[1]->texts();
    ASSERT_EQ(accepted.size(), 6u);
    EXPECT_EQ(accepted[0], "hfs0");
    EXPECT_EQ(accepted[2], RDB_DUP_STATUS_ACCEPTED);
    EXPECT_EQ(accepted[4], "2");
    const int total = std::stoi(accepted[3]);
    EXPECT_EQ(accepted[5], FENRO::safe_sprintf("%.2f", total / 2.0));
    EXPECT_EQ(table->rows()[2]->texts()[2], std::string(RDB_DUP_STATUS_REJECTED) + ": " + RDB_DUP_REJECTED_MARGIN);
    EXPECT_EQ(table->rows()[3]->texts()[2], std::string(RDB_DUP_STATUS_REJECTED) + ": " + RDB_DUP_REJECTED_DISMISSED);
    EXPECT_EQ(table->get_footer(),
              "Disclaimer: Duplicate registers created may later be merged for timing optimization in the final "
              "design");
}

// A LUT copy undone for timing degradation: the candidate stays ordered as accepted but is no longer accepted,
// so it gets no row, and the undone copy no longer counts as a copy of it.
TEST_F(Qdup, TimingDegradationForgetsTheUndoneCopiesAndDropsTheRow)
{
    start();
    FENRO_QDUP_CANDIDATE_MANAGER manager;
    CDB_ATOM_OTERM* lut = atom("lut0")->get_output_term_by_type(DB_OPORT_COMB_OUT);
    CDB_ATOM_OTERM* copy = atom("lut1")->get_output_term_by_type(DB_OPORT_COMB_OUT);
    manager.add_candidate(lut, RDB_DUP_REASON_DISTANCE, true);
    manager.set_candidate_accepted(lut);
    ASSERT_TRUE(manager.log_duplication(lut, copy, false));
    EXPECT_TRUE(manager.set_candidate_rejected(lut, RDB_DUP_REJECTED_TIMING_DEGRADATION));
    const FENRO_QDUP_CANDIDATE& record = *manager.find(lut);
    EXPECT_FALSE(record.m_is_accepted);
    EXPECT_EQ(record.m_num_user_dups, 1);
    EXPECT_TRUE(record.m_duplicates.empty());
    EXPECT_EQ(manager.get_parent_of_oterm(copy), copy);
    EXPECT_EQ(manager.ordered_accepted(), (std::vector<const CDB_ATOM_OTERM*>{lut}));
    manager.report_candidates();
    const RDB_TABLE_OBJECT* table = report_table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows().size(), 1u) << "the header only";
}

// With the extra information the table has nine columns; a parent left with only its filtered loads and no
// driver of an ordinary cluster shows "--" as its average.
TEST_F(Qdup, ExtraInformationAddsThreeColumnsAndZeroDuplicatesShowNoAverage)
{
    start();
    cfg_set_value("fenro_qdup_rpt_extra_info", "on");
    FENRO_QDUP_CANDIDATE_MANAGER manager;
    CDB_ATOM_OTERM* parent = q("hfs0");
    manager.add_candidate(parent, RDB_DUP_REASON_USER_ASSIGNMENT, true);
    manager.set_user_dup_constraint(parent, 2);
    FENRO_QDUP_CANDIDATE& record = *manager.find(parent);
    record.m_parent_has_filtered_iterms = true;
    record.m_num_user_dups = 0;
    manager.set_candidate_rejected(parent, RDB_DUP_REJECTED_SINGLE_CLUSTER);
    manager.report_candidates();
    const RDB_TABLE_OBJECT* table = report_table();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows().size(), 2u);
    EXPECT_EQ(table->rows()[0]->texts().size(), 9u);
    const std::vector<std::string> row = table->rows()[1]->texts();
    ASSERT_EQ(row.size(), 9u);
    EXPECT_EQ(row[3], "12");  // total fanout
    EXPECT_EQ(row[4], "0");   // filtered fanout
    EXPECT_EQ(row[5], "0");   // drivers of ordinary clusters
    EXPECT_EQ(row[6], "0");   // hidden copies
    EXPECT_EQ(row[7], "0");   // duplicates
    EXPECT_EQ(row[8], "--");  // average
}

// Eight loads on two locations ask for four clusters: uniquified, they make two. Without uniquifying, loads
// on one location make a single cluster, which is no partition.
TEST_F(Qdup, KmeansPartitionGroupsLoadsByLocation)
{
    std::unique_ptr<FENRO_QDUP> qdup = start();
    std::vector<CDB_ATOM_ITERM*> loads = hfs_loads();
    loads.resize(8);
    for (std::size_t i = 0; i < loads.size(); ++i)
        loads[i]->get_my_node()->set_eplace_location(i % 2 == 0 ? 1.0f : 9.0f, i % 2 == 0 ? 1.0f : 7.0f);
    std::vector<FENRO_QDUP_CLUSTER> clusters;
    ASSERT_TRUE(qdup->kmeans_partition(loads, clusters, 4, 3));
    ASSERT_EQ(clusters.size(), 2u);
    for (const FENRO_QDUP_CLUSTER& cluster : clusters) {
        EXPECT_EQ(cluster.size(), 4u);
        const std::set<CDB_ATOM_ITERM*> odd{loads[1], loads[3], loads[5], loads[7]};
        const bool first_odd = odd.contains(cluster.front());
        for (CDB_ATOM_ITERM* load : cluster) EXPECT_EQ(odd.contains(load), first_odd);
    }

    cfg_set_value("fenro_kcluster_uniquify_locations", "off");
    for (CDB_ATOM_ITERM* load : loads) load->get_my_node()->set_eplace_location(3.0f, 3.0f);
    clusters.clear();
    EXPECT_FALSE(fresh()->kmeans_partition(loads, clusters, 4, 3));
    EXPECT_EQ(clusters.size(), 1u);
}

// Cluster method 0 splits four clusters by the grid (quadrants of the load box) and five by k-means; a grid
// whose loads all fall in one cell is no partition.
TEST_F(Qdup, GridPartitionCutsAtTheBoxCentre)
{
    cfg_set_value("fenro_qdup_cluster_method", "0");
    std::unique_ptr<FENRO_QDUP> qdup = start();
    const std::vector<CDB_ATOM_ITERM*> loads = hfs_loads();
    const float at[][2] = {{0, 0}, {1, 0}, {0, 9}, {9, 0}, {9, 9}, {8, 9},
                           {1, 1}, {0, 8}, {9, 1}, {8, 8}, {2, 0}, {2, 1}};
    for (std::size_t i = 0; i < loads.size(); ++i) loads[i]->get_my_node()->set_eplace_location(at[i][0], at[i][1]);
    std::vector<FENRO_QDUP_CLUSTER> clusters;
    ASSERT_TRUE(qdup->grid_partition(loads, clusters, "hfs0", 1000));
    // Cells in column-major order: left-low, left-high, right-low, right-high.
    ASSERT_EQ(clusters.size(), 4u);
    EXPECT_EQ(clusters[0], (FENRO_QDUP_CLUSTER{loads[0], loads[1], loads[6], loads[10], loads[11]}));
    EXPECT_EQ(clusters[1], (FENRO_QDUP_CLUSTER{loads[2], loads[7]}));
    EXPECT_EQ(clusters[2], (FENRO_QDUP_CLUSTER{loads[3], loads[8]}));
    EXPECT_EQ(clusters[3], (FENRO_QDUP_CLUSTER{loads[4], loads[5], loads[9]}));

    FENRO_QDUP_RECORD record{q("hfs0"), {}, 0, false};
    clusters.clear();
    cfg_set_value("fenro_qdup_max_auto_duplicates", "4");
    ASSERT_TRUE(fresh()->partition_fanout(record, clusters, 1));
    EXPECT_EQ(clusters.size(), 4u);
    cfg_set_value("fenro_qdup_max_auto_duplicates", "5");
    clusters.clear();
    ASSERT_TRUE(fresh()->partition_fanout(record, clusters, 1));
    EXPECT_EQ(clusters.size(), 5u) << "five clusters are made by k-means";

    for (CDB_ATOM_ITERM* load : loads) load->get_my_node()->set_eplace_location(4.0f, 4.0f);
    clusters.clear();
    EXPECT_FALSE(qdup->grid_partition(loads, clusters, "hfs0", 1000));
    EXPECT_EQ(clusters.size(), 1u);
}

// A fanout pass at threshold 8 copies hfs0 once per further cluster of its twelve spread loads, places every
// driver among its loads, keeps the function, lists the driver in the report and echoes the clustering.
TEST_F(Qdup, FanoutPassCopiesTheDriverPerLoadClusterAndKeepsTheFunction)
{
    const TEST_SUPPORT::SCRATCH_WORKING_DIR here;
    cfg_set_value("fenro_kcluster_dump_echo", "on");
    cfg_set_value("fenro_qdup_skip_margin", "1000000");
    std::unique_ptr<FENRO_QDUP> qdup = start();
    const std::vector<CDB_ATOM_ITERM*> loads = hfs_loads();
    ASSERT_EQ(loads.size(), 12u);

    int old_x = 0;
    int old_y = 0;
    ASSERT_TRUE(FENRO_DESIGN::Get()->get_term_xy(q("hfs0"), old_x, old_y));
    EXPECT_TRUE(qdup->run_qdup(8, false, false, false));
    std::set<CDB_ATOM_OTERM*> drivers;
    for (const CDB_ATOM_ITERM* load : loads) drivers.insert(load->get_source());
    // k = max(4, 12 / 8 + 1) = 4 clusters; every driver serves one of them.
    EXPECT_EQ(drivers.size(), 4u);
    for (CDB_ATOM_OTERM* driver : drivers) {
        const CDB_ATOM_NODE* reg = driver->get_my_node();
        EXPECT_TRUE(reg->is_ff());
        EXPECT_EQ(reg->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source(),
                  atom("hfs0")->get_input_term_by_type(DB_IPORT_DATA_IN)->get_source());
        // At the mean of its loads and the parent's old site: inside their box.
        FENRO_FLOAT_BBOX box;
        box.add(static_cast<float>(old_x), static_cast<float>(old_y));
        for (const CDB_ATOM_ITERM* load : driver->fanout()) {
            int x = 0;
            int y = 0;
            ASSERT_TRUE(FENRO_DESIGN::Get()->get_term_xy(load, x, y));
            box.add(static_cast<float>(x), static_cast<float>(y));
        }
        float x = -1;
        float y = -1;
        ASSERT_TRUE(reg->get_eplace_location(x, y));
        EXPECT_TRUE(box.contains(x, y)) << reg->get_string_hpath() << " at " << x << ", " << y;
    }
    const FENRO_QDUP_CANDIDATE* record = qdup->m_candidate_manager.find(q("hfs0"));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->m_is_accepted);
    EXPECT_EQ(record->m_num_user_dups, 4);
    EXPECT_EQ(record->m_duplicates.size(), 3u);
    // hf, with eleven LUT loads, and carry0_src, with its eight launch registers, are copied three times as well.
    EXPECT_EQ(qdup->m_num_dups_added, 9);

    qdup->m_candidate_manager.report_candidates();
    const RDB_TABLE_OBJECT* table = report_table();
    ASSERT_NE(table, nullptr);
    bool listed = false;
    for (const auto& row : table->rows())
        if (row->texts()[0] == "hfs0") {
            listed = true;
            EXPECT_EQ(row->texts()[1], RDB_DUP_REASON_HIGH_FANOUT);
            EXPECT_EQ(row->texts()[3], "12");
            EXPECT_EQ(row->texts()[4], "4");
            EXPECT_EQ(row->texts()[5], "3.00");
        }
    EXPECT_TRUE(listed);

    std::ifstream echo("fenro_kcluster.echo");
    std::string first;
    std::getline(echo, first);
    EXPECT_EQ(first.rfind("BEGIN_ALL: k=", 0), 0u) << first;

    const std::unique_ptr<HOST_DESIGN> before =
        read_design_file(TEST_SUPPORT::example_design_path("structures"), *session.get_device(), DESIGN_ROUTING::DROP);
    NETLIST_SIM_RUN run;
    run.cycles = 300;
    run.seed = 5;
    for (int i = 0; i < 12; ++i) run.options.observed.push_back("hfs0_load" + std::to_string(i));
    const NETLIST_SIM_COMPARISON same = compare_netlists(*before->m_netlist, *session.get_atom_netlist(), run);
    EXPECT_TRUE(same.equal) << same.report;
}

// Distance mode without a trigger distance does nothing; a cluster distance that no copy can keep leaves the
// parent where it was.
TEST_F(Qdup, PassesThatCannotCopyChangeNothing)
{
    std::unique_ptr<FENRO_QDUP> qdup = start();
    EXPECT_FALSE(qdup->run_qdup(0, false, false, false));
    EXPECT_EQ(q("hfs0")->fanout().size(), 12u);

    cfg_set_value("fenro_qdup_skip_margin", "1000000");
    cfg_set_value("fenro_qdup_cluster_dist", "100");
    float x = 0;
    float y = 0;
    int site_x = 0;
    int site_y = 0;
    ASSERT_TRUE(FENRO_DESIGN::Get()->get_term_xy(q("hfs0"), site_x, site_y));
    std::unique_ptr<FENRO_QDUP> far = fresh();
    EXPECT_FALSE(far->run_qdup(8, false, false, false));
    EXPECT_EQ(q("hfs0")->fanout().size(), 12u);
    if (atom("hfs0")->get_eplace_location(x, y)) {
        EXPECT_EQ(x, static_cast<float>(site_x));
        EXPECT_EQ(y, static_cast<float>(site_y));
    }
}

// reg9 asks through its synchronous-fanin assignment for three copies of the driver of its data input, lut2,
// which a register pass below the fanout threshold takes up anyway; with level 2 reg0 (made to feed only lut2)
// follows, while reg7, whose output has other loads, never does. A malformed assignment names the instance.
TEST_F(Qdup, SyncFaninAssignmentAsksForCopiesOfTheDriverAndItsFanoutFreeFanin)
{
    CDB_ATOM_NETLIST& netlist = *session.get_atom_netlist();
    for (CDB_ATOM_ITERM* load : std::vector<CDB_ATOM_ITERM*>(q("reg0")->fanout()))
        if (load->get_my_node() != atom("lut2")) netlist.disconnect(load);
    std::vector<HOST_OPTION>& options = session.get_design()->m_options;
    options.push_back({"reg9", ACF_DUPLICATE_FOR_SYNC_FANIN, "3", {{ACF_SYNC_FANIN_PORTS_ARGUMENT, "enable, Data"}}});
    cfg_set_value("fenro_qdup_only_ff", "on");
    std::unique_ptr<FENRO_QDUP> qdup = start();
    const CDB_ATOM_OTERM* lut2 = atom("lut2")->get_output_term_by_type(DB_OPORT_COMB_OUT);

    struct CASE {
        const char* level;
        bool reg0_follows;
    };
    for (const CASE& c : {CASE{"1", false}, CASE{"2", true}, CASE{"0", true}}) {
        SCOPED_TRACE(c.level);
        options.back().m_info_arguments[ACF_SYNC_FANIN_LEVEL_ARGUMENT] = c.level;
        qdup = fresh();
        std::vector<FENRO_QDUP_RECORD> found;
        ASSERT_TRUE(qdup->find_candidates(found, 100, false, true));
        const auto has = [&](const CDB_ATOM_OTERM* oterm) {
            return std::any_of(found.begin(), found.end(),
                               [&](const FENRO_QDUP_RECORD& r) { return r.oterm == oterm; });
        };
        EXPECT_TRUE(has(lut2));
        EXPECT_EQ(has(q("reg0")), c.reg0_follows);
        EXPECT_FALSE(has(q("reg7")));
        const FENRO_QDUP_CANDIDATE* record = qdup->m_candidate_manager.find(lut2);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->m_reason, std::string(RDB_DUP_REASON_USER_ASSIGNMENT) +
                                        " Duplicate Registers Driving Synchronous Memory Inputs (3)");
        EXPECT_EQ(record->m_user_dup_constraint, 3u);
    }

    options.back().m_info_arguments[ACF_SYNC_FANIN_PORTS_ARGUMENT] = "sclear";
    qdup = fresh();
    std::vector<FENRO_QDUP_RECORD> found;
    qdup->find_candidates(found, 100, false, true);
    EXPECT_EQ(qdup->m_candidate_manager.find(lut2), nullptr) << "the assignment names another port of reg9";

    const std::pair<const char*, const char*> malformed[] = {
        {"data,,enable", "the port list \"data,,enable\" has an empty item"},
        {"data,addr", "unknown port \"addr\""},
    };
    for (const auto& [ports, message] : malformed) {
        options.back().m_info_arguments[ACF_SYNC_FANIN_PORTS_ARGUMENT] = ports;
        qdup = fresh();
        const std::string text = TEST_SUPPORT::input_error_text([&] { qdup->get_user_dup_override(lut2); });
        EXPECT_NE(text.find("of reg9: "), std::string::npos) << text;
        EXPECT_NE(text.find(message), std::string::npos) << text;
    }
    options.back().m_info_arguments = {{ACF_SYNC_FANIN_LEVEL_ARGUMENT, "two"}};
    qdup = fresh();
    const std::string text = TEST_SUPPORT::input_error_text([&] { qdup->get_user_dup_override(lut2); });
    EXPECT_NE(text.find("the level \"two\" is not a decimal number"), std::string::npos) << text;
}

}  // namespace
