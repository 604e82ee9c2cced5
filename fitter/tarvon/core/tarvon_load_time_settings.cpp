/*
 * Sets up the library's process-wide state while it loads: memory tracking, host settings, node
 * type lists, symbol keys and the terminate handler. The memory tracker goes first through its
 * priority, and the other objects follow in the order they are defined here. Load-time
 * initialisers in other source files cannot count on these values being set yet.
 */
#include "fitter/tarvon/h/tarvon_load_time_settings.h"

#include "host/core/h/main_eh.h"
#include "host/core/h/mem.h"

namespace TARVON {

namespace {

// Registered with the host's memory tracker before every other process-wide object of the library and
// released after all of them.
__attribute__((init_priority(101))) MEM_INITIALIZER s_mem_initializer("TARVON");

}  // namespace

// Both ends are included, so 46 and 47 give two entries; first above last gives none. The loop
// steps one past last, which must therefore be below the largest 64-bit value.
std::vector<std::int64_t> make_int_range(std::int64_t first, std::int64_t last)
{
    std::vector<std::int64_t> range;
    for (std::int64_t value = first; value <= last; ++value) range.push_back(value);
    return range;
}

const INTERMEDIATE_ROUTING_FILE_SETTINGS s_intermediate_routing_file_settings =
    INTERMEDIATE_ROUTING_FILE_SETTINGS::read_from_host();

// The four ranges adjoin without overlap and together cover 0 to 51, so moving one bound means
// moving its neighbour's.
const std::vector<std::int64_t> s_leim_node_types = make_int_range(0, 7);
const std::vector<std::int64_t> s_lut_input_node_types = make_int_range(8, 45);
const std::vector<std::int64_t> s_wirelut_node_types = make_int_range(46, 47);
const std::vector<std::int64_t> s_ff_data_node_types = make_int_range(48, 51);

// Position follows the letter: A is entry 0 and H entry 7.
const std::array<KSYM, 8> s_dedicated_data_lut_keys = {
    KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_DATA_A"),
    KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_DATA_B"),
    KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_DATA_C"),
    KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_DATA_D"),
    KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_DATA_E"),
    KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_DATA_F"),
    KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_DATA_G"),
    KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_DATA_H"),
};
const std::array<KSYM, 2> s_dedicated_data_ff_keys = {
    KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_DATA_IN"),
    KSYM::use(KSYM_NAMESPACE::ATOM_METADATA_KEY, "DEDICATED_SDATA"),
};

const KSYM s_ff_atom_type_sym = KSYM::use(KSYM_NAMESPACE::ATOM_TYPE, "FF");
const KSYM s_lab_mode_sym = KSYM::use(KSYM_NAMESPACE::ATOM_MODE, "LAB");
const KSYM s_kelo_mode_sym = KSYM::use(KSYM_NAMESPACE::ATOM_MODE, "KELO");

std::terminate_handler tarvon_install_eh_handlers()
{
    // With the host's handling disabled, the handler in force is returned and nothing is changed.
    if (!main_eh_enabled()) return std::get_terminate();
    main_terminate_called(false);
    return main_install_terminate_handler();
}

// The terminate handler is process-wide here, so the set-up runs once, when the library loads.
const std::terminate_handler s_previous_terminate_handler = tarvon_install_eh_handlers();

}  // namespace TARVON
