#include "fitter/tarvon/ostrel_interface/tarvon_pti_delay_manager.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_parent_tree_fanout.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/h/tarvon_router_state.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dspf_corner.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "fitter/tarvon/ostrel_interface/tarvon_xtalk_delay_manager.h"
#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/timing/h/dspf_delay_corner.h"
#include "host/timing/h/pti_routing_annotator.h"
#include "host/timing/h/tdb_timing_model.h"

namespace TARVON {

namespace {

// The data mode of a delay corner that carries redtax.
constexpr int REDTAX_DATA_MODE = 7;

// Numbers every PTI delay manager made in the process, from 1.
std::uint64_t next_delay_manager_instance()
{
    static std::atomic<std::uint64_t> made{0};
    return ++made;
}

std::int64_t hop_value_to_ps(float seconds)
{
    if (seconds == TDB_RE_HOP_NO_VALUE) return -2147483647;
    const float ps = seconds * 1e12f;
    const float rounded = ps < 0.0f ? ps - 0.5f : ps + 0.5f;
    // Out-of-range values saturate instead of overflowing the 32-bit conversion.
    const float clamped = std::clamp(rounded, static_cast<float>(INT_MIN), 2147483520.0f);
    return static_cast<std::int32_t>(clamped);
}

const char* direction_name(int direction)
{
    switch (direction) {
    case DEV_DIRECTION_INVALID: return "invalid";
    case DEV_DIRECTION_LEFT: return "left";
    case DEV_DIRECTION_RIGHT: return "right";
    case DEV_DIRECTION_UP: return "up";
    case DEV_DIRECTION_DOWN: return "down";
    default: TARVON_INTERNAL_ERROR("false");
    }
}

bool is_vertical(int direction) { return direction == DEV_DIRECTION_UP || direction == DEV_DIRECTION_DOWN; }

}  // namespace

// The last timing hop converted and its conversion: hops asked one after another mostly repeat, and the
// conversion costs more than the comparison.
class LAST_HOP_CONVERSION {
public:
    const MINMAX_DELAY& convert(const TDB_RE_HOP& hop)
    {
        if (!m_hop || std::memcmp(&*m_hop, &hop, sizeof(TDB_RE_HOP)) != 0) {
            m_delay = hop_to_minmax_delay(hop);
            m_hop = hop;
        }
        return m_delay;
    }

private:
    std::optional<TDB_RE_HOP> m_hop;
    MINMAX_DELAY m_delay;
};

// The manager that asks, the driver's wire class, the number of branches and the long-wire fanouts their records
// count.
struct PTI_DELAY_MANAGER::INCREASE_REQUEST {
    std::uint64_t manager = 0;
    int wire_class = -1;
    std::size_t branches = 0;
    int long_wire_fanouts = 0;

