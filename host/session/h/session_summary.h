#pragma once
// Printable summary of a session's device and design, for the driver.

#include <iosfwd>
#include <string>

class HOST_SESSION;

// Routing elements per element type, atoms per kind, nets, placed atoms and routed nets.
void print_session_summary(const HOST_SESSION& session, std::ostream& out);

// Driver step: loads the device and design files into a fresh session and prints the summary. Answers
// false, after printing the reason to `errors`, when a file cannot be read.
bool load_and_print_design_summary(const std::string& device_path, const std::string& design_path,
                                   std::ostream& out, std::ostream& errors);
