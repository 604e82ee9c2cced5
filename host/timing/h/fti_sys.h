#pragma once
// The fitter timing interface's flow: one timing analysis of the current timing netlist that answers a slack
// ratio per edge and the edges of the clock network; its options, the slack guard-band parameters it reads and
// the lifetime manager of its netlist.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TDB_NETLIST;
class TDC_RTM_UTILITY;

// A guard band on the RACAD side of the flow, built over the host's routing timing utility.
class FTI_RACAD_GB_OVERRIDE_SYS
{
public:
    static std::unique_ptr<FTI_RACAD_GB_OVERRIDE_SYS> make_instance(bool enabled, TDC_RTM_UTILITY* utility);
    bool enabled() const { return m_enabled; }
    const TDC_RTM_UTILITY* utility() const { return m_utility; }

private:
    FTI_RACAD_GB_OVERRIDE_SYS(bool enabled, TDC_RTM_UTILITY* utility) : m_enabled(enabled), m_utility(utility) {}
    bool m_enabled;
    TDC_RTM_UTILITY* m_utility;
};

// The slack guard bands of the flow. The stand-in keeps every setter call in order so callers can be checked.
class FTI_SLACK_GUARDBAND_PARAMS_SYS
{
public:
    struct CALL
    {
        char setter; // 'A' to 'F'
        std::uint32_t value;
        int index;
        bool first_flag;
        bool second_flag;
        friend bool operator==(const CALL&, const CALL&) = default;
    };

    static std::unique_ptr<FTI_SLACK_GUARDBAND_PARAMS_SYS> make_instance();
    virtual ~FTI_SLACK_GUARDBAND_PARAMS_SYS() = default;

    virtual void set_a(std::uint32_t value, int index, bool flag);
    virtual void set_b(std::uint32_t value, int index, bool first_flag, bool second_flag);
    virtual void set_c(std::uint32_t value, int index, bool flag);
    virtual void set_d(std::uint32_t value, int index, bool flag);
    virtual void set_e(std::uint32_t value);
    virtual void set_racad_override(std::unique_ptr<FTI_RACAD_GB_OVERRIDE_SYS> racad_override);

    const std::vector<CALL>& calls() const { return m_calls; }
    const FTI_RACAD_GB_OVERRIDE_SYS* racad_override() const { return m_racad_override.get(); }

protected:
    FTI_SLACK_GUARDBAND_PARAMS_SYS() = default;

private:
    std::vector<CALL> m_calls;
    std::unique_ptr<FTI_RACAD_GB_OVERRIDE_SYS> m_racad_override;
};

namespace FTI_NETLIST_INTERNAL
{

// Keeps the flow's netlist alive while handles to it are out. The stand-in counts acquisitions and releases.
class FTI_NETLIST_LIFETIME_MANAGER_BASE
{
public:
    static FTI_NETLIST_LIFETIME_MANAGER_BASE& get_inst();
    void acquire(int handle);
    void release(int handle);
    int acquired() const { return m_acquired; }
    int released() const { return m_released; }
    void reset_counts() { m_acquired = m_released = 0; }

private:
    int m_acquired = 0;
    int m_released = 0;
};

} // namespace FTI_NETLIST_INTERNAL

namespace FTI_SYS
{

// The options of one flow run; the comments give each field's byte offset in the host's record.
struct FLOW_OPTIONS
{
    bool hold_variant = false;                                        // 0: the flow type's odd variant (1, 3 or 5)
    std::uint8_t corner_group = 0;                                    // 1: 0, 1 or 2 by flow type pair
    bool tan_104 = false;                                             // 2
    bool tan_99_and_106 = false;                                      // 3
    bool flag = false;                                                // 4
    bool tan_99_and_flag = false;                                     // 5
    bool tan_99_and_101 = false;                                      // 6
    bool reserved_7 = false;                                          // 7
    bool reserved_8 = false;                                          // 8
    bool tan_105 = false;                                             // 9
    std::unique_ptr<FTI_SLACK_GUARDBAND_PARAMS_SYS> guardband_params; // 16
    const std::vector<float>* fom_baseline_domain_slacks = nullptr;   // 24
    const std::vector<float>* fom_baseline_domain_foms = nullptr;     // 32
    std::uint8_t tan_128 = 0;                                         // 40
    std::uint32_t tan_132 = 0;                                        // 44
    std::uint8_t tan_136 = 0;                                         // 48
    bool compute_criticality = false;       // 49: slack ratios and clock-network edges are computed only then
    bool tan_100 = false;                   // 50
    bool tan_98 = false;                    // 51
    bool reserved_52 = false;               // 52
    bool compute_criticality_again = false; // 53
    std::array<std::byte, 80> racad = {};   // 56 to 135: the RACAD part of the parameter record (its 144 to 223)
};

struct FLOW_RESULT
{
    // The netlist space of the result: the timing netlist itself (FTI edge index = timing-edge id).
    TDB_NETLIST* m_tdb_netlist = nullptr;
    // Per edge the smallest ratio of setup slack to setup relationship over its destination's domains; NaN for
    // an edge no constrained path crosses and for a free slot.
    std::vector<float> m_slack_ratio_vec;
    // Per edge whether it ends in the clock network; null unless slack ratios were asked for.
    std::unique_ptr<std::vector<bool>> m_edge_is_in_clk_network;
};

// Runs on the current timing netlist (TDB_MANAGER), brought up to date first; an empty result without one.
FLOW_RESULT run_flow(const FLOW_OPTIONS& options);

} // namespace FTI_SYS