    friend bool operator==(const INCREASE_REQUEST&, const INCREASE_REQUEST&) = default;
};

struct PTI_DELAY_MANAGER::DRIVER_RECORD {
    std::uint64_t bracket = 0;
    const PTI_DELAY_MANAGER* manager = nullptr;
    NODE_ID node = INVALID_NODE_ID;
    int gid = DEV_ILLEGAL_GLOBAL_ID;
    // The switch of every step out of the driver, as the annotator answers it where no step is injected.
    MINMAX_DELAY switch_part;
    // Drivers one after another mostly share one switch hop, and the steps out of one driver one fanout delay
    // increase.
    LAST_HOP_CONVERSION switch_hops;
    LAST_HOP_CONVERSION fanout_increases;
    // Injected steps are answered pair by pair; read once per driver, since asking costs a call per step.
    bool injected = false;
    // The crosstalk manager pushes steps out; read once per driver, since most runs push out none.
    bool pushout = false;
    // Only a driver already on the net's routing, with branches there, drives other branches of the net; with
    // fanout loading off none counts.
    bool drives_tree_branches = false;
    // The driver's wire class, which the annotator's loading of the branches reads: a routed driver's, from the
    // wrapper's record, else -1.
    int wire_class = -1;
    // The driver's branches in the net's routing.
    std::vector<NODE_ID> branches;
    // What loading the branches reads of the driver: the annotator's record of each branch and the driver's
    // fanout list as the host keeps it, where the branches' fanout indexes are found. Only steps out of a driver
    // of two branches or more read them, so they are made on the first such step (`infos_made`).
    bool infos_made = false;
    std::span<const std::uint32_t> fanouts;
    std::vector<PTI_FANOUT_INFO> infos;
    // The long-wire fanouts the infos count, with them.
    int branch_long_wire_fanouts = 0;
    // The last increase asked of the annotator while nothing was injected, and what it then depends on alone: a
    // driver's steps into new branches, and drivers one after another, mostly ask the same.
    INCREASE_REQUEST last_increase_request;
    MINMAX_DELAY last_increase;
};

inline PTI_DELAY_MANAGER::DRIVER_RECORD& PTI_DELAY_MANAGER::driver_record(const HEAP_ELEM& parent,
                                                                          const ROUTER_STATE& state) const
{
    // Reused per thread: a search asks this for every step it prices. A pointer in the static thread-local
    // block reaches it without a call per step; the record itself stays out of that block, which a library
    // loaded later (the Tcl package) has little of.
    [[gnu::tls_model("initial-exec")]] thread_local DRIVER_RECORD* reached = nullptr;
    if (reached == nullptr) {
        thread_local DRIVER_RECORD kept;
        reached = &kept;
    }
    DRIVER_RECORD& record = *reached;
    const std::uint64_t bracket = PARENT_TREE_FANOUT::bracket_of(&parent);
    if (bracket == 0 || bracket != record.bracket || record.manager != this)
        refill_driver_record(record, bracket, parent, state);
    return record;
}

void PTI_DELAY_MANAGER::refill_driver_record(DRIVER_RECORD& record, std::uint64_t bracket, const HEAP_ELEM& parent,
                                             const ROUTER_STATE& state) const
{
    record.bracket = bracket;
    record.manager = this;
    const NODE_ID parent_node = parent.node_id;
    record.node = parent_node;
    record.gid = m_graph->node_id_to_gid(parent_node).value;
    TDB_RE_HOP switch_hop;
    m_annotator->get_switch_hop(switch_hop, record.gid, DEV_ILLEGAL_GLOBAL_ID, -1);
    record.switch_part = record.switch_hops.convert(switch_hop);
    record.injected = PTI_ROUTING_ANNOTATOR::has_injections();
    record.pushout = m_xtalk_delay_manager != nullptr && m_xtalk_delay_manager->prices_pushout();
    record.wire_class = -1;
    record.branches.clear();
    record.infos_made = false;
    // Most drivers are no starting point, which the set's filter tells without a lookup.
    const bool routed_driver =
        m_fanout_delay && state.starting_points.contains(parent_node) && !m_graph->has_virtual_fanouts(parent_node);
    if (routed_driver)
        record.wire_class = PTI_ROUTING_ANNOTATOR::wire_class_of(m_graph->get_dev_element_enum(parent_node));
    // Unless something is injected, the annotator loads only a wire's branches: the steps out of any other driver
    // read none.
    if (routed_driver && (record.wire_class != -1 || record.injected)) {
        const ROUTING_FOREST& forest = state.routing_forest;
        for (auto it = forest.children_begin(state.net_id, parent_node),
                  end = forest.children_end(state.net_id, parent_node);
             !(it == end); ++it) {
            record.branches.push_back(*it);
        }
    }
    // A driver without branches loads no step: a new branch alone is no fanout.
    record.drives_tree_branches = !record.branches.empty();
    // A plain driver's steps are then summed inline for the rest of the bracket. Any other record leaves the
    // plain one in place: it names another bracket or manager, or its bracket's parent, which is still plain.
    if (bracket != 0 && is_tabulated(parent_node) && !record.injected && !record.pushout &&
        !record.drives_tree_branches && record.switch_part.is_defined()) {
        s_plain_driver = {bracket, this, record.switch_part};
    }
}

MINMAX_DELAY hop_to_minmax_delay(const TDB_RE_HOP& hop)
{
    return MINMAX_DELAY(hop_value_to_ps(hop.min_a), hop_value_to_ps(hop.min_b), hop_value_to_ps(hop.max_a),
                        hop_value_to_ps(hop.max_b));
}

MINMAX_DELAY dspf_delay_to_minmax_delay(const DSPF_DELAY& delay)
{
    return MINMAX_DELAY(
        static_cast<std::int64_t>(delay.get_min_rise()), static_cast<std::int64_t>(delay.get_min_fall()),
        static_cast<std::int64_t>(delay.get_max_rise()), static_cast<std::int64_t>(delay.get_max_fall()));
}

PTI_DELAY_MANAGER::PTI_DELAY_MANAGER(DYGR_GRAPH_WRAPPER* graph, ROUTER_SERVICES* message_manager,
                                     XTALK_DELAY_MANAGER* xtalk_delay_manager, bool fanout_delay)
    : m_graph(graph), m_message_manager(message_manager), m_xtalk_delay_manager(xtalk_delay_manager),
      m_fanout_delay(fanout_delay), m_instance(next_delay_manager_instance())
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device == nullptr) TARVON_INTERNAL_ERROR("device");
    m_family = graph->get_family_enum();
    m_route_info = device->get_dygr_die_info()->get_route_info();

    // The host's fitter environment would supply the chip entry and the compiler facade; the annotator
    // reads everything it needs from the current device.
    m_timing_model = TDB_TIMING_MODEL::create_default_timing_model(nullptr, 0, false);
    PTI_ROUTING_ANNOTATOR_FLAGS flags;
    flags.flag3 = true;
    m_annotator = std::make_unique<PTI_ROUTING_ANNOTATOR>(
        nullptr, std::vector<std::shared_ptr<const TDB_TIMING_MODEL>>{m_timing_model}, nullptr, flags);

    m_redtax_mode = read_redtax_mode(m_message_manager->config_manager());
    if (m_redtax_mode > 0) {
        m_dspf_delay_corner = get_dspf_delay_corner(*m_timing_model);
        if (!m_dspf_delay_corner || !m_dspf_delay_corner->is_data_mode_supported(REDTAX_DATA_MODE)) {
            tarvon_msg_debug(DEBUG_PRINT_LEVEL, "redtax not supported");
            m_redtax_mode = 0;
            m_dspf_delay_corner.reset();
        }
    }
}

