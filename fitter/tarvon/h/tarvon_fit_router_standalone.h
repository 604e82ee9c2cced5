#pragma once

#include <iosfwd>

namespace FIT_ROUTER {

// The stand-alone fit router: reads the job the host wrote in the working directory (the flat graph and the
// nine input files), checks it, routes it on the flat graph as the host would and writes the result file for the
// host's second pass. Prints one line on what it routed. Bad files are HOST_INPUT_ERROR naming the file.
void run_standalone_fit_router(std::ostream& out);

}  // namespace FIT_ROUTER
