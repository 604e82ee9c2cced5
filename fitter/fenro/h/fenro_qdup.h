#pragma once
// QDUP: drivers whose loads are too many or spread too far get one copy per location cluster of their loads.
// Every qualifying driver's loads are grouped (loads QDUP must not move stay with the parent), each group is
// split into clusters by location, the parent moves to the first cluster and a copy placed near each further
// cluster takes that cluster's loads. The candidate manager records every driver considered, why, and what
// became of it, and writes the duplication report table.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fitter/fenro/h/fenro_algorithm_base.h"
#include "fitter/fenro/h/fenro_float_bbox.h"
#include "fitter/fenro/h/fenro_kcluster.h"
#include "fitter/fenro/h/fenro_wns.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class DYGR_FLOORPLAN_INFO;
class FENRO_TDB_API;
class RDB_TABLE_OBJECT;
class TDB_NODE;

// The refusal bits of the atom-modification checker that QDUP may waive.
inline constexpr std::uint64_t FENRO_QDUP_GLOBAL_LOADS = 0x80;
inline constexpr std::uint64_t FENRO_QDUP_CLOCK_LOADS = 0x100;
inline constexpr std::uint64_t FENRO_QDUP_ASYNC_LOADS = 0x20000;

using FENRO_QDUP_CLUSTER = std::vector<CDB_ATOM_ITERM*>;
using FENRO_QDUP_VISITED = std::unordered_set<const TDB_NODE*>;

// One driver output QDUP considered.
struct FENRO_QDUP_CANDIDATE
{
    CDB_ATOM_OTERM* m_oterm = nullptr;
    std::string m_reason;
    const char* m_rejected_str = nullptr; // the first rejection reason
    unsigned m_user_dup_constraint = 0;   // only raised
    int m_num_user_dups = 1;              // drivers of ordinary clusters, the parent included
    int m_num_hidden_dups = 0;            // copies for clusters beyond the first partition
    bool m_is_accepted = false;
    bool m_parent_has_filtered_iterms = false;
    bool m_filter_async = false;
    std::unordered_set<CDB_ATOM_OTERM*> m_duplicates;

    void set_rejected(const char* reason);
    bool should_report() const;
    // The debug line and, with a table, the report row.
    void write_report_row(RDB_TABLE_OBJECT* table, FENRO_QDUP_VISITED& visited, bool extra_info) const;
};

// The loads of an output split into those QDUP keeps on the parent (filtered) and the others.
struct FENRO_QDUP_ITERM_GROUPS
{
    std::vector<CDB_ATOM_ITERM*> filtered;
    std::vector<CDB_ATOM_ITERM*> other;
};
// Global, clock, asynchronous-control and synchronizer loads go to the filtered group when asked for.
FENRO_QDUP_ITERM_GROUPS fenro_qdup_partition_iterms(const CDB_ATOM_OTERM* oterm, bool filter_global, bool filter_clock,
                                                    bool filter_async, bool filter_synchronizer,
                                                    FENRO_QDUP_VISITED& visited);
// Number of distinct atoms among the terminals.
unsigned fenro_qdup_count_fanout_nodes(const std::vector<CDB_ATOM_ITERM*>& iterms);

class FENRO_QDUP_CANDIDATE_MANAGER
{
public:
    FENRO_QDUP_CANDIDATE_MANAGER();

    bool add_candidate(CDB_ATOM_OTERM* oterm, const std::string& reason, bool filter_async);
    void set_user_dup_constraint(const CDB_ATOM_OTERM* oterm, unsigned n);
    bool set_candidate_accepted(const CDB_ATOM_OTERM* oterm);
    bool set_candidate_rejected(const CDB_ATOM_OTERM* oterm, const char* reason);
    bool log_duplication(const CDB_ATOM_OTERM* parent, CDB_ATOM_OTERM* copy, bool hidden);
    // The first driver of the output's copy chain; the output itself when it is no copy.
    const CDB_ATOM_OTERM* get_parent_of_oterm(const CDB_ATOM_OTERM* oterm) const;
    bool has_user_dup_constraint(const CDB_ATOM_OTERM* oterm) const;
    // The record of the output, null when it was never considered.
    FENRO_QDUP_CANDIDATE* find(const CDB_ATOM_OTERM* oterm);
    const FENRO_QDUP_CANDIDATE* find(const CDB_ATOM_OTERM* oterm) const;

    // Orders the candidates not yet ordered as dismissed and writes the duplication table.
    void report_candidates();

