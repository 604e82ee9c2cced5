#pragma once
// Chip-level legality of interconnect pipeline registers (kelos): which registers sit at which routing
// gids, whether one more may go to a gid, and the row-clock and clock-spine data the router's kelo
// timing reads. Queries and unplace may come from many threads at once.
//
// Stand-in rules: a gid takes one register; a second register of the same clock and inversion is an
// overuse (conflict 0, which callers may override), one of another clock or inversion a clock conflict
// (conflict 1). Conflicts injected for a gid win over every rule. Bound to a device, the manager also
// knows the device's clock network: only kelo sites take a register (conflict 2 elsewhere), a row-clock
// region (the tiles one spine tap's row clocks reach) carries at most as many distinct clocks as it has
// row clocks (conflict 1 for one more), a row clock's delay index is its region's distance in regions
// from the sector's spine, and the spine tap driving a kelo is that of the site's region. The row clocks of
// clock inputs and the delays given to row clocks live in a row-clock state (see lchip_rowclock_state.h).

#include "host/place/h/lchip_rowclock_state.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <utility>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING_INCREMENTAL_DB;
class DEV_DEVICE;

enum LCHIP_KELO_CONFLICT_TYPE : int
{
    LCHIP_KELO_CONFLICT_OVERUSE = 0,
    LCHIP_KELO_CONFLICT_CLOCK = 1,
    LCHIP_KELO_CONFLICT_LOCATION = 2,
};

struct LCHIP_KELO_CONFLICT
{
    static const char* describe_conflict_type(int conflict_type);
};

// One register placed at a gid.
struct LCHIP_KELO_PLACEMENT
{
    int m_gid = -1;
    const CDB_ATOM_OTERM* m_clock = nullptr;
    bool m_inverted = false;

    friend bool operator==(const LCHIP_KELO_PLACEMENT&, const LCHIP_KELO_PLACEMENT&) = default;
};

class LCHIP_KELO_MANAGER
{
public:
    // Number of row-clock delay steps; delay indexes run from 0 to this minus 1.
    static constexpr int NUM_ROWCLOCK_DELAYS = 5;

    // Without a device only the per-gid rules hold. Row clocks are kept in `rowclocks` (which must outlive the
    // manager), else in a state of the manager's own.
    explicit LCHIP_KELO_MANAGER(const DEV_DEVICE* device = nullptr, LCHIP_ROWCLOCK_STATE* rowclocks = nullptr);

    // (allowed, conflict type); the conflict type is meaningful only when not allowed.
    std::pair<bool, int> can_place(int gid, const CDB_ATOM_OTERM* clock, bool inverted, bool check_clock) const;
    // Records the register whatever can_place says; answers whether it was legal.
    bool place(int gid, const CDB_ATOM_OTERM* clock, bool inverted, bool check_clock);
    // Removes one register of that clock and inversion from the gid (nothing when there is none).
    void unplace(int gid, const CDB_ATOM_OTERM* clock, bool inverted);
    // Removes every register at the gid.
    void unplace(int gid);

    // Delay index of a row clock: the one set, else the device's (0 without a device).
    int get_delay_from_rowclk_gid(std::uint32_t rowclock_gid) const;
    // Spine-tap routing gid that drives `clock` at the kelo gid: the one set, else the device's; -1 when none.
    int get_clock_spine_tap_re_driving_kelo(const CDB_ATOM_OTERM* clock, int kelo_gid) const;

    // ---- incremental clock rerouting of moved kelo registers ----
    // Readies the manager for incremental use; the switches are recorded only.
    void initialize(bool, bool, bool, bool, bool) {}
    // Takes the register's clock connection out of the committed clock routing.
    void incremental_unroute_kelo_clock(const CDB_ATOM_NODE* atom, bool);
    // The routing subtrees whose clock routing changes, and the clock input terminals to reroute, for these
    // registers. The stand-in routes no clocks: no subtree, and the clock inputs of the registers.
    std::pair<std::vector<int>, std::vector<const CDB_ATOM_ITERM*>> incremental_get_clocks_to_be_rerouted(
        const std::vector<const CDB_ATOM_NODE*>& registers) const;
    // Commits the clock routing of these registers (marks in `routing_db` when given).
    void incremental_commit_clock_routing(const std::vector<const CDB_ATOM_NODE*>& registers,
                                          CDB_RE_ROUTING_INCREMENTAL_DB* routing_db);
    // Registers whose clock was unrouted and not yet committed, in unroute order.
    std::vector<const CDB_ATOM_NODE*> get_unrouted_clocks() const;

