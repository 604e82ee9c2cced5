#pragma once
// Switches RACAD (timing analysed with clock skews) on and off for one optimiser call. Requests nest: only
// the first open request applies RACAD and only the last release restores the clock-edge delays saved
// before. While RACAD is on the manager observes the timing netlist, so that the saved delays follow clock
// edges that are deleted or duplicated. Single-threaded: every request, release and callback runs on the
// optimiser's main thread.
//
// Modes: 3 the host's retiming utility computes the skews; 4 and 5 the global (strategy 512) or skew-based
// (strategy 1024) skew plan leaves them on the clock edges of the sequential elements.

#include "fitter/fenro/h/fenro_delay_hint.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/timing/h/tdb_callback_interface.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <map>
#include <memory>
#include <vector>

class FENRO_TDB_API;
class TDB_EDGE;
class TDB_NETLIST;

// Clock edge -> skew in picoseconds, filled by the skew plans of modes 4 and 5 (and by the skew-based RACAD
// phase that the host runs through fenro_racad).
using FENRO_EDGE_SKEW_MAP = KTL_HASH_LITE<TDB_EDGE*, int>;

class FENRO_RACAD_MGR final : public TDB_CALLBACK_INTERFACE
{
public:
    enum RACAD_MODE : int
    {
        INVALID_MODE = 0,
        RTM_UTILITY_MODE = 3,
        GLOBAL_SKEW_MODE = 4,
        SKEW_BASED_MODE = 5,
    };

    // The strategy is not read. Takes the timing netlist from the host's accessories; without a retiming
    // utility (none existed and none could be made) the manager stays disabled: it counts requests but
    // never applies or removes anything.
    explicit FENRO_RACAD_MGR(FENRO_STRATEGY_TYPE strategy);
    // Gives the host its retiming utility back as it found it; stops observing the timing netlist.
    ~FENRO_RACAD_MGR() override;
    FENRO_RACAD_MGR(const FENRO_RACAD_MGR&) = delete;
    FENRO_RACAD_MGR& operator=(const FENRO_RACAD_MGR&) = delete;

    // ---- the process-wide manager of the current call ----
    static FENRO_RACAD_MGR* get() { return s_racad_mgr.get(); }
    // Makes the manager unless one exists.
    static void create(FENRO_STRATEGY_TYPE strategy);
    // Deletes the manager; requests still open (a flow ended by an error) are closed with it.
    static void destroy();

    // ---- requests ----
    // Opens one request. Without a manager nothing happens; with requests open only the count grows (the
    // first request decides the mode); otherwise RACAD is applied in `mode`.
    static void request_racad(bool fenro_mode, int mode);
    // Closes one request; the last one restores the delays. Nothing happens without a manager or an open
    // request.
    static void remove_racad();
    // Open requests (0 while RACAD is off).
    static int racad_requests() { return s_racad_requests; }
    // A manager exists and holds an open request.
    static bool is_racad_active() { return s_racad_mgr != nullptr && s_racad_requests > 0; }
    // The mode while a skew plan of modes 4 and 5 runs, else 0: a skew run then leaves its skews on the
    // clock edges.
    static int applying_racad_mode() { return s_applying_racad_mode; }
    // The RACAD edge-skew table (process-wide; kept between calls until its reader empties it).
    static FENRO_EDGE_SKEW_MAP& edge_skew_map();

    int get_racad_mode() const { return m_racad_mode; }
    bool is_enabled() const { return m_enabled; }
    // Mode 3: edge id -> the current-corner delays of every keeper clock edge before RACAD.
    const std::map<int, FENRO_4_DELAYS>& saved_clock_delays() const { return m_saved_clock_delays; }
    // Modes 4 and 5: edge id -> the skew applied (the same in all four members).
    const std::map<int, FENRO_4_DELAYS>& applied_skews() const { return m_applied_skews; }
    // Modes 4 and 5: clock sink edge -> its per-corner delays before RACAD.
    const KTL_HASH_LITE<TDB_EDGE*, std::vector<FENRO_4_DELAYS>>& org_4delay_map() const { return m_org_4delay_map; }

    // The first clock edge into every load of every clock source (register clocks, global clock-type inputs
    // of DSP, RAM and LUT-RAM blocks), sources in netlist order, loads in fanout order; null for a load
    // whose timing node has no clock edge.
    void collect_clock_sink_edges(std::vector<TDB_EDGE*>& out) const;

    // ---- timing-netlist observer (attached while RACAD is on) ----
    void edge_delete(TDB_NETLIST&, TDB_EDGE& edge) override;
    void edge_was_marked_as_duplicate(TDB_NETLIST&, TDB_EDGE& edge, TDB_EDGE& target) override;

private:
    void apply_racad(bool fenro_mode);
    void apply_rtm_utility(bool fenro_mode);
    void apply_clock_skews();
    void release_last_request();
    void save_clock_delays(std::map<int, FENRO_4_DELAYS>& map);
    void restore_clock_delays(const std::map<int, FENRO_4_DELAYS>& map);
    // The host's changed-flop tracking cleared and the incremental timing editor switched on or off.
    void set_incremental_timing(bool on);
    void observe(bool attach);
    void require_mode() const;

    static std::unique_ptr<FENRO_RACAD_MGR> s_racad_mgr;
    static int s_racad_requests;
    static int s_applying_racad_mode;

    TDB_NETLIST* m_tdb_netlist = nullptr;
    FENRO_TDB_API* m_tdb_api = nullptr;
    std::map<int, FENRO_4_DELAYS> m_saved_clock_delays;
    std::map<int, FENRO_4_DELAYS> m_applied_skews;
    KTL_HASH_LITE<TDB_EDGE*, std::vector<FENRO_4_DELAYS>> m_org_4delay_map;
    int m_racad_mode = INVALID_MODE;
    bool m_enabled = false;
    bool m_rtm_utility_existed = false;
    bool m_debug = false;
    bool m_observing = false;
};
