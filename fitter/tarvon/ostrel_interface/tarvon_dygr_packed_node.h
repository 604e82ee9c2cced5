#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fitter/tarvon/h/tarvon_alm_virtual_nodes.h"
#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "host/device/h/dev_constants.h"

namespace TARVON {

// What the search reads of a physical node of the host graph, copied from the host once when the graph wrapper
// is built, so that an attribute is one read of one record instead of a chain of host calls over separate
// arrays. The wrapper's queries and the estimators that read several attributes of a node share the record. The
// attributes are bit fields of one word, so that the record with the delay model's memo is 16 bytes; the wrapper
// checks that every node's attributes fit.
struct DYGR_PACKED_NODE {
    std::uint32_t element : 16;
    std::int32_t x : 15;  // driver tile
    // The device forbids routing through the node: every fanout decision asks, and the host answers from a
    // hashed set behind two calls.
    bool forbidden : 1;
    std::int32_t y : 15;
    std::uint32_t direction : 3;    // DEV_DIRECTION
    std::uint32_t subgraph : 2;     // SUBGRAPH_CLASS
    std::uint32_t node_kind : 3;    // ALM_NODE_KIND: OUTSIDE_ALM, ALM_INPUT or ALM_OUTPUT
    std::int32_t element_kind : 8;  // DEV_ELEMENT_INT_KIND of the element enum
    // is_lab_local_element of the node, told once: the search asks for nearly every fanout, and the element's
    // tests are a chain of compares.
    bool lab_local : 1;
    // The delay model's memo of the node (DYGR_GRAPH_WRAPPER::delay_memo): pricing a step into the node reads it
    // with the attributes above, from the same cache line.
    std::uint64_t delay_memo;

    // LAB lines, LEIMs, LAB clock inputs, the LAB's other local elements and the ALM-input LAB_REs.
    bool is_lab_local() const { return lab_local; }
    static bool is_lab_local_element(int element, ALM_NODE_KIND kind)
    {
        return element == DEV_ELEMENT_LAB_CLKIN || element == DEV_ELEMENT_LAB_LINE || element == DEV_ELEMENT_LEIM ||
               kind == ALM_NODE_KIND::ALM_INPUT || element == DEV_ELEMENT_LAB_LOCAL_911 ||
               element == DEV_ELEMENT_LAB_LOCAL_3287;
    }

    // A core route stays off the node: its subgraph is the clock's or the other one, or the device forbids it. One
    // test of the attribute word, where the fields cost a shift and a mask each; every fanout decision asks.
    bool bars_core_route() const { return (attribute_word(*this) & core_route_barring_bits()) != 0; }

private:
    // The first eight bytes alone: other threads write the delay memo after them while a search reads these.
    static std::uint64_t attribute_word(const DYGR_PACKED_NODE& record)
    {
        std::uint64_t word;
        std::memcpy(&word, &record, sizeof word);
        return word;
    }
    // The bits of the subgraph classes that share the high bit, the clock's and the other one, and the forbidden
    // mark. Not constexpr, as some compilers cannot yet convert bit fields in a constant expression; they all fold it
    // to a constant all the same.
    static std::uint64_t core_route_barring_bits()
    {
        static_assert(SUBGRAPH_CLOCK == 2 && SUBGRAPH_OTHER == 3);
        DYGR_PACKED_NODE barring{};
        barring.subgraph = SUBGRAPH_CLOCK;
        barring.forbidden = true;
        return attribute_word(barring);
    }
};
// Sixteen bytes: four records to a cache line, none split over two.
static_assert(sizeof(DYGR_PACKED_NODE) == 16 && offsetof(DYGR_PACKED_NODE, delay_memo) == 8);

}  // namespace TARVON