    const std::vector<const CDB_ATOM_OTERM*>& ordered_accepted() const { return m_ordered_accepted; }
    const std::vector<const CDB_ATOM_OTERM*>& ordered_rejected() const { return m_ordered_rejected; }

private:
    bool is_accepted_candidate(const CDB_ATOM_OTERM* oterm) const;
    // Skipped by the report: a parent left with its filtered loads only and nothing else to show.
    static bool is_silent_filtered_parent(const FENRO_QDUP_CANDIDATE& candidate);

    std::unordered_map<const CDB_ATOM_OTERM*, FENRO_QDUP_CANDIDATE> m_candidates;
    std::vector<const CDB_ATOM_OTERM*> m_insertion_order; // the report walks the candidates in this order
    std::unordered_map<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*> m_parents;
    std::vector<const CDB_ATOM_OTERM*> m_ordered_accepted;
    std::vector<const CDB_ATOM_OTERM*> m_ordered_rejected;
    std::unordered_map<const CDB_ATOM_OTERM*, bool> m_ordered;
    FENRO_QDUP_VISITED m_visited;
    bool m_create_rpt_table;
    bool m_rpt_extra_info;
};

// An accepted candidate of one pass.
struct FENRO_QDUP_RECORD
{
    CDB_ATOM_OTERM* oterm = nullptr;
    FENRO_FLOAT_BBOX box; // the load locations
    std::uint64_t flags = 0;
    bool filtered_first = false;
};

// A load group and the number of clusters it is split into.
struct FENRO_QDUP_ITERM_GROUP
{
    std::vector<CDB_ATOM_ITERM*> iterms;
    unsigned k = 0;
};

// What a user asks through the maximum-fanout and duplicate assignments, or through the synchronous-fanin
// assignment of a load (copies of the driver and, from it, how many levels of its fanout-free fan-in).
struct FENRO_QDUP_USER_REQUEST
{
    unsigned copies = 0;
    std::string reason;
    int levels = 1; // 0 or less: the whole fanout-free fan-in cone
};

// An atom's synchronous-fanin assignment (option 1002): the input port types it names and what it asks of
// their drivers; no port types when the atom has none.
struct FENRO_QDUP_SYNC_FANIN
{
    std::vector<int> port_types;
    FENRO_QDUP_USER_REQUEST request;
};

class FENRO_QDUP : public FENRO_ALGORITHM_BASE
{
public:
    FENRO_QDUP(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);
    ~FENRO_QDUP() override;

    int GetAlgType() const override { return 6; }
    bool Run() override;

    // One pass: iterations of candidate search and duplication. True when a copy was made.
    bool run_qdup(unsigned fanout_threshold, bool only_comb, bool check_maxfan, bool check_user_dup);
    // The same over registers and LUT cells; a LUT duplication that worsens the WNS cost is undone.
    bool run_qdup_with_revert(unsigned fanout_threshold, bool check_maxfan, bool check_user_dup);
    bool find_candidates(std::vector<FENRO_QDUP_RECORD>& out, unsigned fanout_threshold, bool check_maxfan,
                         bool check_user_dup);
    bool duplicate_candidate(const FENRO_QDUP_RECORD& candidate, unsigned fanout_threshold);

    // ---- candidate selection ----
    // `sync_fanin` (from get_user_dup_override) stands before the driver's own assignments.
    bool qualify_candidate(CDB_ATOM_OTERM* oterm, unsigned fanout_threshold, bool check_maxfan, bool check_user_dup,
                           const std::optional<FENRO_QDUP_USER_REQUEST>& sync_fanin,
                           std::vector<FENRO_QDUP_RECORD>& out);
    // The synchronous-fanin assignment of a register or memory atom, read once per atom; its port words
    // ("data", "enable", ...) become port types. A malformed assignment is a HOST_INPUT_ERROR naming the instance.
    const FENRO_QDUP_SYNC_FANIN& get_sync_fanin_dup_assignment(const CDB_ATOM_NODE* atom);
    // The request of the synchronous-fanin assignments of the output's loads that name the load's port: the
    // largest count and level; empty when no load asks.
    std::optional<FENRO_QDUP_USER_REQUEST> get_user_dup_override(const CDB_ATOM_OTERM* oterm);
    // The copies the maximum-fanout assignment (option 553, unless 580 suppresses it) or the duplicate
    // assignment (option 1001, registers) asks for; empty when neither does.
    std::optional<FENRO_QDUP_USER_REQUEST> get_user_request(const CDB_ATOM_OTERM* oterm, bool check_maxfan) const;
    bool ok_qdup(const CDB_ATOM_OTERM* oterm, std::uint64_t& flags, bool forced, const char** reason) const;
    bool has_location_constraint(const CDB_ATOM_NODE* atom) const;
    static bool is_synchronizer_output(const CDB_ATOM_OTERM* oterm);
    std::vector<FENRO_QDUP_ITERM_GROUP> group_iterms(FENRO_QDUP_RECORD& candidate, unsigned user_dup_constraint,
                                                     unsigned fanout_threshold);

