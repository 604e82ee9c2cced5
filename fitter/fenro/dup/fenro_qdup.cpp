// QDUP: the object, its Run and the passes that search candidates and give each load cluster its own driver.

#include "fitter/fenro/h/fenro_qdup.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_drive_order.h"
#include "fitter/fenro/h/fenro_dup_services.h"
#include "fitter/fenro/h/fenro_entry.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_qdup_keys.h"
#include "fitter/fenro/h/fenro_retime_keys.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "host/core/h/gen_profile.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/fitcc/h/fitter_substage_verifier.h"
#include "host/misc/h/rdb_texts.h"
#include "host/netlist/h/cdb_atom_netlist.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_hierarchy.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/timing/h/sta.h"
#include "host/timing/h/tdb_netlist.h"
#include "host/timing/h/tdc_atom_netlist_taint_manager.h"

namespace
{
const char* on_off(bool on)
{
    return on ? "on" : "off";
}

// An empty box returns 0 because its extremes were never set by a point and must not be
// subtracted. Otherwise this is width plus height: corners (2,3) and (10,7) give 8 + 4 = 12.
float half_perimeter(const FENRO_FLOAT_BBOX& box)
{
    return box.count == 0 ? 0.0f : (box.max_x - box.min_x) + (box.max_y - box.min_y);
}

// The verification switch holds for the whole process from the first Run on.
bool qdup_verification()
{
    static std::once_flag once;
    static bool on = false;
    std::call_once(once, [] { on = FENRO_KEYS::QDUP_VERIFICATION.read(); });
    return on;
}

// Null is accepted and gives false, so find_candidates can pass the source of an unconnected input
// without a check of its own.
bool is_register_or_lut(const CDB_ATOM_NODE* atom)
{
    return atom != nullptr && (atom->is_ff() || atom->is_lcell_comb());
}
} // namespace

// The keys are read once here, so a later change to a key does not reach an object that already
// exists. The exceptions among the members are m_only_comb and m_only_ff, which run_qdup and
// run_qdup_with_revert overwrite before they search.
FENRO_QDUP::FENRO_QDUP(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain)
    : FENRO_ALGORITHM_BASE(stgy, domain, "Flow QDUP"),
      m_early_hff_dup(FENRO_KEYS::EARLY_HFF_DUP.read_or(FENRO_DESIGN::Get()->get_options().early_hff_dup)),
      m_iterations(FENRO_KEYS::QDUP_ITER.read()), m_trigger_dist(FENRO_KEYS::QDUP_TRIGGER_DIST.read()),
      m_cluster_dist(FENRO_KEYS::QDUP_CLUSTER_DIST.read()), m_slide_dist(FENRO_KEYS::QDUP_SLIDE_DIST.read()),
      m_min_slide_bbox(FENRO_KEYS::QDUP_MIN_SLIDE_BBOX.read()), m_only_comb(FENRO_KEYS::QDUP_ONLY_COMB.read()),
      m_only_ff(FENRO_KEYS::QDUP_ONLY_FF.read()), m_verbose(FENRO_KEYS::QDUP_VERBOSITY.read()),
      m_cluster_method(FENRO_KEYS::QDUP_CLUSTER_METHOD.read()),
      m_check_io_columns(FENRO_KEYS::QDUP_CHECK_IO_COLUMNS.read()),
      m_io_column_fanout_threshold(FENRO_KEYS::QDUP_IO_COLUMN_FANOUT_THRESHOLD.read()),
      m_skip_margin(FENRO_KEYS::QDUP_SKIP_MARGIN.read()), m_cdup_skip_margin(FENRO_KEYS::CDUP_SKIP_MARGIN.read()),
      m_ignore_setup_margin(FENRO_KEYS::QDUP_IGNORE_SETUP_MARGIN.read()),
      m_duplicate_async(FENRO_KEYS::QDUP_DUPLICATE_ASYNC.read()), m_filter_async(FENRO_KEYS::QDUP_FILTER_ASYNC.read()),
      m_separate_async(FENRO_KEYS::QDUP_SEPARATE_ASYNC.read()),
      m_duplicate_global(FENRO_KEYS::QDUP_DUPLICATE_GLOBAL.read()),
      m_duplicate_clocks(FENRO_KEYS::QDUP_DUPLICATE_CLOCKS.read()),
      m_duplicate_region(FENRO_KEYS::QDUP_DUPLICATE_REGION.read()),
      m_duplicate_region_with_fanout_check(FENRO_KEYS::QDUP_DUPLICATE_REGION_WITH_FANOUT_CHECK.read()),
      m_auto_derive_duplicates(FENRO_KEYS::QDUP_AUTO_DERIVE_DUPLICATES.read()),
      m_max_auto_duplicates(FENRO_KEYS::QDUP_MAX_AUTO_DUPLICATES.read()),
      m_use_src_loc(FENRO_KEYS::QDUP_USE_SRC_LOC.read()), m_two_pass(FENRO_KEYS::QDUP_TWO_PASS.read()),
      m_enable_lut_dup(FENRO_KEYS::ENABLE_LUT_DUP.read()),
      m_report_fmax_per_phase(FENRO_KEYS::REPORT_FMAX_PER_PHASE.read()), m_tdb(FENRO_DESIGN::Get()->get_tdb())
{
    // Missing die information leaves no floorplan: no I/O column is then found.
    if (const DYGR_DIE_INFO* die = FENRO_DESIGN::Get()->get_die_info(); die != nullptr)
        m_floorplan = die->get_floorplan_info();
}