PTI_DELAY_MANAGER::~PTI_DELAY_MANAGER() = default;

inline PTI_DELAY_MANAGER::TABULATED_STEP PTI_DELAY_MANAGER::tabulated_step(const HEAP_ELEM* parent, NODE_ID node,
                                                                           const ROUTER_STATE& state) const
{
    // The node part from the node's record, the switch from the driver's; injected steps are answered pair by
    // pair, so they bypass both.
    if (parent == nullptr || !is_tabulated(node) || !is_tabulated(parent->node_id)) return {};
    const COMPACT_MINMAX_DELAY node_part = driven_node_part(node);
    if (node_part.min_rise == NO_PART) return {};
    DRIVER_RECORD& driver = driver_record(*parent, state);
    if (driver.injected) return {};
    return {&driver, node_part.to_minmax()};
}

DELAY_COMPONENTS PTI_DELAY_MANAGER::get_step_components(const HEAP_ELEM* parent, NODE_ID node,
                                                        const ROUTER_STATE& state) const
{
    const TABULATED_STEP step = tabulated_step(parent, node, state);
    if (step.driver == nullptr) return untabulated_step_components(parent, node, state);
    return finish_driven_step(*step.driver, node, step.driver->switch_part, step.node_part, state);
}

MINMAX_DELAY PTI_DELAY_MANAGER::get_any_step_delay(const HEAP_ELEM* parent, NODE_ID node,
                                                   const ROUTER_STATE& state) const
{
    const TABULATED_STEP step = tabulated_step(parent, node, state);
    if (step.driver == nullptr) return add_delay_components(untabulated_step_components(parent, node, state));
    DRIVER_RECORD& driver = *step.driver;
    if (driver.pushout)
        return add_delay_components(finish_driven_step(driver, node, driver.switch_part, step.node_part, state));
    // Summed as finish_driven_step's parts are, without handing them on: most steps out of a driver with
    // branches are priced here.
    if (!driver.drives_tree_branches) return sum_in_order(driver.switch_part, step.node_part);
    return sum_in_order(driver.switch_part, get_fanout_delay(driver, node, state), step.node_part);
}

