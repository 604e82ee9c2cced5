#pragma once
// Whether a post-route editor (incremental retiming, between its preparation and its end) is changing the
// routed netlist. The register retimer's register test reads it: while it is set, a register with a connected
// asynchronous clear is not retimed unless the skew optimiser owns it. Algorithm thread only.

bool fenro_post_route_edit();
void fenro_set_post_route_edit(bool on);