FENRO_QDUP::~FENRO_QDUP() = default;

// A disabled pass still returns true, and so does a run that adds nothing; the return value
// therefore says nothing about whether the netlist changed. The results of run_qdup and
// run_qdup_with_revert are dropped here.
bool FENRO_QDUP::Run()
{
    if (!m_early_hff_dup)
        return true;
    const GEN_PROFILE_PROFILING_ON_OFF on(false);
    GEN_PROFILE_BINS::open_with_tag("FENRO", "FENRO QDUP", 0x7fffffff, nullptr);
    std::unique_ptr<GEN_PROFILE_PROFILING_ON_OFF> gate = std::make_unique<GEN_PROFILE_PROFILING_ON_OFF>(
        FENRO_KEYS::DISABLE_PROFILE_BINS.read_or(fenro_disable_profile_bins_default()));
    // A negative key is raised to 0 before the cast, since -1 would otherwise turn into a huge
    // unsigned threshold. Zero has its own meaning further down: qualify_candidate then judges
    // drivers by the spread of their loads instead of by fanout.
    const unsigned threshold = static_cast<unsigned>(std::max(0, FENRO_KEYS::FLOP_DUP_MAX_FANOUT.read()));
    const bool check_maxfan = FENRO_KEYS::QDUP_MAXFAN.read();
    const bool check_user_dup = FENRO_KEYS::QDUP_USER_DUP.read();
    std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> verifier;
    if (qdup_verification())
        verifier = std::make_unique<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER>(
            "duplicate", m_stgy != nullptr ? m_stgy->name() : std::string(),
            FENRO_DESIGN::Get()->get_strategy() == FENRO_STRATEGY_POST_ROUTE_KELO ? 5 : 2);
    // The facade prints only when its own fmax setting allows it too.
    if (m_report_fmax_per_phase)
        m_tdb->show_fmax("Before high fanout flop dup");

    // With LUT duplication on, one search covers registers and LUTs together and takes precedence
    // over the two-pass setting. The other two branches go through run_qdup, which narrows the
    // search to registers whenever the threshold is not zero.
    if (m_enable_lut_dup)
        run_qdup_with_revert(threshold, check_maxfan, check_user_dup);
    else if (m_two_pass)
    {
        // The widest nets go first: with a threshold of 50 this pass wants 100 distinct load
        // atoms, and the next one takes what still has 50. User assignments are read in the first
        // pass only, so the second does not ask for the same copies again.
        run_qdup(2 * threshold, false, check_maxfan, check_user_dup);
        run_qdup(threshold, false, false, false);
    }
    else
        run_qdup(threshold, false, check_maxfan, check_user_dup);
    m_candidate_manager.report_candidates();

    // The timing netlist must reflect the new drivers before the taint manager is told that the
    // two agree and before timing is updated incrementally; swapping these steps would run the
    // analysis on the old connectivity.
    m_tdb->update_timing_netlist();
    if (fenro_settings().fenro_sync_taint_mgr_after_manual_netlist_updates)
        tdc_get_atom_netlist_taint_manager()->indicate_tdc_reflects_atom_netlist_exactly();
    sta_increm_update_timing();
    if (m_report_fmax_per_phase)
        m_tdb->show_fmax("After high fanout flop dup");
    // The verifier and the profiling gate are released by hand so that both end while the QDUP bin
    // is still open. Left to scope exit, they would outlive the close call below.
    verifier.reset();
    gate.reset();
    GEN_PROFILE_BINS::close("FENRO QDUP");
    return true;
}

