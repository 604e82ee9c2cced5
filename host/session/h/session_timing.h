#pragma once
// The timing netlist of the session's design, with the design's clocks.

class HOST_SESSION;
class TDB_NETLIST;

// Builds the design's timing netlist as TDB_MANAGER's current one (TDB_ERROR on bad timing input, the
// former one kept) and runs a full analysis.
TDB_NETLIST* create_session_timing_netlist(const HOST_SESSION& session);
