#pragma once
// Records for the formal verification of retimed netlists: which LUTs the retimer moved registers across
// (and how often, in which direction), which atoms it created and which registers it bypassed. Every
// record is undoable: it leaves a withdrawal that `rollback` runs, until `accept` keeps the records. At the
// end of a run `write_hints` turns the records into the host's pending retiming hints. Active only when
// "finalize_rtm_verification" is on and the host's hint manager is enabled. Used from one thread.
//
// Instance names are kept by value: a record outlives an atom that a later move deletes. Records of one key
// keep the order they were made in.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

namespace FITTER::FFV
{
class FITTER_SUBSTAGE_VERIFIER;
class RTM_FV_HINT_MANAGER;
} // namespace FITTER::FFV

class IRTM_HINT_MANAGER
{
public:
    IRTM_HINT_MANAGER();
    ~IRTM_HINT_MANAGER();
    IRTM_HINT_MANAGER(const IRTM_HINT_MANAGER&) = delete;
    IRTM_HINT_MANAGER& operator=(const IRTM_HINT_MANAGER&) = delete;

    bool is_enabled() const;

    // ---- records (nothing when not enabled) ----
    void record_atom_creation(const CDB_ATOM_NODE* atom);
    // Pairs a bypassed kelo register with its kelo neighbour: the register feeding it (backward) or each
    // kelo register it feeds (forward).
    void record_flop_bypass(const CDB_ATOM_NODE* reg, bool forward);
    // One register move across the LUTs: forward counts +1 per LUT output, backward -1 and remembers the
    // output's loads of before the move as golden points of the new count.
    void record_retiming_move(std::span<CDB_ATOM_NODE* const> luts, bool forward);
    void save_golden_points(const CDB_ATOM_OTERM* output, int step);

    // Withdraws the records not yet accepted, newest first.
    void rollback();
    // Keeps the records made since the last acceptance or rollback.
    void accept();
    std::size_t num_pending() const { return m_pending.size(); }

    // Hands the host one hint per recorded LUT output, in the order the outputs were first recorded.
    void write_hints();

    // The registers the output reaches, looking through bypassed registers and LUTs the retimer created.
    void collect_fanout_ff_names(const CDB_ATOM_OTERM* output, std::vector<std::string>& names) const;

private:
    struct HINT
    {
        int move_count = 0;
        int sequence = 0;
    };
    struct GOLDEN_POINT
    {
        std::string name;
        int atom_id = -1;
    };
    using GOLDEN_KEY = std::pair<const CDB_ATOM_OTERM*, int>;
    struct GOLDEN_KEY_HASH
    {
        std::size_t operator()(const GOLDEN_KEY& key) const;
    };

    void record_bypass_pair(const CDB_ATOM_NODE* bypassed, const CDB_ATOM_NODE* neighbour);
    // The names a golden point stands for: bypassed registers are replaced by what they were paired with.
    void append_golden_names(const std::string& name, std::unordered_set<std::string>& visited,
                             std::vector<std::string>& names) const;

    std::unordered_map<const CDB_ATOM_OTERM*, HINT> m_hint_map;
    // Per (LUT output, move count), in the order the loads were recorded.
    std::unordered_map<GOLDEN_KEY, std::vector<GOLDEN_POINT>, GOLDEN_KEY_HASH> m_golden_points;
    std::vector<std::function<void()>> m_pending;
    std::unordered_set<std::string> m_created_names;
    std::shared_ptr<FITTER::FFV::RTM_FV_HINT_MANAGER> m_host;
    int m_next_sequence = 0;
    std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> m_verifier;
    // A kelo register next to bypassed ones -> the bypassed ones, in the order they were paired.
    std::unordered_map<std::string, std::vector<std::string>> m_bypass_map;
};
