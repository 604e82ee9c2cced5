/*
 * Stands in for the ALM graph with one fixed chain per ALM, worked out from the bits of a node id
 * alone, so no node or edge is stored. The type in the low seven bits selects the kind, the
 * neighbours and the location index, and moving along an edge replaces just those bits, which
 * keeps x, y and ALM unchanged. The single piece of state is the first LAB index of the ALM
 * outputs, which splits input indexes from output ones.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fitter/tarvon/h/tarvon_alm_virtual_nodes.h"

namespace TARVON_GRAPHS_TEST {

// A small graph of pins inside each ALM: its eight LEIMs (types 0-7, kind ALM_INPUT) feed one LUT
// input node (type 10), which feeds one cell output (type 58), which drives the ALM's first LAB output
// (type 52, kind ALM_OUTPUT). Ids are packed as the real ALM graph packs them.
class FAKE_ALM_GRAPH : public TARVON::ALM_VIRTUAL_NODES {
public:
    static constexpr int LUT_INPUT = 10;
    static constexpr int CELL_OUTPUT = 58;
    static constexpr int LAB_OUTPUT = 52;

    explicit FAKE_ALM_GRAPH(int first_output_lab_index) : m_first_output(first_output_lab_index) {}

    // Fields are not masked, so x and y must stay below 1024, alm below 16 and type below 128, or
    // they spill into the neighbouring field. For x 1, y 2, alm 3, type 10 the id is 0x8020118A.
    static TARVON::ALM_VIRTUAL_ID pack(int x, int y, int alm, int type)
    {
        return TARVON::ALM_VIRTUAL_ID{0x80000000u | (std::uint32_t(x) << 21) | (std::uint32_t(y) << 11) |
                                      (std::uint32_t(alm) << 7) | std::uint32_t(type)};
    }
    static int type_of(TARVON::ALM_VIRTUAL_ID id) { return int(id.value & 0x7F); }
    static int alm_of(TARVON::ALM_VIRTUAL_ID id) { return int((id.value >> 7) & 0xF); }
    static TARVON::ALM_VIRTUAL_ID with_type(TARVON::ALM_VIRTUAL_ID id, int type)
    {
        return TARVON::ALM_VIRTUAL_ID{(id.value & ~0x7Fu) | std::uint32_t(type)};
    }

    bool is_virtual(TARVON::ALM_VIRTUAL_ID id) const override { return (id.value & 0x80000000u) != 0; }
    TARVON::ALM_NODE_KIND get_node_kind(TARVON::ALM_VIRTUAL_ID id) const override
    {
        const int type = type_of(id);
        if (type < 8) return TARVON::ALM_NODE_KIND::ALM_INPUT;
        if (type == LUT_INPUT) return TARVON::ALM_NODE_KIND::ALM_INPUT_SIDE;
        if (type == CELL_OUTPUT) return TARVON::ALM_NODE_KIND::ALM_OUTPUT_SIDE;
        if (type == LAB_OUTPUT) return TARVON::ALM_NODE_KIND::ALM_OUTPUT;
        return TARVON::ALM_NODE_KIND::UNDEFINED;
    }
    void get_fanouts(TARVON::ALM_VIRTUAL_ID id, std::vector<TARVON::ALM_VIRTUAL_ID>& result) const override
    {
        // Clearing first lets callers reuse one vector; the LAB output is the end of the chain and
        // leaves it empty.
        result.clear();
        const int type = type_of(id);
        if (type < 8) result.push_back(with_type(id, LUT_INPUT));
        if (type == LUT_INPUT) result.push_back(with_type(id, CELL_OUTPUT));
        if (type == CELL_OUTPUT) result.push_back(with_type(id, LAB_OUTPUT));
    }
    void get_fanins(TARVON::ALM_VIRTUAL_ID id, std::vector<TARVON::ALM_VIRTUAL_ID>& result) const override
    {
        result.clear();
        const int type = type_of(id);
        if (type == LUT_INPUT)
            for (int leim = 0; leim < 8; ++leim) result.push_back(with_type(id, leim));
        if (type == CELL_OUTPUT) result.push_back(with_type(id, LUT_INPUT));
        if (type == LAB_OUTPUT) result.push_back(with_type(id, CELL_OUTPUT));
    }
    std::string get_node_name(TARVON::ALM_VIRTUAL_ID id) const override
    {
        return "[ALM " + std::to_string(type_of(id)) + "]";
    }
    std::pair<int, int> get_xy(TARVON::ALM_VIRTUAL_ID id) const override
    {
        return {int((id.value >> 21) & 0x3FF), int((id.value >> 11) & 0x3FF)};
    }
    int get_location_index(TARVON::ALM_VIRTUAL_ID id) const override
    {
        const int type = type_of(id);
        // The cell output shares the index of the LAB output it drives: with first output 80, ALM
        // 2 gives 88 for both. On the input side LEIM 3 of ALM 2 gives 19, and the LUT input gives
        // 16, the same as LEIM 0.
        if (type == LAB_OUTPUT || type == CELL_OUTPUT) return m_first_output + 4 * alm_of(id);
        return 8 * alm_of(id) + (type < 8 ? type : 0);
    }
    bool is_wirelut_node(TARVON::ALM_VIRTUAL_ID) const override { return false; }
    bool is_lab_re_node(TARVON::ALM_VIRTUAL_ID id) const override
    {
        return type_of(id) < 8 || type_of(id) == LAB_OUTPUT;
    }
    TARVON::ALM_VIRTUAL_ID get_lab_re_node_id(int x, int y, int alm, int lab_index) const override
    {
        // The ALM comes from the argument, not from the index: 19 with alm 2 gives type 3 of ALM
        // 2. Indexes from m_first_output up map to the one LAB output.
        return pack(x, y, alm, lab_index < m_first_output ? lab_index % 8 : LAB_OUTPUT);
    }
    KSYM get_port_name(int) const override { return KSYM(); }
    TARVON::MINMAX_DELAY get_edge_delay(TARVON::ALM_VIRTUAL_ID, TARVON::ALM_VIRTUAL_ID) const override
    {
        return TARVON::MINMAX_DELAY(7);
    }
    TARVON::ALM_VIRTUAL_ID get_twin_lut6_virtual_sink(TARVON::ALM_VIRTUAL_ID sink) const override { return sink; }
    std::optional<TARVON::ALM_TERMINAL> get_virtual_sink(const CDB_ATOM_ITERM*, int x, int y, int lab_index,
                                                         const std::string&) const override
    {
        // The terminal is ignored and the ALM is taken from the LAB index, so index 19 ends at the
        // LUT input of ALM 2.
        return TARVON::ALM_TERMINAL{pack(x, y, lab_index / 8, LUT_INPUT), TARVON::MINMAX_DELAY(40)};
    }
    std::optional<TARVON::ALM_TERMINAL> get_virtual_source(const CDB_ATOM_OTERM*, int, int, int,
                                                           const std::string&) const override
    {
        return std::nullopt;
    }
    // Nothing to prepare, since edges and delays here do not depend on the connection being
    // routed.
    void prepare_connection(TARVON::ALM_VIRTUAL_ID, TARVON::ALM_VIRTUAL_ID, const TARVON::ROUTED_INPUTS*,
                            const TARVON::LEIM_UNROUTED_TEST&) override
    {
    }

private:
    int m_first_output;
};

}  // namespace TARVON_GRAPHS_TEST
