/*
 * Loads average delays per wire type once, then prices search steps from them by lookup. Each step
 * is split into what remains of the parent's wire and what it takes to drive the node's wire, so
 * the two shares of one wire fall into consecutive steps. Steps touching a virtual node bypass the
 * table and take the graph's edge delay.
 */
#include "fitter/tarvon/common/tarvon_internal_dem_average_delay_manager.h"

#include "fitter/tarvon/common/tarvon_dem_file_reader.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"

namespace TARVON {

namespace {
constexpr const char* LOAD_FAILED = "INTERNAL_DEM_AVERAGE_DELAY_MANAGER::load_dem_wiretype_delays_jw failed!";
}

void read_or_fail(DEM_FILE_READER& reader, std::int32_t* values, int count, const char* what)
{
    // The text stays set in the reader after the return, so a caller with a failure text of its
    // own must set it again.
    reader.set_short_read_text(LOAD_FAILED);
    // Checked before anything is stored; a negative count becomes a huge unsigned one and is
    // rejected too.
    reader.require(static_cast<std::uint64_t>(count), sizeof(std::int32_t), what);
    for (int i = 0; i < count; ++i) values[i] = reader.read_i32(what);
}

INTERNAL_DEM_AVERAGE_DELAY_MANAGER::INTERNAL_DEM_AVERAGE_DELAY_MANAGER(DEVICE_GRAPH* graph) : m_rr_graph(graph)
{
    load_dem_wiretype_delays_jw(DEM_DATA_FILE_NAME);
}

void INTERNAL_DEM_AVERAGE_DELAY_MANAGER::load_dem_wiretype_delays_jw(const std::string& file_name)
{
    DEM_FILE_READER reader(file_name, LOAD_FAILED);
    const DEM_FILE_HEADER header = read_dem_file_header(reader, *m_rr_graph, "INTERNAL_DEM_AVERAGE_DELAY_MANAGER");
    delta_average_driver_delay = header.delta_average_driver_delay;
    average_labline_delay = header.average_labline_delay;
    for (std::int32_t i = 0; i < header.num_wiretypes; ++i) {
        const DEM_WIRE_TYPE_RECORD record = read_dem_wire_type_record(reader, i);
        // When two records share direction and length, the later one wins.
        m_wire_types[record.key()] = record.wire_type;
    }
}

const DEM_WIRE_TYPE* INTERNAL_DEM_AVERAGE_DELAY_MANAGER::find_wire_type(std::int32_t direction,
                                                                        std::int32_t length) const
{
    const auto it = m_wire_types.find({direction, length});
    return it == m_wire_types.end() ? nullptr : &it->second;
}

const DEM_WIRE_TYPE* INTERNAL_DEM_AVERAGE_DELAY_MANAGER::find_wire_type_of(NODE_ID node) const
{
    return find_wire_type(static_cast<std::int32_t>(m_rr_graph->get_direction(node)), m_rr_graph->get_length(node));
}

MINMAX_DELAY INTERNAL_DEM_AVERAGE_DELAY_MANAGER::get_node_delay(NODE_ID node) const
{
    if (node == INVALID_NODE_ID) return delta_average_driver_delay;
    if (m_rr_graph->is_lab_line(node)) return average_labline_delay;
    const DEM_WIRE_TYPE* wire_type = find_wire_type_of(node);
    // A wire type absent from the file is priced with the average driver delay.
    return wire_type != nullptr ? wire_type->driver_delay : delta_average_driver_delay;
}

MINMAX_DELAY INTERNAL_DEM_AVERAGE_DELAY_MANAGER::get_parent_delay(NODE_ID parent) const
{
    if (parent == INVALID_NODE_ID || m_rr_graph->is_lab_line(parent)) return MINMAX_DELAY::zero();
    const DEM_WIRE_TYPE* wire_type = find_wire_type_of(parent);
    if (wire_type == nullptr) return MINMAX_DELAY::zero();
    // The driver part was already charged on the step into the parent: with driver 40 ps and full
    // length 100 ps, entering costs 40 and leaving 60, together the whole wire.
    return wire_type->full_length_delay - wire_type->driver_delay;
}

DELAY_COMPONENTS INTERNAL_DEM_AVERAGE_DELAY_MANAGER::get_step_components(const HEAP_ELEM* parent_elem, NODE_ID node,
                                                                         const ROUTER_STATE& /*state*/) const
{
    const NODE_ID parent = parent_elem != nullptr ? parent_elem->node_id : INVALID_NODE_ID;
    // Tested before the id check below, which therefore sees only steps between non-virtual nodes.
    // Without a parent there is no edge to price, so the delay is zero.
    if (m_rr_graph->is_virtual(node) || (parent_elem != nullptr && m_rr_graph->is_virtual(parent))) {
        const MINMAX_DELAY edge =
            parent == INVALID_NODE_ID ? MINMAX_DELAY::zero() : m_rr_graph->get_virtual_edge_delay(parent, node);
        return {edge, MINMAX_DELAY::zero()};
    }
    if (!(parent >= NODE_ID{0} || parent == INVALID_NODE_ID))
        TARVON_INTERNAL_ERROR("parent_id >= 0 || parent_id == KGL::INVALID_ID");
    return {get_parent_delay(parent), get_node_delay(node)};
}

}  // namespace TARVON