// Sets the kind filter for one search and then iterates. A true only_comb selects LUTs, a nonzero
// threshold selects registers, and a zero threshold keeps whatever the keys gave. Returns whether
// duplicates were counted.
bool FENRO_QDUP::run_qdup(unsigned fanout_threshold, bool only_comb, bool check_maxfan, bool check_user_dup)
{
    // With no fanout threshold the trigger distance is the only test left, so it has to be at
    // least 1. Both kind filters together would also shut out registers and LUTs alike, and the
    // search is skipped.
    if (fanout_threshold == 0 && (m_trigger_dist < 1 || (m_only_comb && m_only_ff)))
        return false;
    if (only_comb)
    {
        m_only_comb = true;
        m_only_ff = false;
    }
    else if (fanout_threshold != 0)
    {
        m_only_comb = false;
        m_only_ff = true;
    }
    return run_iterations(fanout_threshold, check_maxfan, check_user_dup, false);
}

// Clears both kind filters so that registers and LUTs compete in one ordered list. The revert
// setting is only handed on; run_iterations applies it to LUT drivers alone.
bool FENRO_QDUP::run_qdup_with_revert(unsigned fanout_threshold, bool check_maxfan, bool check_user_dup)
{
    const bool revert = FENRO_KEYS::REVERT_LUT_DUP.read();
    m_only_comb = false;
    m_only_ff = false;
    if (fanout_threshold == 0 && m_trigger_dist < 1)
        return false;
    return run_iterations(fanout_threshold, check_maxfan, check_user_dup, revert);
}

// Repeats search and duplication, since copies made in one round change the fanout and timing that
// the next round sees. It stops at the iteration limit, when the search finds nothing, or when the
// progress flag is clear at the end of a round.
bool FENRO_QDUP::run_iterations(unsigned fanout_threshold, bool check_maxfan, bool check_user_dup, bool revert)
{
    fenro_debug_printf("QDUP tdist=%d cdist=%d iter=%d", m_trigger_dist, m_cluster_dist, m_iterations);
    const char* only = m_only_comb ? ", only = comb" : m_only_ff ? ", only = ff" : "";
    if (m_slide_half)
        fenro_debug_printf("QDUP slide: half%s", only);
    else
        fenro_debug_printf("QDUP sdist=%d sbbox=%d, min_sbbox=%s%s", m_slide_dist, m_slide_bbox,
                           on_off(m_min_slide_bbox), only);
    fenro_debug_printf("QDUP fanout_threshold=%u, check_maxfan=%s, check_user_dup=%s, check_io_columns=%s, "
                       "io_column_fanout_threshold=%u",
                       fanout_threshold, on_off(check_maxfan), on_off(check_user_dup), on_off(m_check_io_columns),
                       static_cast<unsigned>(m_io_column_fanout_threshold));
    FENRO_CTREE& ctree = *FENRO_AMU::Get()->ctree();
    int total = 0;
    for (int i = 1; i <= m_iterations; ++i)
    {
        // ok_qdup reads margins from m_wns_map, so the map is fetched again after the timing
        // netlist has taken in the copies of the previous round. Within a round, the qualification
        // tests all use this one map.
        m_tdb->update_timing_netlist();
        m_wns_map = m_tdb->get_wns_map();
        std::vector<FENRO_QDUP_RECORD> candidates;
        if (!find_candidates(candidates, fanout_threshold, check_maxfan, check_user_dup))
            break;
        // duplicate_candidate raises this counter once per copy. It is reset each round so that
        // the round's own number can be printed and then added to the total.
        m_num_dups_added = 0;
        fenro_debug_printf("QDUP i=%d  Found %u candidates", i, static_cast<unsigned>(candidates.size()));
        bool progress = false;
        for (const FENRO_QDUP_RECORD& candidate : candidates)
        {
            FENRO_CTREE_MARKER* marker = nullptr;
            int before = 0;
            if (revert)
            {
                // The marker and the starting cost must be taken before duplicate_candidate
                // touches the netlist: the marker is the point to return to, and the cost is what
                // the result is compared with.
                marker = ctree.get_marker();
                before = FENRO_TDB_API::get_wns_cost(m_tdb->get_wns_map());
            }
            if (duplicate_candidate(candidate, fanout_threshold))
            {
                progress = true;
                // Registers skip this comparison, so their duplication stands whatever it does to
                // the cost. For a LUT the map is fetched again to get the cost with the copies in
                // place.
                if (revert && candidate.oterm->get_my_node()->is_lcell_comb())
                {
                    int after = FENRO_TDB_API::get_wns_cost(m_tdb->get_wns_map());
                    fenro_debug_printf("QDUP after wns: %d", after);
                    fenro_debug_printf("QDUP before wns %d after wns %d diff %d", before, after, after - before);
                    // A lower value counts as worse here. Going from -120 to -150 gives a
                    // difference of -30 and is undone, while an unchanged value keeps the copies.
                    if (after < before)
                    {
                        ctree.goto_marker(marker);
                        progress = false;
                        after = FENRO_TDB_API::get_wns_cost(m_tdb->get_wns_map());
                        fenro_debug_printf("QDUP after revert wns: %d", after);
                        fenro_debug_printf("QDUP before wns %d after wns %d diff %d", before, after, after - before);
                        m_candidate_manager.set_candidate_rejected(candidate.oterm,
                                                                   RDB_DUP_REJECTED_TIMING_DEGRADATION);
                    }
                }
            }
            // The marker is released on each path, whether the duplication failed, was kept or was
            // rolled back. It is null when reverting is off.
            if (marker != nullptr)
                ctree.free_marker(marker);
        }
        fenro_debug_printf("QDUP i=%d  Added %u duplicates", i, static_cast<unsigned>(m_num_dups_added));
        total += m_num_dups_added;
        if (!progress)
            break;
    }
    fenro_debug_printf("QDUP Added %d duplicates", total);
    return total != 0;
}

