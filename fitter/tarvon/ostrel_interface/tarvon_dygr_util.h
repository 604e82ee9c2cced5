#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "host/device/h/dev_constants.h"
#include "host/dygr/h/dygr_route.h"

class DEV_BASIC_INFO;
class DYGR_BLACKLISTING;
class DYGR_DIE_INFO;
class DYGR_FLOORPLAN_INFO;
class DYGR_PLACE_INFO;

namespace TARVON {

// The host device objects a routing graph needs, the LAB geometry of the base family and the
// classification of route elements by element enum. Built once per graph from the current device;
// read-only afterwards, so every query is safe from many threads.
class DYGR_UTIL {
public:
    // Reads the current device. Missing host objects and unsupported base families are internal errors.
    DYGR_UTIL();

    const DYGR_ROUTE_GRAPH* get_route_graph() const { return m_dygr_route_graph; }
    const DEV_BASIC_INFO* get_basic_info() const { return m_basic_info; }
    const DYGR_ROUTE_INFO* get_route_info() const { return m_dygr_route_info; }
    const DYGR_PLACE_INFO* get_place_info() const { return m_dygr_place_info; }
    const DYGR_DIE_INFO* get_die_info() const { return m_die_info; }
    const DYGR_FLOORPLAN_INFO* get_floorplan_info() const { return m_dygr_floorplan_info; }

    int get_device_enum() const { return m_device_enum; }
    int get_family_enum() const { return m_family_enum; }
    int get_base_family_enum() const { return m_base_family_enum; }

    // LAB index of the first ALM-output LAB_RE; the indexes below it are LAB inputs.
    int get_num_alm_input_lab_res() const { return m_num_alm_input_lab_res; }
    int get_last_lab_re_index() const { return m_last_lab_re_index; }
    int get_num_alms_per_lab() const { return m_num_alms_per_lab; }
    int get_num_fragments() const { return m_num_fragments; }
    bool prunes_forbidden_nodes() const { return m_prune_forbidden_nodes; }

    // ALM within the LAB that a LAB index belongs to, or -1 for LAB-wide inputs and outputs.
    int get_alm_id(int lab_index) const;
    // The ALM of every LAB index (-1 for LAB-wide ones) and the LAB index at which the ALM outputs begin, in a
    // base family's LAB layout, without a device: empty and -1 for a family the router does not know.
    static std::vector<std::int8_t> get_lab_index_alms(int base_family);
    static int get_first_alm_output_lab_re(int base_family);

    // Host record of a physical node; a node the host graph does not hold is an internal error.
    const DYGR_ROUTE_ELEMENT& get_route_element(NODE_ID node) const;
    int get_element_enum(NODE_ID node) const;
    // "[gid NAME_Xx_Yy_Nn_Ii]", or "[ILLEGAL_GID]" for -1 and ids whose low 31 bits are all ones.
    std::string get_node_name(NODE_ID node) const;

    SUBGRAPH_CLASS get_subgraph(int element) const;
    // The classification a base family gives an element, whatever the current device.
    static SUBGRAPH_CLASS get_subgraph_of_family(int base_family, int element);
    bool is_wire(int element) const;
    bool is_long_wire(const DYGR_ROUTE_NODE& route_node) const;
    bool is_long_wire(int element) const;
    static bool is_h_buffer(int element);
    // The device blacklisting forbids the node (always false while forbidden-node pruning is off).
    bool is_forbidden(NODE_ID node) const;

    // Tile a wire is driven from, given the low end (x, y) of its span; (x, y) itself for an
    // element without direction, which must then be at most one tile long.
    static std::pair<int, int> get_driver_tile(int x, int y, int length, DEV_DIRECTION direction, int nx, int ny);

private:
    const DYGR_ROUTE_GRAPH* m_dygr_route_graph = nullptr;
    const DEV_BASIC_INFO* m_basic_info = nullptr;
    const DYGR_ROUTE_INFO* m_dygr_route_info = nullptr;
    const DYGR_PLACE_INFO* m_dygr_place_info = nullptr;
    const DYGR_DIE_INFO* m_die_info = nullptr;
    const DYGR_BLACKLISTING* m_forbidden_nodes = nullptr;
    const DYGR_FLOORPLAN_INFO* m_dygr_floorplan_info = nullptr;
    int m_device_enum = 0;
    int m_family_enum = 0;
    int m_base_family_enum = 0;
    int m_num_alm_input_lab_res = 0;
    int m_last_lab_re_index = 0;
    int m_num_alms_per_lab = 0;
    int m_num_fragments = 6;
    bool m_prune_forbidden_nodes = false;
};

}  // namespace TARVON