    // ---- load partition ----
    bool partition_fanout(FENRO_QDUP_RECORD& candidate, std::vector<FENRO_QDUP_CLUSTER>& out,
                          unsigned fanout_threshold);
    bool grid_partition(const std::vector<CDB_ATOM_ITERM*>& loads, std::vector<FENRO_QDUP_CLUSTER>& out,
                        const std::string& driver_name, unsigned fanout_threshold) const;
    bool kmeans_partition(const std::vector<CDB_ATOM_ITERM*>& iterms, std::vector<FENRO_QDUP_CLUSTER>& out, unsigned k,
                          int mode);

    // ---- placement of the drivers ----
    void get_cluster_location(const FENRO_QDUP_CLUSTER& cluster, const CDB_ATOM_OTERM* driver, float driver_x,
                              float driver_y, float& x, float& y) const;
    void slide_location(const FENRO_QDUP_CLUSTER& cluster, float driver_x, float driver_y, float centre_x,
                        float centre_y, float& x, float& y) const;
    static FENRO_FLOAT_BBOX get_cluster_bbox(const FENRO_QDUP_CLUSTER& cluster);
    static std::vector<FENRO_QDUP_CLUSTER> separate_async_clusters(const std::vector<FENRO_QDUP_CLUSTER>& clusters,
                                                                   bool keep_first);

    FENRO_QDUP_CANDIDATE_MANAGER m_candidate_manager;
    FENRO_WNS_MAP m_wns_map;
    int m_num_dups_added = 0;
    // Test and debug hooks without a setting of their own.
    int m_slide_bbox = 0;
    bool m_slide_half = false;

    // ---- settings ----
    bool m_early_hff_dup;
    int m_iterations;
    int m_trigger_dist;
    int m_cluster_dist;
    int m_slide_dist;
    bool m_min_slide_bbox;
    bool m_only_comb;
    bool m_only_ff;
    bool m_verbose;
    int m_cluster_method;
    bool m_check_io_columns;
    int m_io_column_fanout_threshold;
    int m_skip_margin;
    int m_cdup_skip_margin;
    bool m_ignore_setup_margin;
    bool m_duplicate_async;
    bool m_filter_async;
    bool m_separate_async;
    bool m_duplicate_global;
    bool m_duplicate_clocks;
    bool m_duplicate_region;
    bool m_duplicate_region_with_fanout_check;
    bool m_auto_derive_duplicates;
    int m_max_auto_duplicates;
    bool m_use_src_loc;
    bool m_two_pass;
    bool m_enable_lut_dup;
    bool m_report_fmax_per_phase;

private:
    // The load's placed location (hierarchy ports: the mean of their leaves); false when it has none.
    static bool load_location(const CDB_ATOM_ITERM* load, float& x, float& y);
    static bool atom_location(const CDB_ATOM_NODE* atom, float& x, float& y);
    // The box of every load location; false at the first load without one.
    static bool loads_bbox(const CDB_ATOM_OTERM* oterm, FENRO_FLOAT_BBOX& box);
    int io_columns_between(float min_x, float max_x) const;
    void print_duplication(const FENRO_QDUP_RECORD& candidate, float old_x, float old_y,
                           const std::vector<FENRO_QDUP_CLUSTER>& clusters,
                           const std::vector<std::pair<std::size_t, CDB_ATOM_OTERM*>>& drivers) const;
    // Revert mode of run_qdup_with_revert: every candidate is tried under a marker.
    bool run_iterations(unsigned fanout_threshold, bool check_maxfan, bool check_user_dup, bool revert);

    FENRO_TDB_API* m_tdb;
    FENRO_KCLUSTER m_kcluster;
    std::unordered_map<const CDB_ATOM_NODE*, FENRO_QDUP_SYNC_FANIN> m_sync_fanin;
    const DYGR_FLOORPLAN_INFO* m_floorplan = nullptr;
};
