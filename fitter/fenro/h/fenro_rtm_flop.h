#pragma once
// One register that retiming or the skew optimiser may move: its inputs by role, its output, the two margins
// that decide whether and which way it is worth moving, and a word of state flags. Records are made and
// freed by their FENRO_RTM_FLOP_MGR only.

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "fitter/fenro/h/fenro_wns.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
namespace FITTER::FFV
{
class RTM_FV_HINT_MANAGER;
}

// Register pin slots, by the host input port type each stands for.
enum FENRO_RTM_PIN : unsigned
{
    DATA = 0,         // 20
    CLOCK = 1,        // 7
    SYNCH_DATA = 2,   // 32
    SYNCH_CLEAR = 3,  // 30
    SYNCH_LOAD = 4,   // 33
    ENABLE = 5,       // 8
    ASYNCH_CLEAR = 6, // 6
    MAX_INPUT_PINS = 7,
    NO_INPUT_PIN = 9, // any other port type
};

// The slot of a register input terminal's port type; NO_INPUT_PIN for any other.
unsigned flop_pin_of_port_type(const CDB_ATOM_ITERM* iterm);
unsigned flop_pin_of_port_type(int port_type);

// The register's power-up don't-care setting (its parameter 240).
bool fenro_rtm_power_up_dont_care(const CDB_ATOM_NODE* reg);

// A register that must not be moved by retiming (the operation-5 dont-touch query); with `report`, says so
// at level 3 of the retiming channel.
bool is_retime_dont_touch_flop(const CDB_ATOM_NODE* reg, bool report);

class FENRO_RTM_FLOP
{
public:
    enum FLAG : std::uint32_t
    {
        INPUT_FAILING = 1U << 0,  // the critical input's slack sum is negative
        Q_FAILING = 1U << 1,      // the Q output's slack sum is negative
        COST_KNOWN = 1U << 2,     // the margins were computed at least once
        VALID = 1U << 3,          // describes a retimable register
        MODIFIED = 1U << 4,       // the register changed since the record was built
        REFRESH_Q = 1U << 5,      // the Q side needs a refresh
        REFRESH_INPUTS = 1U << 6, // the inputs need a refresh
        EXPIRED = 1U << 7,        // the register is gone or replaced
        SKEW_OPT = 1U << 8,       // a record of the skew optimiser
        Q_KEYED = 1U << 9,        // a skew record ordered by its Q margin
        LOCATION_NEIGHBOUR = 1U << 10,
        CELL_MODE_MASK = 0xFU << 11,
    };

    explicit FENRO_RTM_FLOP(CDB_ATOM_NODE* reg, std::uint32_t flags) : m_atom(reg), m_flags(flags) {}

    static bool IsExpired(const FENRO_RTM_FLOP* flop) { return (flop->m_flags & EXPIRED) != 0; }
    // Present and not expired.
    static bool IsLive(const FENRO_RTM_FLOP* flop) { return flop && !IsExpired(flop); }

    // Rebuilds a new or modified record and decides whether it is valid.
    void Refresh();
    // Stores a connected terminal in its slot of `pins` (constant-tied controls that do nothing are left out).
    void SetPin(CDB_ATOM_ITERM* (&pins)[MAX_INPUT_PINS], CDB_ATOM_ITERM* iterm) const;
    bool IsInClockNetwork() const;
    // Recomputes the asked sides' margins, the critical pin and the two failing flags; `update` goes to the
    // host's margin, hold and slack-sum queries.
    void UpdateCost(const FENRO_WNS_MAP& map, bool refresh_inputs, bool refresh_q, bool update);
    // Whether the two registers can be merged; `demuxable` and `mismatch` tell what differs when they cannot.
    bool IsCompatible(const FENRO_RTM_FLOP& other, bool ignore_data, bool skip_power_up, bool& demuxable,
                      unsigned& mismatch, bool check_location) const;
    bool IsCompatibleWithFF(const CDB_ATOM_NODE* reg, bool ignore_data, bool skip_power_up, bool check_location) const;
    // The highest slot (6 down to 1) driven by `driver`, 0 when none; true when SYNCH_LOAD is connected or
    // a slot was found.
    bool GetDrivenControlPin(const CDB_ATOM_OTERM* driver, unsigned* slot) const;
    // The demux-mask bits of the synchronous controls the register has (SYNCH_DATA, SYNCH_CLEAR, SYNCH_LOAD,
    // ENABLE), and DATA when it also loads synchronously: what a demux of every control rebuilds.
    unsigned SyncControlMask() const;
    // "[input::flag][q::flag]" once the cost is known, else "[NA]".
    std::string GetCostText() const;

