#pragma once
// The host's hints for the formal verification of retimed netlists: the retimer reports the registers it
// moved across which cells while it works; a move's reports stay pending until the move is validated
// (kept) or cleared (undone). The stand-in keeps the pending and validated reports as text lines, each
// "<call> <arguments>", so that tests can read what a client reported and in which order.
//
// One instance per process (get_instance). Enabled by the ini switch rtm_fv_hints (default off) when the
// instance is first made, or by set_enabled; a client records hints only while it is enabled. Single-threaded.

#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

namespace FITTER::FFV
{

class RTM_FV_HINT_MANAGER
{
public:
    static std::shared_ptr<RTM_FV_HINT_MANAGER> get_instance();

    bool is_enabled() const { return m_enabled; }
    void set_enabled(bool enabled) { m_enabled = enabled; }

    // ---- a move's pending reports ----
    void clear_pending_info();
    void make_pending_hint_inversion(const std::string& instance_name);
    void make_pending_fwd_move(const std::string& register_name, bool flag);
    // A register the retimer created (recorded at once, not pending).
    void add_rtm_created_reg_name(const std::string& register_name);
    void make_pending_bwd_move(const std::string& register_name, const std::string& golden_name);
    void add_pending_merge_driver(const CDB_ATOM_NODE* lut);
    void update_demux_ff_driver(const CDB_ATOM_OTERM* output, const CDB_ATOM_OTERM* driver);
    void update_demux_ff_orig_name(const CDB_ATOM_NODE* reg, const std::string& name);
    void update_merged_demux_ff_driver(int hint_id, const CDB_ATOM_NODE* fanin_lut, const CDB_ATOM_NODE* merged);
    void inv_demux_ff_driver(const CDB_ATOM_OTERM* output, const CDB_ATOM_OTERM* driver);

    // ---- validation of a kept move: pending reports move to the validated list ----
    void validate_pending_rtm_luts();
    void validate_hint_with_key(const CDB_ATOM_OTERM* key);
    void validate_pending_hint_inversions();
    void commit_demux_ffs();

    const std::vector<std::string>& pending() const { return m_pending; }
    const std::vector<std::string>& validated() const { return m_validated; }
    // Forgets every report (tests).
    void reset();

private:
    RTM_FV_HINT_MANAGER();
    void add_pending(std::string line);

    bool m_enabled = false;
    std::vector<std::string> m_pending;
    std::vector<std::string> m_validated;
};

} // namespace FITTER::FFV