// Walks the netlist for drivers that pass qualify_candidate, then appends them to the output in
// dependency order. Nothing is edited here, so the list describes the netlist as it stood before
// the round's first duplication.
bool FENRO_QDUP::find_candidates(std::vector<FENRO_QDUP_RECORD>& out, unsigned fanout_threshold, bool check_maxfan,
                                 bool check_user_dup)
{
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    std::vector<FENRO_QDUP_RECORD> found;
    std::unordered_set<const CDB_ATOM_NODE*> accepted; // each driver is listed once
    for (CDB_ATOM_NODE* atom : std::vector<CDB_ATOM_NODE*>(design.get_atom_netlist()->nodes()))
    {
        CDB_ATOM_OTERM* oterm = is_register_or_lut(atom) ? design.single_oterm(atom) : nullptr;
        if (oterm == nullptr)
            continue;
        // A load's synchronous-fanin assignment asks for copies of the driver regardless of its kind and, level
        // by level, of the registers and LUTs whose whole fanout lies in the cone walked so far.
        const std::optional<FENRO_QDUP_USER_REQUEST> sync_fanin = get_user_dup_override(oterm);
        // Without an assignment there is a single wave that holds just this driver. With 3 levels,
        // the driver, its qualifying sources and their qualifying sources are tested, and the last
        // wave does not look at its inputs.
        int waves = sync_fanin.has_value() ? sync_fanin->levels : 1;
        std::vector<CDB_ATOM_OTERM*> wave{oterm};
        std::unordered_set<const CDB_ATOM_NODE*> cone{atom};
        while (!wave.empty())
        {
            std::vector<CDB_ATOM_OTERM*> next;
            for (CDB_ATOM_OTERM* driver : wave)
            {
                const CDB_ATOM_NODE* driver_atom = driver->get_my_node();
                // The kind filter is waived for a synchronous-fanin request, which may reach LUTs
                // during a registers-only search.
                if (!sync_fanin.has_value() &&
                    ((m_only_comb && !driver_atom->is_lcell_comb()) || (m_only_ff && !driver_atom->is_ff())))
                    continue;
                // The accepted set is checked first so that a driver reached both by the main loop
                // and through a cone is not recorded twice. A driver that fails here also ends its
                // branch: its inputs are not followed.
                if (accepted.contains(driver_atom) ||
                    !qualify_candidate(driver, fanout_threshold, check_maxfan, check_user_dup, sync_fanin, found))
                    continue;
                accepted.insert(driver_atom);
                if (waves == 1)
                    continue;
                for (const CDB_ATOM_ITERM* input : driver_atom->iterms())
                {
                    CDB_ATOM_NODE* source =
                        input->get_source() != nullptr ? input->get_source()->get_my_node() : nullptr;
                    // The cone test keeps the walk from running in circles when a register feeds
                    // itself or a loop of logic leads back to an atom already walked.
                    CDB_ATOM_OTERM* output =
                        is_register_or_lut(source) && !cone.contains(source) ? design.single_oterm(source) : nullptr;
                    // One load outside the cone is enough to exclude a source. For example, a LUT
                    // that feeds the candidate and also some unrelated register is left out,
                    // because the request covers only logic that serves this cone.
                    if (output == nullptr ||
                        !std::all_of(output->fanout().begin(), output->fanout().end(),
                                     [&](const CDB_ATOM_ITERM* load) { return cone.contains(load->get_my_node()); }))
                        continue;
                    // The source joins the cone at once, not at the end of the wave, so a later
                    // input in the same wave can already count it as an inside load.
                    cone.insert(source);
                    next.push_back(output);
                }
            }
            --waves;
            wave = std::move(next);
        }
    }
    if (found.empty())
        return !out.empty();

    // A candidate comes after the candidates it drives; candidates driven by no other candidate lead.
    std::unordered_map<const CDB_ATOM_OTERM*, std::size_t> index_of;
    for (std::size_t i = 0; i < found.size(); ++i)
        index_of.emplace(found[i].oterm, i);
    // Entry i lists the found candidates that candidate i drives directly. A register that feeds
    // itself is no dependency, and a driven atom reached through several pins is listed once.
    // Loads are split only when duplicate_candidate reaches a record, so the order decides which
    // copies a driver already sees among its loads.
    std::vector<std::vector<std::size_t>> drives(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const CDB_ATOM_ITERM* load : found[i].oterm->fanout())
            if (const CDB_ATOM_NODE* load_atom = load->get_my_node(); load_atom != nullptr)
                for (const CDB_ATOM_OTERM* load_out : load_atom->oterms())
                    if (const auto hit = index_of.find(load_out);
                        hit != index_of.end() && hit->second != i &&
                        std::find(drives[i].begin(), drives[i].end(), hit->second) == drives[i].end())
                        drives[i].push_back(hit->second);
    for (const std::size_t i : order_after_driven(drives))
        out.push_back(found[i]);
    return !out.empty();
}

