#pragma once
// The files through which the fit router routes a design outside the host process. The host writes the job (the
// fit router's inputs and its architecture, each in its own file, and the flat graph when it routes on one); a
// stand-alone run reads them, routes and writes the result; the host reads the result back and commits it. The
// host may also read per-sink delay budgets and criticalities written by outside timing tools. All are TIE files
// behind their type hash, in the working directory.
//
// Everything read back is outside input: a file that is cut short, of another type, longer than its value, or whose
// ids do not fit the job (nodes the routing graph does not have, terminals the job has no connection for) is
// HOST_INPUT_ERROR naming the file and what was wrong; nothing of it is used.

#include <optional>

#include "fitter/tarvon/h/tarvon_fit_router_budgets.h"
#include "fitter/tarvon/h/tarvon_fit_router_inputs.h"
#include "fitter/tarvon/h/tarvon_fit_router_result.h"
#include "host/fitcore/h/fit_arch.h"

namespace TARVON {
class DEVICE_GRAPH;
}

namespace FIT_ROUTER {

inline constexpr const char* NETLIST_FILE = "fit_router_netlist.out";
inline constexpr const char* ROUTING_FILE = "fit_router_routing.out";
inline constexpr const char* CONNECTIONS_FILE = "fit_router_connections.out";
inline constexpr const char* KELOS_FILE = "fit_router_kelos.out";
inline constexpr const char* EXTRA_ITERMS_FILE = "fit_router_extra_iterms.out";
inline constexpr const char* PORTMAP_FILE = "fit_router_portmap.out";
inline constexpr const char* CONSTANT_SIGNAL_ITERMS_FILE = "fit_router_constant_signal_iterms.out";
inline constexpr const char* ALM_MASKS_FILE = "fit_router_alm_masks.out";
inline constexpr const char* ARCH_FILE = "fit_router_arch.out";
inline constexpr const char* RESULT_FILE = "fit_router_result.out";
inline constexpr const char* DB_AND_CRIT_FILE = "VPR_DB_lp_crit.out";

// Writes the nine input files, netlist first and architecture last, each closed before the next is opened.
void write_fit_router_input_files(const FIT_ROUTER_INPUTS& inputs, const FIT::ARCH& arch);

// A routing job as a stand-alone run reads it back.
struct FIT_ROUTER_JOB {
    FIT_ROUTER_INPUTS inputs;
    FIT::ARCH arch;
};
// Reads the nine input files; each must exist.
FIT_ROUTER_JOB read_fit_router_input_files();
// Every graph node the job names exists in `graph`, every connection has its source and sink in the port map, and
// the existing routing's elements are nodes of the graph.
void check_fit_router_job(const FIT_ROUTER_JOB& job, const TARVON::DEVICE_GRAPH& graph);

void write_fit_router_result_file(const RESULT& result);
// The stand-alone run's result; none when the file does not exist. The result must fit the job the host prepared
// for it: its routing elements are nodes of `graph`, and every terminal it routes or changes the port of is one of
// the job's connections or of its existing routing.
std::optional<RESULT> read_fit_router_result_file(const FIT_ROUTER_INPUTS& job, const TARVON::DEVICE_GRAPH& graph);

// The delay budgets (seconds) and criticalities per logical port; none when the file does not exist. A value that
// is not a finite number is refused.
std::optional<DB_AND_CRIT_TABLE> read_db_and_crit_file();

}  // namespace FIT_ROUTER
