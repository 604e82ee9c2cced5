#pragma once

#include <iosfwd>

namespace FIT_ROUTER {

// The stand-alone fit router: reads the job the host wrote in the working directory (the nine input files and,
// unless the job was prepared on the device-model graph, the flat graph), checks it, routes it on the job's graph
// as the host would and writes the result file for the host's second pass. With fit_router_udm_graph on, the
// device-model graph is built again from the current device, which the caller must have loaded. Prints one line on
// what it routed. Bad files are HOST_INPUT_ERROR naming the file.
void run_standalone_fit_router(std::ostream& out);

}  // namespace FIT_ROUTER