// Splits the loads into clusters, moves the original driver to the first one and makes a copy for
// each further cluster that lies far enough away. Returns true when a copy was made, and also when
// a single cluster left nothing to copy. The record is copied first because partitioning sets its
// filtered_first mark.
bool FENRO_QDUP::duplicate_candidate(const FENRO_QDUP_RECORD& record, unsigned fanout_threshold)
{
    FENRO_QDUP_RECORD candidate = record;
    std::vector<FENRO_QDUP_CLUSTER> clusters;
    if (!partition_fanout(candidate, clusters, fanout_threshold))
        return false;
    // The count is taken before the async split so that clusters added by the split can be told
    // apart when copies are logged. Two mixed clusters become four, and indices 2 and 3 are then
    // logged as extra.
    const std::size_t partitioned = clusters.size();
    CDB_ATOM_NODE* atom = candidate.oterm->get_my_node();
    float old_x = -1.0f;
    float old_y = -1.0f;
    if (!atom_location(atom, old_x, old_y))
        FENRO_INTERNAL_ERROR("ok");
    if (m_separate_async && (candidate.flags & FENRO_QDUP_ASYNC_LOADS) != 0)
        clusters = separate_async_clusters(clusters, candidate.filtered_first);
    FENRO_QDUP_CANDIDATE* root = m_candidate_manager.find(m_candidate_manager.get_parent_of_oterm(candidate.oterm));
    // The cluster of filtered loads takes one off the root's tally of user duplicates.
    // qualify_candidate subtracts that tally from the requested number, so the filtered cluster
    // does not use up part of the request.
    if (candidate.filtered_first && root != nullptr)
    {
        root->m_parent_has_filtered_iterms = true;
        --root->m_num_user_dups;
    }

    std::vector<std::pair<std::size_t, CDB_ATOM_OTERM*>> drivers; // cluster, its driver
    // One cluster needs no copy and the driver is not moved. If the root carries a request for
    // more than one, this is recorded as a rejection; otherwise it counts as handled.
    if (clusters.size() == 1)
    {
        if (root != nullptr && root->m_user_dup_constraint > 1)
        {
            m_candidate_manager.set_candidate_rejected(candidate.oterm, RDB_DUP_REJECTED_SINGLE_CLUSTER);
            return false;
        }
        drivers.emplace_back(0, candidate.oterm);
        print_duplication(candidate, old_x, old_y, clusters, drivers);
        return true;
    }

    FENRO_AMU& amu = *FENRO_AMU::Get();
    float x = 0.0f;
    float y = 0.0f;
    // The original driver always takes cluster 0, which holds the filtered loads when there are
    // any. Locations of all clusters are computed from the old position, not from the one set
    // here, so the order of the clusters does not shift the results.
    get_cluster_location(clusters[0], candidate.oterm, old_x, old_y, x, y);
    amu.set_location(atom, -1, x, y, true);
    drivers.emplace_back(0, candidate.oterm);
    std::vector<std::pair<float, float>> placed{{x, y}};
    bool copied = false;
    for (std::size_t i = 1; i < clusters.size(); ++i)
    {
        float cx = 0.0f;
        float cy = 0.0f;
        get_cluster_location(clusters[i], candidate.oterm, old_x, old_y, cx, cy);
        // A driver closer than m_cluster_dist to one already placed would gain little, so no copy
        // is made and these loads stay on the original. With a distance of 10, a driver at (20,20)
        // blocks a spot at (24,25), since 4 + 5 = 9; a distance of exactly 10 is allowed.
        if (m_cluster_dist > 0 && std::any_of(placed.begin(), placed.end(), [&](const std::pair<float, float>& at) {
                return std::fabs(at.first - cx) + std::fabs(at.second - cy) < static_cast<float>(m_cluster_dist);
            }))
            continue;
        CDB_ATOM_OTERM* copy = amu.dup_oterm(candidate.oterm, clusters[i]);
        if (copy == nullptr)
            continue;
        join_nearest_lab(copy->get_my_node(), cx, cy);
        amu.set_location(copy->get_my_node(), -1, cx, cy, true);
        placed.emplace_back(cx, cy);
        drivers.emplace_back(i, copy);
        if (!m_candidate_manager.log_duplication(candidate.oterm, copy, i >= partitioned))
            FENRO_INTERNAL_ERROR("m_candidate_manager.log_duplication(oterm, new_oterm, i >= num_clusters)");
        ++m_num_dups_added;
        copied = true;
    }
    // No copy came about, so the original driver goes back to its old place. Without this a failed
    // attempt would still have moved it towards cluster 0.
    if (!copied)
    {
        amu.set_location(atom, -1, old_x, old_y, true);
        return false;
    }
    print_duplication(candidate, old_x, old_y, clusters, drivers);
    return true;
}

