#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "fitter/tarvon/h/tarvon_delay.h"
#include "fitter/tarvon/h/tarvon_delay_manager.h"
#include "fitter/tarvon/h/tarvon_ids.h"
#include "fitter/tarvon/h/tarvon_parent_tree_fanout.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

class DSPF_DELAY;
class DSPF_DELAY_CORNER;
class DYGR_ROUTE_INFO;
class PTI_ROUTING_ANNOTATOR;
class TDB_TIMING_MODEL;
struct PTI_FANOUT_INFO;
struct TDB_RE_HOP;

namespace TARVON {

class ROUTER_SERVICES;
class XTALK_DELAY_MANAGER;

// What one redtax step hands on: the step's redtax after the credit is used, the credit for the child and the
// vertical direction (0 none, 3 up, 4 down) the credit was earned in.
struct REDTAX_INFO {
    MINMAX_DELAY delay = MINMAX_DELAY::zero();
    COMPACT_MINMAX_DELAY credit;
    std::int32_t redtax_dir = 0;

    friend bool operator==(const REDTAX_INFO&, const REDTAX_INFO&) = default;
};

// {min A, min B, max A, max B} of a timing hop: picoseconds rounded half away from zero to 32 bits; a hop
// field without value reads as -2147483647.
MINMAX_DELAY hop_to_minmax_delay(const TDB_RE_HOP& hop);
// {min rise, min fall, max rise, max fall}, truncated toward zero.
MINMAX_DELAY dspf_delay_to_minmax_delay(const DSPF_DELAY& delay);

// The accurate delay model on the host routing graph: step delays from the host's routing annotator, steps
// inside an ALM from the ALM graph, optional fanout loading and crosstalk pushout, and the direction-dependent
// redtax with its credit. Every query only reads and may run on the search's worker threads.
class PTI_DELAY_MANAGER : public DELAY_MANAGER {
public:
    // Needs a current device. `xtalk_delay_manager` may be null; `fanout_delay` adds the delay increase of
    // branching off a wire the net already uses.
    PTI_DELAY_MANAGER(DYGR_GRAPH_WRAPPER* graph, ROUTER_SERVICES* message_manager,
                      XTALK_DELAY_MANAGER* xtalk_delay_manager, bool fanout_delay);
    ~PTI_DELAY_MANAGER() override;
    PTI_DELAY_MANAGER(const PTI_DELAY_MANAGER&) = delete;
    PTI_DELAY_MANAGER& operator=(const PTI_DELAY_MANAGER&) = delete;

    // Final, so that a caller holding this manager prices a step with a direct call.
    DELAY_COMPONENTS get_step_components(const HEAP_ELEM* parent, NODE_ID node, const ROUTER_STATE& state) const final;
    // add_delay_components of get_step_components, summed where the parts are read: most steps are driven steps
    // between tabulated nodes without fanout loading or pushout, whose parts need not be handed on. Always inlined for
    // the steps out of a plain driver whose fanouts are being decided on, once the first has read its record.
    [[gnu::always_inline]] MINMAX_DELAY get_step_delay(const HEAP_ELEM* parent, NODE_ID node,
                                                       const ROUTER_STATE& state) const
    {
        // Bracket 0, outside any bracket, matches only the plain driver before the first, which has no manager.
        const std::uint64_t bracket = PARENT_TREE_FANOUT::bracket_of(parent);
        if (bracket == s_plain_driver.bracket && s_plain_driver.manager == this && is_tabulated(node)) {
            const COMPACT_MINMAX_DELAY part = recorded_node_part(node);
            if (part.min_rise != NO_PART) return plus_node_part(s_plain_driver.switch_part, part);
        }
        return get_any_step_delay(parent, node, state);
    }

    // The redtax of the step parent_node -> node, given the direction and credit the parent's step recorded
    // (0 and zero at a route start). Only meaningful while get_redtax_mode() is above 0.
    REDTAX_INFO get_redtax_delay(NODE_ID parent_node, NODE_ID node, std::int32_t parent_redtax_dir,
                                 const COMPACT_MINMAX_DELAY& parent_credit) const;

    // 0 off; 1 raw redtax; 3 and above drop the credit on a change of vertical direction, 4 and above after a
    // parent that is no vertical wire, 5 and above also forget the direction after a region crossing.
    std::int32_t get_redtax_mode() const { return m_redtax_mode; }
    PTI_ROUTING_ANNOTATOR* get_annotator() const { return m_annotator.get(); }

