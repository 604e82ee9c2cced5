#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/driver/driver_flow.h"

// Command line of the host driver.
struct DRIVER_OPTIONS
{
    std::string ini_path;               // --ini PATH; empty: the configuration service's default file
    std::vector<std::string> show_keys; // --show KEY (repeated); empty: every key of the ini file
    std::string device_path;            // --device PATH: device file to load
    std::string design_path;            // --design PATH: design file placed on that device (needs --device)
    std::string output_dir;             // --output-dir DIR: where the router writes its files (default: here)
    bool trace = false;                 // --trace: the router's attempt trace database
    bool congestion_drawings = false;   // --congestion-drawings: congestion report and drawings
    bool fit_route = false;             // --fit-route: drop the design's routing when it is loaded
    bool fit_router_standalone = false; // --fit-router-standalone: route the fit-router job files found here
    // --flow LIST: the phases to run, in order; unset: the ini's driver_flow, else the default flow
    std::optional<std::vector<DRIVER_PHASE>> flow;
    std::string write_design_path; // --write-design PATH: the design file written after the flow
    bool help = false;             // --help
};

// Parses the arguments after the program name. On a bad command line answers nothing and sets `error`.
std::optional<DRIVER_OPTIONS> parse_driver_options(const std::vector<std::string>& arguments, std::string& error);

// The flow of the run: --flow, else the ini's driver_flow (a bad value sets `error`, naming the key and where
// its value comes from), else none (the default flow).
std::optional<std::vector<DRIVER_PHASE>> resolve_driver_flow(const DRIVER_OPTIONS& options, std::string& error);

std::string driver_usage();
