#pragma once

#include <iosfwd>

class HOST_SESSION;

// Driver step: one optimiser call in Post Route on the session's design, with the optimiser's phase, its
// debug lines at the levels the ini sets, and the worst slack of every timing domain before and after. False when the design's timing
// could not be analysed (the reason in `errors`) or the call reported failure.
bool run_post_route_optimiser(HOST_SESSION& session, std::ostream& out, std::ostream& errors);