DELAY_COMPONENTS PTI_DELAY_MANAGER::untabulated_step_components(const HEAP_ELEM* parent, NODE_ID node,
                                                                const ROUTER_STATE& state) const
{
    const NODE_ID parent_node = parent != nullptr ? parent->node_id : INVALID_NODE_ID;

    // A step inside an ALM: the ALM graph's edge table prices it, with no crosstalk.
    if (m_graph->is_virtual(node) || (parent != nullptr && m_graph->is_virtual(parent_node))) {
        const MINMAX_DELAY edge =
            parent != nullptr ? m_graph->get_virtual_edge_delay(parent_node, node) : MINMAX_DELAY::zero();
        return {edge, MINMAX_DELAY::zero()};
    }
    // A route's first element has no switch, and its node part is the one its record holds, but for a LAB routing
    // element's, which holds the step into its block as well.
    if (parent == nullptr && is_tabulated(node) && !m_graph->is_lab_re(node) &&
        !PTI_ROUTING_ANNOTATOR::has_injections()) {
        const COMPACT_MINMAX_DELAY part = driven_node_part(node);
        if (part.min_rise != NO_PART) return {MINMAX_DELAY::zero(), part.to_minmax()};
    }

    const int parent_gid = parent != nullptr ? m_graph->node_id_to_gid(parent_node).value : DEV_ILLEGAL_GLOBAL_ID;
    const int gid = m_graph->node_id_to_gid(node).value;
    TDB_RE_HOP hop_a;
    TDB_RE_HOP hop_b;
    m_annotator->get_gid_to_gid_delay(hop_a, hop_b, parent_gid, gid, -1);
    MINMAX_DELAY node_delay = hop_to_minmax_delay(hop_b);
    if (parent == nullptr) return {hop_to_minmax_delay(hop_a), node_delay};
    if (m_graph->is_lab_re(node)) node_delay += block_entry_delay(gid, m_route_info->get_blc_place_block_gid(gid));
    return finish_driven_step(driver_record(*parent, state), node, hop_to_minmax_delay(hop_a), node_delay, state);
}

inline DELAY_COMPONENTS PTI_DELAY_MANAGER::finish_driven_step(DRIVER_RECORD& driver, NODE_ID node,
                                                              const MINMAX_DELAY& edge, const MINMAX_DELAY& node_delay,
                                                              const ROUTER_STATE& state) const
{
    // Built in the caller's result: a copy of it on the stack would be read back before its stores land.
    DELAY_COMPONENTS step{edge, node_delay};
    if (driver.drives_tree_branches || driver.pushout) add_loading_and_pushout(driver, node, step, state);
    return step;
}

void PTI_DELAY_MANAGER::add_loading_and_pushout(DRIVER_RECORD& driver, NODE_ID node, DELAY_COMPONENTS& step,
                                                const ROUTER_STATE& state) const
{
    auto& [edge, node_delay] = step;
    if (driver.drives_tree_branches) edge += get_fanout_delay(driver, node, state);
    if (driver.pushout)
        m_xtalk_delay_manager->add_pushout(edge, node_delay, driver.gid, m_graph->node_id_to_gid(node).value);
}

