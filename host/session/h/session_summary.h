#pragma once
// Printable summary of a session's device and design, for the driver.

#include <iosfwd>

class HOST_SESSION;

// Routing elements per element type, atoms per kind, nets, placed atoms and routed nets.
void print_session_summary(const HOST_SESSION& session, std::ostream& out);