// Compares wire extent before and after. The first lines use the driver's old position, the later
// ones the position each driver has now, so it has to be called after the moves.
void FENRO_QDUP::print_duplication(const FENRO_QDUP_RECORD& candidate, float old_x, float old_y,
                                   const std::vector<FENRO_QDUP_CLUSTER>& clusters,
                                   const std::vector<std::pair<std::size_t, CDB_ATOM_OTERM*>>& drivers) const
{
    FENRO_FLOAT_BBOX net = candidate.box;
    net.add(old_x, old_y);
    fenro_debug_printf("---");
    fenro_debug_printf("Orig Driver: %s", FENRO_DESIGN::Get()->get_oterm_name(candidate.oterm));
    fenro_debug_printf("Orig Loads: %d  sink_bbox: %.0f  net_bbox: %.0f  driver_loc: [%.0f,%.0f]", candidate.box.count,
                       half_perimeter(candidate.box), half_perimeter(net), old_x, old_y);
    // The index is the cluster's own number, so a gap in the printed sequence marks a cluster that
    // got no driver.
    for (const auto& [index, driver] : drivers)
    {
        float x = -1.0f;
        float y = -1.0f;
        if (!atom_location(driver->get_my_node(), x, y))
            FENRO_INTERNAL_ERROR("ok");
        const FENRO_FLOAT_BBOX box = get_cluster_bbox(clusters[index]);
        FENRO_FLOAT_BBOX with_driver = box;
        with_driver.add(x, y);
        fenro_debug_printf("cvec[%u]  Loads: %-5d  sink_bbox: %-5.0f  net_bbox: %-5.0f  driver_loc: [%.0f,%.0f]",
                           static_cast<unsigned>(index), static_cast<int>(clusters[index].size()), half_perimeter(box),
                           half_perimeter(with_driver), x, y);
        if (!m_verbose)
            continue;
        for (const CDB_ATOM_ITERM* load : clusters[index])
            if (float lx = 0.0f, ly = 0.0f; load_location(load, lx, ly))
                fenro_debug_printf("\tloc [%.0f,%.0f] - fanout node %s", lx, ly,
                                   load->get_my_node()->get_string_hpath());
    }
}