// A LAB routing element also carries the connection into the block it feeds.
MINMAX_DELAY PTI_DELAY_MANAGER::block_entry_delay(int gid, int place_gid) const
{
    TARVON_ASSERT(place_gid != DEV_ILLEGAL_GLOBAL_ID);
    TDB_RE_HOP hop_a;
    TDB_RE_HOP hop_b;
    m_annotator->get_gid_to_gid_delay(hop_a, hop_b, gid, place_gid, -1);
    return hop_to_minmax_delay(hop_a);
}

void PTI_DELAY_MANAGER::tabulate_driven_node_parts()
{
    if (m_tabulated_count != 0) return;
    m_graph->claim_delay_memos(m_instance);
    m_tabulated_count = static_cast<std::uint64_t>(m_graph->get_num_physical_nodes());
}

COMPACT_MINMAX_DELAY PTI_DELAY_MANAGER::record_driven_node_part(NODE_ID node) const
{
    const auto part = [&]() -> COMPACT_MINMAX_DELAY {
        const auto fits = [](std::int64_t value) {
            return value > NO_PART && value <= COMPACT_MINMAX_DELAY::SATURATED;
        };
        const int gid = m_graph->node_id_to_gid(node).value;
        // The node part does not depend on the step's driver. Unless a step is injected, it is the element's own
        // delay, priced from the wrapper's records of the node: the host would read its element handle and then the
        // element's enum and length from arrays of their own, a chain of misses for nearly every node priced first.
        TDB_RE_HOP hop_b;
        if (PTI_ROUTING_ANNOTATOR::has_injections()) {
            TDB_RE_HOP hop_a;
            if (!m_annotator->get_gid_to_gid_delay(hop_a, hop_b, DEV_ILLEGAL_GLOBAL_ID, gid, -1)) return UNTABULATED;
        } else {
            hop_b = m_annotator->get_element_delay(m_graph->get_dev_element_enum(node), m_graph->get_length(node));
        }
        MINMAX_DELAY delay = hop_to_minmax_delay(hop_b);
        if (m_graph->is_lab_re(node)) {
            // The host finds the block by a search of its place elements: asked once for the test and the delay.
            const int place_gid = m_route_info->get_blc_place_block_gid(gid);
            if (place_gid == DEV_ILLEGAL_GLOBAL_ID) return UNTABULATED;
            delay += block_entry_delay(gid, place_gid);
        }
        if (!(fits(delay.min_rise) && fits(delay.min_fall) && fits(delay.max_rise) && fits(delay.max_fall)))
            return UNTABULATED;
        return static_cast<COMPACT_MINMAX_DELAY>(delay);
    }();
    std::atomic_ref(m_graph->delay_memo(node))
        .store(std::bit_cast<std::uint64_t>(part) ^ MEMO_MASK, std::memory_order_relaxed);
    return part;
}

void PTI_DELAY_MANAGER::make_branch_infos(DRIVER_RECORD& driver) const
{
    // A driver with branches has its fanouts from the host, never from the ALM graph.
    const std::optional<std::span<const std::uint32_t>> fanouts = m_graph->in_place_fanouts(driver.node);
    TARVON_ASSERT(fanouts.has_value());
    driver.fanouts = *fanouts;
    driver.infos.clear();
    driver.branch_long_wire_fanouts = 0;
    for (const NODE_ID branch : driver.branches) {
        driver.infos.push_back(branch_info(driver.fanouts, branch));
        driver.branch_long_wire_fanouts += driver.infos.back().num_v16_fanouts + driver.infos.back().num_h24_fanouts;
    }
    driver.infos_made = true;
}