    // Gives every physical node a record of the node part of a driven step, filled from the annotator on the
    // first step priced into the node (later calls keep the records): pricing then reads one small record per
    // child instead of the host's separate arrays, and a run asks only for the nodes its searches reach, a
    // fraction of the device. The records are the graph's delay memos, which the graph's prefetch of a node
    // loads; a manager of the same graph that tabulates later starts them afresh. Call before any search of a
    // run; without it every step is asked of the annotator.
    void tabulate_driven_node_parts();

private:
    // The min_rise of a record without a node part, which no part has: the part is not asked yet
    // (NOT_ASKED), or the compact form cannot hold it exactly (UNTABULATED) and the annotator is asked at
    // every step.
    static constexpr std::int16_t NO_PART = std::numeric_limits<std::int16_t>::min();
    static constexpr COMPACT_MINMAX_DELAY NOT_ASKED{NO_PART, 0, 0, 0};
    static constexpr COMPACT_MINMAX_DELAY UNTABULATED{NO_PART, 1, 0, 0};
    // A record is kept in the graph's memo word as its bits XOR NOT_ASKED's, so that a zeroed word reads NOT_ASKED.
    static constexpr std::uint64_t MEMO_MASK = std::bit_cast<std::uint64_t>(NOT_ASKED);

    // The delay of a LAB routing element's connection into the block it feeds, the block's place gid.
    MINMAX_DELAY block_entry_delay(int gid, int place_gid) const;

    // Physical nodes have a record once the table is made; virtual ones and -1 never.
    bool is_tabulated(NODE_ID node) const { return static_cast<std::uint64_t>(node.value) < m_tabulated_count; }
    // The record of a tabulated node, filled on the first ask. Search threads may fill one record at once:
    // they write the same value, by atomic access.
    COMPACT_MINMAX_DELAY driven_node_part(NODE_ID node) const
    {
        const COMPACT_MINMAX_DELAY part = recorded_node_part(node);
        if (std::bit_cast<std::uint64_t>(part) == MEMO_MASK) return record_driven_node_part(node);
        return part;
    }
    // The record of a tabulated node as it stands, NOT_ASKED before the first ask.
    COMPACT_MINMAX_DELAY recorded_node_part(NODE_ID node) const
    {
        const std::uint64_t word = std::atomic_ref(m_graph->delay_memo(node)).load(std::memory_order_relaxed);
        return std::bit_cast<COMPACT_MINMAX_DELAY>(word ^ MEMO_MASK);
    }
    // Asks the annotator for the node part of a physical node and records it, or UNTABULATED.
    [[gnu::cold]] COMPACT_MINMAX_DELAY record_driven_node_part(NODE_ID node) const;

    // What the annotator's fanout delay increase depends on alone while nothing is injected.
    struct INCREASE_REQUEST;
    // What pricing a step reads of its driver: the same for every fanout of one expansion.
    struct DRIVER_RECORD;
    // The last plain driver record the calling thread read within a fanout bracket: tabulated, with a defined
    // switch part and without injection, fanout loading or pushout, so that a step out of it is the switch part
    // plus the node part while its bracket is open. Bracket 0 before the first.
    struct PLAIN_DRIVER {
        std::uint64_t bracket;
        const PTI_DELAY_MANAGER* manager;
        MINMAX_DELAY switch_part;
    };
    // Read for every priced step: in the static thread-local block a read needs no call.
    [[gnu::tls_model("initial-exec")]] static inline thread_local PLAIN_DRIVER s_plain_driver{};