    // ---- row clocks of clock inputs ----
    // Row clock (routing gid) that carries the clock input, -1 when none.
    int get_routed_rowclock(const CDB_ATOM_ITERM* iterm) const;
    // Delay index of the row clock that carries the clock input; 0 (undelayed) when it is on none.
    int get_routed_rowclock_delay(const CDB_ATOM_ITERM* iterm) const;
    // Every clock input on the row clock (in no particular order).
    std::vector<CDB_ATOM_ITERM*> get_rowclock_iterms(int rowclock_gid) const;
    // The other inputs of the same clock driver on the same row clock, in terminal order.
    std::vector<CDB_ATOM_ITERM*> get_same_rowclock_shared_iterms(const CDB_ATOM_ITERM* iterm) const;
    // Puts the input, and every input sharing its row clock, on `rowclock_gid`; appends the moved inputs
    // (the given one first) to `moved`.
    void move_iterm_to_rowclock(std::vector<CDB_ATOM_ITERM*>& moved, CDB_ATOM_ITERM* iterm, int rowclock_gid);
    // Records the row clock that routing gave the input (-1: none).
    void set_routed_rowclock(CDB_ATOM_ITERM* iterm, int rowclock_gid);
    // Routes the clock inputs of the placed RAM and DSP blocks the way the clock router does: in netlist order,
    // each (clock, inversion) takes its region's next free row clock (gid order) the first time a block there
    // needs it; a region out of row clocks leaves the input on none. An input already on a row clock of its
    // block's region keeps it, so routing again changes nothing. Not journaled.
    void route_block_clocks_to_rowclocks(const CDB_ATOM_NETLIST& netlist);

    // ---- row-clock regions and delayed row clocks ----
    // A row-clock region is the set of row clocks one spine tap drives. A row clock is delayed once it has
    // been assigned a delay index; an unassigned one carries its region's device delay. The region queries
    // read the bound device, else the current one.
    // Region id of a row clock (dense over the device, sector column by sector column); -1 for another gid.
    int get_rowclock_gid_region_id(int rowclock_gid) const;
    // The row clocks of the region of `rowclock_gid`, other than it, that carry no clock input, in gid order.
    std::vector<int> get_unused_rowclocks(int rowclock_gid) const;
    // The first row clock (gid order) of the region of `rowclock_gid` assigned to `delay_index`; -1 when none.
    int find_rowclock_with_delay(int rowclock_gid, int delay_index) const;
    // Assigns the row clock a delay index (journaled); unassigning gives it back its device delay.
    void assign_rowclock_to_delay(int rowclock_gid, int delay_index);
    void unassign_delayed_rowclock(int rowclock_gid);

    // Every later change (placements, row-clock delays and assignments) hands the closure that takes it back
    // to `sink`; an empty sink stops the journal. The closures must run newest first.
    using UNDO_SINK = std::function<void(std::function<void()>)>;
    void set_undo_sink(UNDO_SINK sink);

    // ---- stand-in controls and observation ----
    void inject_conflict(int gid, int conflict_type);
    void set_rowclock_delay(std::uint32_t rowclock_gid, int delay_index);
    void set_clock_spine_tap(const CDB_ATOM_OTERM* clock, int kelo_gid, int spine_tap_gid);
    // Every register placed, by gid, then in placement order.
    std::vector<LCHIP_KELO_PLACEMENT> get_placements() const;

private:
    std::pair<bool, int> can_place_locked(int gid, const CDB_ATOM_OTERM* clock, bool inverted) const;
    // Row-clock region of a routing gid of the device (the region head's tile index), -1 for other gids.
    int clock_region_of(int gid) const { return region_head_of(m_device, gid); }
    static int region_head_of(const DEV_DEVICE* device, int gid);
    // The device whose row clocks the region queries answer for: the bound one, else the current device.
    const DEV_DEVICE* rowclock_device() const;
    // Another clock and inversion fits no more into the gid's row-clock region (lock held).
    bool region_clocks_full_locked(int gid, const CDB_ATOM_OTERM* clock, bool inverted) const;
    // Every row clock of the region of `rowclock_gid`, in gid order; empty for another gid.
    std::vector<int> region_rowclocks(int rowclock_gid) const;
    // Journals the registers at `gid`, the delay of a row clock, the row clock of an input (lock held).
    void journal_placements_locked(int gid);
    void journal_rowclock_delay_locked(std::uint32_t rowclock_gid);
    void journal_routed_rowclock_locked(CDB_ATOM_ITERM* iterm);
    void set_routed_rowclock_locked(CDB_ATOM_ITERM* iterm, int rowclock_gid);

    const DEV_DEVICE* m_device;
    mutable std::shared_mutex m_mutex;
    std::map<int, std::vector<LCHIP_KELO_PLACEMENT>> m_placements;
    std::map<int, int> m_injected_conflicts;
    std::map<std::pair<const CDB_ATOM_OTERM*, int>, int> m_spine_taps;
    std::vector<const CDB_ATOM_NODE*> m_unrouted_clocks;
    std::unique_ptr<LCHIP_ROWCLOCK_STATE> m_own_rowclocks;
    LCHIP_ROWCLOCK_STATE& m_rowclocks;
    UNDO_SINK m_undo_sink;
};
