#pragma once
// Debug text of a fit routing, as the commit's debug dumps write it: the routing's exchange form
// (host/fitcore/h/fit_tie.h) printed by KTL::tie_print, so that a dump shows exactly what a routing file holds:
// "(" forest, integer-to-node map, integer set ")", the forest as "(" its slots (freed ones included), first root,
// last root, free head, free count ")", each slot as "(" value and its five links ")".

#include <iosfwd>

#include "host/fitcore/h/fit_routing.h"
#include "host/fitcore/h/fit_tie.h"
#include "kcore/h/ktl_tie_print.h"

namespace FIT_ROUTER {

// Prints the routing as a top-level value; writes no final newline.
void print_fit_routing_text(std::ostream& out, const FIT::ROUTING& routing, KTL::TIE_PRINT_OPTIONS options);
// The routing and one newline into the named file, replaced whole; when it cannot be written, a warning names the
// file and the reason.
void dump_fit_routing_text(const char* file_name, const FIT::ROUTING& routing, KTL::TIE_PRINT_OPTIONS options);

}  // namespace FIT_ROUTER
