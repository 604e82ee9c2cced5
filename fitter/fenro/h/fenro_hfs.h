#pragma once
// High-fanout splitting: the loads of a register whose fanout exceeds a limit are peeled off one compact
// cluster at a time, nearest loads first, each cluster given to a new copy of the register; a copy stays only
// when the apply engine accepts a place for it (move-and-duplicate generator in move mode).

#include <map>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;

// One representative load of a driver: further loads in its LAB travel with it.
struct FENRO_HFS_LOAD
{
    CDB_ATOM_ITERM* iterm = nullptr;
    float distance = 0.0f; // Manhattan distance from the seed load, set when the loads are sorted
    float x = 0.0f;
    float y = 0.0f;
    int weight = 1;    // 1, or the leaf terminals below a hierarchy load
    int atom_id = 0;   // the load's atom
    int lab = -1;      // the load's LAB; -1 without one
    bool free = false; // neither LUT cell, register, memory nor DSP: joins a cluster without limit checks
};

// The cluster being grown.
struct FENRO_HFS_GROWING
{
    std::vector<FENRO_HFS_LOAD> loads;
    float x_min = 0.0f;
    float y_min = 0.0f;
    float x_max = 0.0f;
    float y_max = 0.0f;
    float half_perimeter = 0.0f;
    int weight = 0;
};

// The working state of one split of one driver.
class FENRO_HFS_CLUSTER
{
public:
    explicit FENRO_HFS_CLUSTER(int verbose) : m_verbose(verbose) {}

    // Cuts the next cluster off the driver's loads: true with its terminals in `loads`; false when the driver's
    // LAB records do not exceed the LAB fanout limit.
    bool build_cluster(CDB_ATOM_OTERM* oterm, int fanout_limit, int box_limit, std::vector<CDB_ATOM_ITERM*>& loads);
    // One record per LAB of the loads (and per load without LAB); the LAB fanout limit shrinks by the loads merged.
    void init_loads(CDB_ATOM_OTERM* oterm, int fanout_limit, int box_limit);
    // Offers a record to the cluster: false when it is refused (the trackers keep what they met).
    bool try_add(FENRO_HFS_GROWING& cluster, const FENRO_HFS_LOAD& load, int& atom_tracker, int& lab_tracker) const;
    // Appends the further loads recorded for the LABs of the chosen loads.
    void add_lab_mates(std::vector<CDB_ATOM_ITERM*>& loads) const;
    void print_cluster(const FENRO_HFS_GROWING& cluster) const;

    // The ordering of the records: non-free first, then farther first, then larger LAB or atom id first.
    static bool sorts_before(const FENRO_HFS_LOAD& a, const FENRO_HFS_LOAD& b);

    const std::vector<FENRO_HFS_LOAD>& records() const { return m_records; }
    int lab_fanout_limit() const { return m_lab_fanout_limit; }
    void set_limits(int lab_fanout_limit, int box_limit)
    {
        m_lab_fanout_limit = lab_fanout_limit;
        m_box_limit = box_limit;
    }

private:
    std::vector<FENRO_HFS_LOAD> m_records;
    std::map<int, std::vector<CDB_ATOM_ITERM*>> m_lab_loads; // further loads by LAB of a representative
    int m_lab_fanout_limit = 512;
    int m_box_limit = 0;
    int m_verbose;
};

// The mean location of the leaf terminals below a hierarchy load and their count; false (0, 0, 0) without
// leaves.
bool get_hier_location(const CDB_ATOM_ITERM* port, float& x, float& y, int& leaves);
// Half-perimeter of the box of the output's load locations (hierarchy loads by their mean leaf location; loads
// without a location skipped); 0 without any.
float get_fanout_half_perimeter(const CDB_ATOM_OTERM* oterm);

struct FENRO_HFS_CANDIDATE
{
    CDB_ATOM_OTERM* oterm;
    int fanout_limit; // 0 when no limit applies (the box test chose the output)
};

// The candidates in an order where a candidate whose loads feed another candidate (through a register or a
// LUT whose single local output is that candidate's output) comes after it: from each candidate nothing
// feeds, in input order, a depth-first walk emits everything it reaches after what that reaches in turn.
// Candidates reached only around a cycle are left out. `result` is cleared first.
void order_by_fanout(const std::vector<FENRO_HFS_CANDIDATE>& records, std::vector<FENRO_HFS_CANDIDATE>& result);

class FENRO_HFS
{
public:
    // Reads the settings.
    FENRO_HFS();

    // One early (Post APL-BLE flow) or late (Post Quench flow) run.
    void run(bool early);
    // Registers whose fanout or load box exceeds its limit; true when any was found.
    bool find_candidates(std::vector<FENRO_HFS_CANDIDATE>& candidates, bool early) const;
    // The driver filter: a placed, unchained LUT or register output whose loads all have locations and that
    // the user lets the optimiser duplicate.
    bool is_candidate_output(const CDB_ATOM_OTERM* oterm) const;
    // Splits one candidate; the number of clusters reported (1 + kept copies).
    int split(const FENRO_HFS_CANDIDATE& candidate);

private:
    bool m_timing_filter;
    bool m_ignore_dont_touch;
    int m_fanout_box_limit;
    int m_box_limit;
    int m_fanout_limit;
    int m_verbose;
    bool m_any;
    int m_mode;
};
