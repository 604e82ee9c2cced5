#pragma once

#include <string>
#include <vector>

// What the driver prints about the process set-up.

// The shared objects of the project loaded into this process (kcore, the host and both fitter
// libraries), each with its path or "not loaded".
void print_loaded_libraries();

// Each key with its resolved value and where the value came from.
void print_settings(const std::vector<std::string>& keys);

// The thread count the processor manager allows.
void print_thread_count();