    // A plain driver's switch part plus a node part, as their sum: the switch part is defined and a compact part
    // always is, so that the fields add without the sum's definedness tests.
    static MINMAX_DELAY plus_node_part(const MINMAX_DELAY& switch_part, COMPACT_MINMAX_DELAY part)
    {
        const auto wrapping_sum = [](std::int64_t a, std::int16_t b) {
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) +
                                             static_cast<std::uint64_t>(std::int64_t{b}));
        };
        return MINMAX_DELAY(
            wrapping_sum(switch_part.min_rise, part.min_rise), wrapping_sum(switch_part.min_fall, part.min_fall),
            wrapping_sum(switch_part.max_rise, part.max_rise), wrapping_sum(switch_part.max_fall, part.max_fall));
    }

    // get_step_delay of any step, reading the driver's record when it is not kept.
    MINMAX_DELAY get_any_step_delay(const HEAP_ELEM* parent, NODE_ID node, const ROUTER_STATE& state) const;
    // A driven step between two tabulated (so physical) nodes that no injection answers: the driver's record and
    // the node part from the node's record. Any other step has no driver here.
    struct TABULATED_STEP {
        DRIVER_RECORD* driver = nullptr;
        MINMAX_DELAY node_part;
    };
    TABULATED_STEP tabulated_step(const HEAP_ELEM* parent, NODE_ID node, const ROUTER_STATE& state) const;
    // The parts of a step that is no tabulated step, asked of the ALM graph or the annotator.
    DELAY_COMPONENTS untabulated_step_components(const HEAP_ELEM* parent, NODE_ID node,
                                                 const ROUTER_STATE& state) const;
    // The record of `parent`: kept per thread while the search decides on the parent's fanouts, read afresh
    // outside such a bracket.
    DRIVER_RECORD& driver_record(const HEAP_ELEM& parent, const ROUTER_STATE& state) const;
    // Reads the record of `parent` afresh into `record`, kept under `bracket`.
    void refill_driver_record(DRIVER_RECORD& record, std::uint64_t bracket, const HEAP_ELEM& parent,
                              const ROUTER_STATE& state) const;

    // Adds the fanout loading and the crosstalk pushout to the switch and node parts of a driven step; most
    // steps have neither and return at once.
    DELAY_COMPONENTS finish_driven_step(DRIVER_RECORD& driver, NODE_ID node, const MINMAX_DELAY& edge,
                                        const MINMAX_DELAY& node_delay, const ROUTER_STATE& state) const;
    // Changes `step` in place: handing the parts on by value copies them through the stack.
    void add_loading_and_pushout(DRIVER_RECORD& driver, NODE_ID node, DELAY_COMPONENTS& step,
                                 const ROUTER_STATE& state) const;
    // The driver's fanout list and branch records, made on the first step that loads its branches.
    void make_branch_infos(DRIVER_RECORD& driver) const;

    // The annotator's fanout delay increase when the driver drives several branches of the current net.
    MINMAX_DELAY get_fanout_delay(DRIVER_RECORD& driver, NODE_ID node, const ROUTER_STATE& state) const;
    // The annotator's record of `branch` as a branch of the driver whose host fanout list is `driver_fanouts`.
    PTI_FANOUT_INFO branch_info(std::span<const std::uint32_t> driver_fanouts, NODE_ID branch) const;
    // The record of `branch` but for its fanout index (-1): the long-wire fanouts it counts. Nearly every branch
    // counts none, which the test tells inline.
    PTI_FANOUT_INFO long_wire_fanouts(NODE_ID branch) const;
    // long_wire_fanouts of a LAB output branch on a device whose LAB outputs count them.
    PTI_FANOUT_INFO lab_output_long_wire_fanouts(NODE_ID branch) const;
    // The index of `branch` in `driver_fanouts`, or -1: as the host's element finds it, from the list the wrapper
    // reads in place.
    int fanout_index(std::span<const std::uint32_t> driver_fanouts, NODE_ID branch) const;

    const DYGR_ROUTE_INFO* m_route_info = nullptr;
    DYGR_GRAPH_WRAPPER* m_graph;
    ROUTER_SERVICES* m_message_manager;
    std::shared_ptr<const TDB_TIMING_MODEL> m_timing_model;
    std::unique_ptr<PTI_ROUTING_ANNOTATOR> m_annotator;
    std::int32_t m_family = 0;
    XTALK_DELAY_MANAGER* m_xtalk_delay_manager;
    bool m_fanout_delay;
    std::int32_t m_redtax_mode = 0;
    std::unique_ptr<DSPF_DELAY_CORNER> m_dspf_delay_corner;
    // This manager's number among those the process made, which claims the graph's memos for its records.
    std::uint64_t m_instance;
    // The physical nodes once tabulated, else 0: every priced step tests a node against it.
    std::uint64_t m_tabulated_count = 0;
};

}  // namespace TARVON
