#pragma once
// Record of host calls in the order they were made, for tests that check the order in which a client
// consults the host. Off by default; while on, the stand-ins that take part append the name of each
// call ("FITCC_ENV::get_design"). Single-threaded use only.

#include <string>
#include <vector>

void host_call_log_enable(bool on);
bool host_call_log_enabled();
void host_call_log_record(const char* call);
// The calls recorded since the last clear, oldest first.
const std::vector<std::string>& host_call_log();
void host_call_log_clear();
