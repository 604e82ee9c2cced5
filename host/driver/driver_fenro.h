#pragma once

#include <iosfwd>

#include "host/driver/driver_flow.h"

class HOST_SESSION;

// Driver step: one optimiser call for the phase on the session's design (timed with estimated delays while the
// design has no routing), with the optimiser's debug lines at the levels the ini sets, then per timing domain a
// short table of WNS, TNS and failing endpoints before and after the call, and one line per algorithm that tried
// solutions. False when the design's timing could not be analysed (the reason in `errors`) or the call reported
// failure.
bool run_optimiser_phase(HOST_SESSION& session, const DRIVER_PHASE_INFO& phase, std::ostream& out,
                         std::ostream& errors);
