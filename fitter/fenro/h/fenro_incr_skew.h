#pragma once
// Incremental clock-skew optimisation after post-route changes: the registers a post-route change touched
// are collected in one process-wide set, and one skew core, installed for the length of a post-route
// apply pass, re-runs its register loop on exactly those registers. Single-threaded: the state is read and
// written only by the optimiser's main thread.

#include "fitter/fenro/h/fenro_tdb_api.h"

#include <memory>
#include <set>

class CDB_ATOM_NODE;
class FENRO_SKEW_CORE;
struct TDC_INCR_WNS_DOMAIN;

// Registers ordered by atom id.
using FENRO_INCR_SKEW_SET = std::set<const CDB_ATOM_NODE*, FENRO_ATOM_ID_LESS>;

// Where an incremental run was started from.
enum FENRO_INCR_SKEW_ORIGIN : int
{
    FENRO_INCR_SKEW_FROM_SKEW_SOLN = 3,
    FENRO_INCR_SKEW_FROM_POST_ROUTE_COSTING = 4,
};

// The process-wide skew mode: 2 from the installation of an incremental skew core until the end of the
// first incremental run, and during every incremental run; 0 otherwise.
int fenro_skew_mode();
constexpr int FENRO_SKEW_MODE_INCREMENTAL = 2;
// The mode the RACAD manager sets while RACAD is removed: hold is not checked.
constexpr int FENRO_SKEW_MODE_RACAD_REMOVED = 5;

// The skew core's pending-refresh flag (initially true): a repeated Post Route pass sets it so that the
// next skew run starts from fresh clock data.
bool fenro_skew_refresh_pending();
void fenro_set_skew_refresh_pending(bool pending);

// On while PostRun finishes the last skew step of a plan before a step of another kind (the run
// preparation then narrows the settings a register may take).
bool fenro_last_skew_alg();
void fenro_set_last_skew_alg(bool last);

// On from the preparation of a global or skew-based RACAD run (with a refresh pending) until the plan's
// skew work is finished: skews are ideal clock-edge offsets instead of discrete settings.
bool fenro_ideal_clk_skew_flow();
void fenro_set_ideal_clk_skew_flow(bool on);

// The registers touched by post-route changes since the last incremental run.
FENRO_INCR_SKEW_SET& fenro_incr_skew_set();

// Installs the incremental skew core (replacing any earlier one) and sets the skew mode to 2.
void fenro_install_incr_skew_core(std::unique_ptr<FENRO_SKEW_CORE> core);
// The installed core, or null.
FENRO_SKEW_CORE* fenro_incr_skew_core();

// Before a critical-path apply pass: installs a greedy (strategy 32) or global (strategy 512) skew core for
// the domain, built on a plan of its own that lives as long as the core. Nothing without a domain.
void CreateSkewCore(const TDC_INCR_WNS_DOMAIN* domain, bool greedy);

// After an apply pass: skew mode 0, the core deleted, the set emptied.
void ReleaseSkewCore();

// Re-runs the core's register loop on the set. False, with the set kept, when the set is empty, when
// flow_call_post_opt_skew_opt or fenro_disable_incr_skew is on, or when no core is installed. Otherwise
// the core's answer; the set is emptied and the skew mode is 0 again afterwards.
bool RunIncrementalSkewOpt(FENRO_INCR_SKEW_ORIGIN origin);
