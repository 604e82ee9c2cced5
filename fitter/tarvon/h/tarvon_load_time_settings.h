#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "fitter/tarvon/h/tarvon_router_options.h"
#include "host/core/h/ksym.h"

namespace TARVON {

// Process-wide values that the library builds when it is loaded, before any router exists, and never
// changes afterwards: every thread reads them without locks. A setting changed later takes effect only
// when the library is next loaded.

// The integers first to last, ascending; empty when last < first.
std::vector<std::int64_t> make_int_range(std::int64_t first, std::int64_t last);

// Host switches of the intermediate routing files.
extern const INTERMEDIATE_ROUTING_FILE_SETTINGS s_intermediate_routing_file_settings;

// Virtual node types of the ALM pins, one ascending list per group: LAB input multiplexers, LUT data
// inputs of both ALM halves, the two wire-LUTs, the four flip-flop data inputs.
extern const std::vector<std::int64_t> s_leim_node_types;
extern const std::vector<std::int64_t> s_lut_input_node_types;
extern const std::vector<std::int64_t> s_wirelut_node_types;
extern const std::vector<std::int64_t> s_ff_data_node_types;

// The six cell slots of an ALM in fragment order (there is no "FF3").
inline constexpr std::array<std::string_view, 6> s_alm_fragment_names = {"TOP_LUT", "FF1", "FF2",
                                                                         "BOT_LUT", "FF4", "FF5"};

// Atom-metadata keys of the dedicated data paths: LUT inputs A to H, then the flip-flop's two inputs.
extern const std::array<KSYM, 8> s_dedicated_data_lut_keys;
extern const std::array<KSYM, 2> s_dedicated_data_ff_keys;

// Atom type and implementation modes the fit router's slack allocator compares with.
extern const KSYM s_ff_atom_type_sym;
extern const KSYM s_lab_mode_sym;
extern const KSYM s_kelo_mode_sym;

// The library's error-handling set-up: with the host's exception-handling switch on, clears the
// termination mark and installs the host's terminate handler, answering the handler it replaced; with the
// switch off installs nothing and answers the current handler.
std::terminate_handler tarvon_install_eh_handlers();

// The terminate handler that the set-up at load replaced.
extern const std::terminate_handler s_previous_terminate_handler;

}  // namespace TARVON