// Takes the optimiser's position if the atom has one and does not fall back to the site when that
// position is negative. The outputs may be written even when the result is false, so callers must
// test it first.
bool FENRO_QDUP::atom_location(const CDB_ATOM_NODE* atom, float& x, float& y)
{
    if (atom == nullptr)
        return false;
    if (atom->get_eplace_location(x, y))
        return x >= 0.0f && y >= 0.0f;
    // Not moved by the optimiser yet: the site it was placed on.
    int site_x = -1;
    int site_y = -1;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    const bool placed = !atom->oterms().empty()   ? design.get_term_xy(atom->oterms().front(), site_x, site_y)
                        : !atom->iterms().empty() ? design.get_term_xy(atom->iterms().front(), site_x, site_y)
                                                  : false;
    x = static_cast<float>(site_x);
    y = static_cast<float>(site_y);
    return placed && site_x >= 0 && site_y >= 0;
}

bool FENRO_QDUP::load_location(const CDB_ATOM_ITERM* load, float& x, float& y)
{
    const CDB_ATOM_NODE* atom = load->get_my_node();
    if (atom == nullptr)
        return false;
    // For hierarchical atoms and I/O pads the position is asked for by input pin instead of by
    // atom.
    if (cdb_is_hierarchical(atom) || atom->is_io_pad())
        return FENRO_DESIGN::Get()->get_hier_iterm_location(load, x, y);
    return atom_location(atom, x, y);
}

// Loads without a location are skipped, so the box may cover fewer loads than the cluster holds,
// and an empty cluster yields a count of 0. loads_bbox is stricter and fails on the first such
// load.
FENRO_FLOAT_BBOX FENRO_QDUP::get_cluster_bbox(const FENRO_QDUP_CLUSTER& cluster)
{
    FENRO_FLOAT_BBOX box;
    for (const CDB_ATOM_ITERM* load : cluster)
        if (float x = 0.0f, y = 0.0f; load_location(load, x, y))
            box.add(x, y);
    return box;
}

// Averages the load positions, optionally with the driver as one more point, and then lets one
// placement rule adjust the result. Loads at (0,0) and (10,20) give (5,10); with a driver at
// (20,30) included, the x average becomes 30 / 3 = 10. The rules are tried in a fixed order and
// the first one enabled wins.
void FENRO_QDUP::get_cluster_location(const FENRO_QDUP_CLUSTER& cluster, const CDB_ATOM_OTERM* driver, float driver_x,
                                      float driver_y, float& x, float& y) const
{
    float sum_x = 0.0f;
    float sum_y = 0.0f;
    float count = 0.0f;
    for (const CDB_ATOM_ITERM* load : cluster)
    {
        float lx = 0.0f;
        float ly = 0.0f;
        if (!load_location(load, lx, ly))
            FENRO_INTERNAL_ERROR("ok");
        sum_x += lx;
        sum_y += ly;
        count += 1.0f;
    }
    if (m_use_src_loc && driver != nullptr)
    {
        // Written as a negated test so that a NaN coordinate fails as well as a negative one.
        if (!(driver_x >= 0.0f && driver_y >= 0.0f))
            FENRO_INTERNAL_ERROR("ok");
        sum_x += driver_x;
        sum_y += driver_y;
        count += 1.0f;
    }
    if (!(count > 0.0f))
        FENRO_INTERNAL_ERROR("cnt > 0.0");
    const float centre_x = sum_x / count;
    const float centre_y = sum_y / count;
    if (m_slide_half)
    {
        // Halfway between centre and old driver: a centre of (5,10) and a driver at (20,30) give
        // (12.5,20).
        x = (centre_x + driver_x) / 2.0f;
        y = (centre_y + driver_y) / 2.0f;
    }
    else if (m_slide_bbox > 0)
        slide_location(cluster, driver_x, driver_y, centre_x, centre_y, x, y);
    else if (m_min_slide_bbox)
    {
        // The point of the cluster's box nearest to the old driver, so the net's box does not grow
        // beyond its loads. For a box from (0,0) to (10,20) and a driver at (20,15) this is
        // (10,15).
        const FENRO_FLOAT_BBOX box = get_cluster_bbox(cluster);
        x = std::clamp(driver_x, box.min_x, box.max_x);
        y = std::clamp(driver_y, box.min_y, box.max_y);
    }
    else
    {
        x = centre_x;
        y = centre_y;
    }
}

