#pragma once

#include <cstdint>

#include "fitter/tarvon/h/tarvon_alm_virtual_nodes.h"
#include "host/device/h/dev_constants.h"

namespace TARVON {

// What the search reads of a physical node of the host graph, copied from the host once when the graph wrapper
// is built, so that an attribute is one read of one record instead of a chain of host calls over separate
// arrays. The wrapper's queries and the estimators that read several attributes of a node share the record.
struct DYGR_PACKED_NODE {
    std::uint16_t element;
    std::int8_t direction;     // DEV_DIRECTION
    std::int8_t subgraph;      // SUBGRAPH_CLASS
    std::uint8_t node_kind;    // ALM_NODE_KIND: OUTSIDE_ALM, ALM_INPUT or ALM_OUTPUT
    std::int8_t element_kind;  // DEV_ELEMENT_INT_KIND of the element enum
    std::int16_t x;            // driver tile
    std::int16_t y;
    std::int16_t index;
    std::int16_t length;
    // The device forbids routing through the node: every fanout decision asks, and the host answers from a
    // hashed set behind two calls.
    bool forbidden;
    // is_lab_local_element of the node, told once: the search asks for nearly every fanout, and the element's
    // tests are a chain of compares.
    bool lab_local;
    // The delay model's memo of the node (DYGR_GRAPH_WRAPPER::delay_memo): pricing a step into the node reads it
    // with the attributes above, from the same cache line most of the time.
    std::uint64_t delay_memo;

    // LAB lines, LEIMs, LAB clock inputs, the LAB's other local elements and the ALM-input LAB_REs.
    bool is_lab_local() const { return lab_local; }
    static bool is_lab_local_element(int element, ALM_NODE_KIND kind)
    {
        return element == DEV_ELEMENT_LAB_CLKIN || element == DEV_ELEMENT_LAB_LINE || element == DEV_ELEMENT_LEIM ||
               kind == ALM_NODE_KIND::ALM_INPUT || element == DEV_ELEMENT_LAB_LOCAL_911 ||
               element == DEV_ELEMENT_LAB_LOCAL_3287;
    }
};
// Twenty-four bytes: three of every four records lie in one cache line, the others in two.
static_assert(sizeof(DYGR_PACKED_NODE) == 24);

}  // namespace TARVON