    // Merges the demux LUT `rtmux` into the candidate LUT that drives the demuxed pin: a new "MERGE" LUT of
    // both functions, placed with the candidate; null when the two do not fit one LUT.
    static CDB_ATOM_NODE* BuildMergeLut(CDB_ATOM_NODE* candidate, CDB_ATOM_NODE* rtmux, int driver_id, int domain,
                                        const std::shared_ptr<FITTER::FFV::RTM_FV_HINT_MANAGER>& hints);

    // ---- demultiplexing: the synchronous controls rebuilt as an "RTMUX" LUT in front of DATA ----
    // The driver a demux mask selects: ENABLE's source (mask has ENABLE), else SYNCH_CLEAR's (mask has
    // SYNCH_CLEAR or ENABLE), else DATA's (mask has any synchronous pin and the register has SYNCH_LOAD).
    const CDB_ATOM_OTERM* DemuxDriverOfMask(unsigned mask) const;
    CDB_ATOM_NODE* DemuxControlInput(unsigned mask, bool& merged, bool no_location_check, int driver_id, int domain,
                                     const std::shared_ptr<FITTER::FFV::RTM_FV_HINT_MANAGER>& hints);
    // Demuxes with respect to `driver`; null (nothing made) when neither SYNCH_LOAD nor a driven pin calls for it.
    CDB_ATOM_NODE* DemuxControl(const CDB_ATOM_OTERM* driver, bool& merged, bool no_location_check, int driver_id,
                                int domain, const std::shared_ptr<FITTER::FFV::RTM_FV_HINT_MANAGER>& hints);
    // The RTMUX, or the source LUT it was merged into (`merged`).
    CDB_ATOM_NODE* BuildDemuxLut(const CDB_ATOM_OTERM* driver, bool& built, bool& merged, int driver_id, int domain,
                                 const std::shared_ptr<FITTER::FFV::RTM_FV_HINT_MANAGER>& hints,
                                 bool no_location_check);
    // Makes the RTMUX from a copy of the pins and moves the pins it takes over onto it.
    CDB_ATOM_NODE* MakeRtmuxLut(CDB_ATOM_ITERM* (&pins)[MAX_INPUT_PINS], unsigned demux_pin, bool no_location_check);

    // The key of the queue order: the Q margin (Q-keyed skew record), the input margin (other skew
    // records), else the smaller of the two.
    int key() const;
    int imbalance() const;
    bool test(std::uint32_t flag) const { return (m_flags & flag) != 0; }
    void set(std::uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    bool is_valid() const { return test(VALID); }
    bool is_modified() const { return test(MODIFIED); }
    bool is_skew_opt() const { return test(SKEW_OPT); }
    // The register's FENRO_CELL_MODE as the skew optimiser recorded it (flag bits 11 to 14).
    int cell_mode() const { return static_cast<int>((m_flags & CELL_MODE_MASK) >> 11); }
    void set_cell_mode(int mode)
    {
        m_flags = (m_flags & ~CELL_MODE_MASK) | ((static_cast<std::uint32_t>(mode) << 11) & CELL_MODE_MASK);
    }
    std::uint32_t flags() const { return m_flags; }

    CDB_ATOM_NODE* m_atom;
    CDB_ATOM_ITERM* m_pins[MAX_INPUT_PINS] = {};
    CDB_ATOM_OTERM* m_q = nullptr;
    int m_q_margin = INT_MAX;
    int m_input_margin = INT_MAX;
    int m_hold_slack = 0x3fffffff;
    int m_lab = -1;
    std::uint16_t m_crit_pin = MAX_INPUT_PINS;

private:
    std::uint32_t m_flags;
};

// The queue order: smaller key; at equal keys exactly one failing side first; larger imbalance; smaller atom
// id. Both records must be valid.
struct FENRO_RTM_FLOP_PTR_LT
{
    bool operator()(const FENRO_RTM_FLOP* a, const FENRO_RTM_FLOP* b) const;
};