int PTI_DELAY_MANAGER::fanout_index(std::span<const std::uint32_t> driver_fanouts, NODE_ID branch) const
{
    // The host's list holds route-element indexes, which are the ids of physical nodes.
    if (branch == INVALID_NODE_ID || m_graph->is_virtual(branch)) return -1;
    const auto found =
        std::find(driver_fanouts.begin(), driver_fanouts.end(), static_cast<std::uint32_t>(branch.value));
    return found != driver_fanouts.end() ? static_cast<int>(found - driver_fanouts.begin()) : -1;
}

PTI_FANOUT_INFO PTI_DELAY_MANAGER::branch_info(std::span<const std::uint32_t> driver_fanouts, NODE_ID branch) const
{
    PTI_FANOUT_INFO info = long_wire_fanouts(branch);
    info.fanout_index = fanout_index(driver_fanouts, branch);
    return info;
}

inline PTI_FANOUT_INFO PTI_DELAY_MANAGER::long_wire_fanouts(NODE_ID branch) const
{
    // The wrapper's per-node record answers the element enum; the host element would cost a chain of reads.
    if (m_family == DEV_FAMILY_JEXOR && branch != INVALID_NODE_ID && !m_graph->is_virtual(branch) &&
        m_graph->get_dev_element_enum(branch) == DEV_ELEMENT_LAB_OUT_RE) {
        return lab_output_long_wire_fanouts(branch);
    }
    return {};
}

PTI_FANOUT_INFO PTI_DELAY_MANAGER::lab_output_long_wire_fanouts(NODE_ID branch) const
{
    PTI_FANOUT_INFO info;
    // Declared where it is used: every branch record found the thread's storage through a call.
    thread_local std::vector<NODE_ID> fanouts;
    m_graph->get_fanouts(branch, fanouts);
    for (const NODE_ID fanout : fanouts) {
        const int element = m_graph->get_dev_element_enum(fanout);
        if (element == DEV_ELEMENT_V16) ++info.num_v16_fanouts;
        if (element == DEV_ELEMENT_H24) ++info.num_h24_fanouts;
    }
    return info;
}

MINMAX_DELAY PTI_DELAY_MANAGER::get_fanout_delay(DRIVER_RECORD& driver, NODE_ID node, const ROUTER_STATE& state) const
{
    const bool new_branch = !state.starting_points.contains(node);
    if (driver.branches.size() + (new_branch ? 1 : 0) < 2) return MINMAX_DELAY::zero();
    if (!driver.infos_made) make_branch_infos(driver);

    // The new branch joins the driver's branches for this one request.
    PTI_FANOUT_INFO node_info = new_branch ? long_wire_fanouts(node) : PTI_FANOUT_INFO{};
    const INCREASE_REQUEST request{m_instance, driver.wire_class, driver.branches.size() + (new_branch ? 1 : 0),
                                   driver.branch_long_wire_fanouts + node_info.num_v16_fanouts +
                                       node_info.num_h24_fanouts};
    if (!driver.injected && request == driver.last_increase_request) return driver.last_increase;

    int node_index = -1;
    if (new_branch) {
        node_info.fanout_index = fanout_index(driver.fanouts, node);
        driver.infos.push_back(node_info);
        node_index = node_info.fanout_index;
    } else {
        const auto known = std::find(driver.branches.begin(), driver.branches.end(), node);
        node_index = known != driver.branches.end()
                         ? driver.infos[static_cast<std::size_t>(known - driver.branches.begin())].fanout_index
                         : fanout_index(driver.fanouts, node);
    }
    TDB_RE_HOP hop;
    m_annotator->get_fanout_delay_increase(hop, driver.infos, driver.wire_class, node_index);
    if (new_branch) driver.infos.pop_back();
    const MINMAX_DELAY increase = driver.fanout_increases.convert(hop);
    if (!driver.injected) {
        driver.last_increase_request = request;
        driver.last_increase = increase;
    }
    return increase;
}