// Moves from the cluster centre towards the old driver in unit steps, x and y in turn, while the
// box of loads and driver stays within the limits. With loads from (0,0) to (10,10), a driver at
// (20,5), a side limit of 12 and a half-perimeter limit of 25, x runs from 5 to 12 and stops,
// since 13 breaks the side limit.
void FENRO_QDUP::slide_location(const FENRO_QDUP_CLUSTER& cluster, float driver_x, float driver_y, float centre_x,
                                float centre_y, float& x, float& y) const
{
    x = centre_x;
    y = centre_y;
    // Adding 0.5 before the cast rounds to the nearest grid position, because coordinates are not
    // negative here. If no step succeeds, the unrounded centre set above remains the answer.
    const int target_x = static_cast<int>(driver_x + 0.5f);
    const int target_y = static_cast<int>(driver_y + 0.5f);
    int at_x = static_cast<int>(centre_x + 0.5f);
    int at_y = static_cast<int>(centre_y + 0.5f);
    if (at_x == target_x)
        return;
    const FENRO_FLOAT_BBOX box = get_cluster_bbox(cluster);
    // Tests a trial position on a copy of the box, so a refused step leaves no trace. A side limit
    // of 0 switches that test off.
    const auto fits = [&](int px, int py) {
        FENRO_FLOAT_BBOX grown = box;
        grown.add(static_cast<float>(px), static_cast<float>(py));
        if (m_slide_dist > 0 && (grown.max_x - grown.min_x > static_cast<float>(m_slide_dist) ||
                                 grown.max_y - grown.min_y > static_cast<float>(m_slide_dist)))
            return false;
        return !(m_slide_bbox > 0 && half_perimeter(grown) > static_cast<float>(m_slide_bbox));
    };
    bool x_moving = true;
    bool y_moving = at_y != target_y;
    // An axis stops for good at its first refused step, while the other may go on. Reaching the
    // driver's column ends the walk whatever the row.
    while ((x_moving || y_moving) && at_x != target_x)
    {
        if (x_moving)
        {
            const int step = at_x + (target_x > at_x ? 1 : -1);
            if (fits(step, at_y))
            {
                at_x = step;
                x = static_cast<float>(at_x);
                y = static_cast<float>(at_y);
            }
            else
                x_moving = false;
        }
        if (y_moving && at_y != target_y)
        {
            const int step = at_y + (target_y > at_y ? 1 : -1);
            if (fits(at_x, step))
            {
                at_y = step;
                x = static_cast<float>(at_x);
                y = static_cast<float>(at_y);
            }
            else
                y_moving = false;
        }
        else
            y_moving = false;
    }
}

// Splits each cluster into its asynchronous loads and the rest, and appends the asynchronous parts
// after all others. Clusters A and B, both mixed, come back as A sync, B sync, A async, B async.
// Empty parts are dropped, so no driver is made without loads.
std::vector<FENRO_QDUP_CLUSTER> FENRO_QDUP::separate_async_clusters(const std::vector<FENRO_QDUP_CLUSTER>& clusters,
                                                                    bool keep_first)
{
    std::vector<FENRO_QDUP_CLUSTER> out;
    std::vector<FENRO_QDUP_CLUSTER> async_parts;
    for (std::size_t i = 0; i < clusters.size(); ++i)
    {
        // The filtered cluster passes through whole, even if mixed, because it must stay at index
        // 0 for the original driver.
        if (i == 0 && keep_first)
        {
            out.push_back(clusters[0]);
            continue;
        }
        FENRO_QDUP_CLUSTER sync_part;
        FENRO_QDUP_CLUSTER async_part;
        for (CDB_ATOM_ITERM* load : clusters[i])
        {
            const int port = load->get_port_type();
            (port == 0 || port == 1 || port == 6 ? async_part : sync_part).push_back(load);
        }
        if (!sync_part.empty())
            out.push_back(std::move(sync_part));
        if (!async_part.empty())
            async_parts.push_back(std::move(async_part));
    }
    for (FENRO_QDUP_CLUSTER& part : async_parts)
        out.push_back(std::move(part));
    return out;
}