REDTAX_INFO PTI_DELAY_MANAGER::get_redtax_delay(NODE_ID parent_node, NODE_ID node, std::int32_t parent_redtax_dir,
                                                const COMPACT_MINMAX_DELAY& parent_credit) const
{
    TARVON_ASSERT(parent_redtax_dir==DEV_DIRECTION_INVALID || parent_redtax_dir==DEV_DIRECTION_UP || parent_redtax_dir==DEV_DIRECTION_DOWN);
    REDTAX_INFO result;
    if (m_redtax_mode == 0 || m_graph->is_virtual(parent_node) || m_graph->is_virtual(node)) return result;
    const int parent_gid = m_graph->node_id_to_gid(parent_node).value;
    const int gid = m_graph->node_id_to_gid(node).value;
    if (parent_gid == DEV_ILLEGAL_GLOBAL_ID || gid == DEV_ILLEGAL_GLOBAL_ID) return result;

    const DYGR_ROUTE_ELEMENT* parent_element = m_route_info->get_route_element(parent_gid);
    TARVON_ASSERT(parent_element != nullptr);
    const int fanout_index = parent_element->find_fanout_edge(gid);
    TARVON_ASSERT(m_dspf_delay_corner);
    bool crossing = false;
    MINMAX_DELAY delay =
        dspf_delay_to_minmax_delay(m_dspf_delay_corner->get_redtax_by_dygr_index(parent_gid, fanout_index, crossing));

    MESSAGE_STREAM debug = m_message_manager->get_stream(TARVON_DELAY);
    debug << "redtax=" << delay << " " << (crossing ? "with_crossing" : "no_crossing") << " "
          << m_graph->get_node_name(parent_node) << " " << m_graph->get_node_name(node) << "\n";
    if (m_redtax_mode == 1) {
        result.delay = delay;
        return result;
    }

    MINMAX_DELAY credit = parent_credit.to_minmax();
    debug << "Credit from parent: " << credit;
    const int parent_dir = m_graph->get_dygr_direction(parent_node);
    const int dir = m_graph->get_dygr_direction(node);
    const bool parent_is_vertical = is_vertical(parent_dir);
    std::int32_t redtax_dir = is_vertical(dir) ? dir : parent_redtax_dir;

    MINMAX_DELAY used = MINMAX_DELAY::zero();
    if (credit != MINMAX_DELAY::zero()) {
        debug << ", wire " << direction_name(parent_dir) << "->" << direction_name(dir) << ", redtax "
              << direction_name(parent_redtax_dir) << "->" << direction_name(redtax_dir);
        if (crossing) {
            credit = MINMAX_DELAY::zero();
            debug << " [across region]";
        }
        TARVON_ASSERT(m_redtax_mode!=2);
        if (m_redtax_mode >= 3 && parent_redtax_dir != 0 && redtax_dir != 0 && parent_redtax_dir != redtax_dir) {
            credit = MINMAX_DELAY::zero();
            debug << " [change redtax dir]";
        }
        if (m_redtax_mode >= 4 && !parent_is_vertical) {
            credit = MINMAX_DELAY::zero();
            debug << " [parent not vwire]";
        }
        used = MINMAX_DELAY(std::max(credit.min_rise, delay.min_rise), std::max(credit.min_fall, delay.min_fall),
                            std::min(credit.max_rise, delay.max_rise), std::min(credit.max_fall, delay.max_fall));
    }

    if (used != MINMAX_DELAY::zero()) {
        debug << ", Using credit: " << used;
    } else if (delay == MINMAX_DELAY::zero()) {
        debug << ", No redtax";
    } else {
        debug << ", No credit";
    }
    debug << "\n";

    delay = delay - used;
    result.delay = delay;
    result.credit = static_cast<COMPACT_MINMAX_DELAY>(credit + delay);
    if (m_redtax_mode >= 5 && crossing) redtax_dir = 0;
    result.redtax_dir = redtax_dir;
    return result;
}

}  // namespace TARVON
