/*
 * Joins the device's routing graph and the small graphs inside the ALMs into one graph that the
 * router walks by NODE_ID. The constructor reads the device nodes once into arrays indexed by node
 * id, and most later questions about physical nodes are answered from those arrays. Questions
 * about virtual nodes go to the ALM graph. The two meet at the LAB_REs of an ALM, where
 * to_alm_virtual_id and from_alm_virtual_id translate between the id forms. Fanouts, fanins,
 * names, places and delays follow this split, so a caller rarely needs to know which side a node
 * is on.
 */
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <span>
#include <stack>

#include "fitter/tarvon/common/tarvon_rr_node_filter.h"
#include "fitter/tarvon/h/tarvon_config_manager.h"
#include "fitter/tarvon/h/tarvon_heap_elem.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_lut6_route_start.h"
#include "fitter/tarvon/h/tarvon_message_ids.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_parallel_index_visit.h"
#include "fitter/tarvon/h/tarvon_router_options.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ostrel_interface/tarvon_alm_virtual_graph.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/udm_db.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/dygr/h/kelo_util.h"

namespace TARVON {

namespace {

// The highest ALM number to_alm_virtual_id accepts, so 0 to 12 pass and 13 is an error.
constexpr int MAX_ALM_ID = 12;

// Gid printed the way messages show routing gids: unsigned, 4294967295 for none.
std::uint32_t printable_gid(ROUTING_GID gid) { return static_cast<std::uint32_t>(gid.value); }

// Inputs repeat in groups of eight, one group to an ALM, so the remainder names the input whatever
// the ALM.
bool is_cd_leim_position(int lab_index)
{
    const int position = lab_index % 8;
    return position == DEV_LEIM_D0 || position == DEV_LEIM_C0 || position == DEV_LEIM_C1 || position == DEV_LEIM_D1;
}

// Stops instead of cutting a value down: 40000 does not fit std::int16_t, whose largest value is
// 32767, and would otherwise come back negative.
template <class SMALL>
SMALL narrow(int value)
{
    if (value < std::numeric_limits<SMALL>::min() || value > std::numeric_limits<SMALL>::max())
        TARVON_INTERNAL_ERROR("node attribute fits its packed field");
    return static_cast<SMALL>(value);
}

// Packing and the fanin reads both take the host's route info to be in mode 0, so any other mode
// stops the run before its data is used.
void check_host_mode()
{
    if (DYGR_ROUTE_INFO_SINGLETON_MANAGER::get_singleton()->get_mode() != 0) TARVON_INTERNAL_ERROR("Unhandled mode");
}

// The ALM graph's ids of a virtual node's neighbours, in storage the calling thread reuses: a search asks for the
// fanouts of every ALM input it expands, and a list of its own allocated and grew every time.
std::vector<ALM_VIRTUAL_ID>& alm_neighbour_ids()
{
    // One list per thread keeps parallel searches apart. Its content lasts until the next call on
    // the same thread, so callers copy it out before they ask for other neighbours. The
    // initial-exec model makes the access cheap but takes the variable's space from the static
    // thread storage, which is limited for libraries loaded at run time.
    [[gnu::tls_model("initial-exec")]] thread_local std::vector<ALM_VIRTUAL_ID> ids;
    return ids;
}

}  // namespace

DYGR_GRAPH_WRAPPER::DYGR_GRAPH_WRAPPER(ROUTER_SERVICES* message_manager) : m_message_manager(message_manager)
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    m_kelo_util = KELO::UTIL::obtain(device);
    // Must be read before pack_physical_nodes, because the fanout rows of ALM inputs store what
    // this setting says.
    m_enable_virtual_nodes = read_enable_virtual_nodes(m_message_manager->config_manager());
    m_message_manager->get_stream(TARVON_PRINT_ROUTE)
        << "DYGR_GRAPH_WRAPPER::m_enable_virtual_nodes: " << (m_enable_virtual_nodes ? "true" : "false") << "\n";
    m_dygr_route_graph = m_device_util.get_route_graph();
    if (!m_dygr_route_graph) TARVON_INTERNAL_ERROR("m_dygr_route_graph");
    pack_physical_nodes();
    // The ALM graph is given a pointer to m_device_util, a member of this wrapper, so it must not
    // be used beyond the wrapper's life.
    m_alm_virtual_graph = std::make_unique<ALM_VIRTUAL_GRAPH>(&m_device_util, m_message_manager);
    if (!m_alm_virtual_graph) TARVON_INTERNAL_ERROR("m_alm_virtual_graph");
    // A device with a unified device model is walked through its routing graph; the database itself
    // stays with the device.
    if (DEV_PART_MANAGER::test_device_trait_of(m_device_util.get_device_enum(), DEV_TRAIT_UDM_PRESENT)) {
        // visit_nodes_parallel tests the same trait before it uses the graph stored here, so the
        // two tests have to stay alike.
        const std::shared_ptr<UDM_DB> udm_db = device->get_udm_db();
        if (!udm_db) TARVON_INTERNAL_ERROR("udm_db");
        m_udm_routing_graph = udm_db->get_routing_graph();
    }
}

// Sizes the three arrays before the threads start. Each node then writes its own elements and
// nothing moves, so the blocks need no lock; growing an array inside the loop would break that.
void DYGR_GRAPH_WRAPPER::pack_physical_nodes()
{
    const int count = m_dygr_route_graph->get_num_elements();
    const int nx = m_device_util.get_route_info()->get_nx();
    const int ny = m_device_util.get_route_info()->get_ny();
    const bool jexor = get_family_enum() == DEV_FAMILY_JEXOR;
    m_packed_nodes.resize(static_cast<std::size_t>(count));
    m_fanout_rows.resize(static_cast<std::size_t>(count));
    m_index_and_lengths.resize(static_cast<std::size_t>(count));
    check_host_mode();
    // Each node's record is read from the device alone: blocks of nodes are packed on the run's threads.
    constexpr int BLOCK_NODES = 1 << 16;
    // The division rounds up so that a partial block is covered: 70000 nodes make 2 blocks, and
    // the second ends at 69999 through std::min. No nodes make no blocks.
    visit_index_range_parallel(0, (count + BLOCK_NODES - 1) / BLOCK_NODES,
                               m_message_manager->thread_count().get_num_threads(), [&](std::int64_t block) {
                                   const int begin = static_cast<int>(block) * BLOCK_NODES;
                                   for (int node = begin; node < std::min(count, begin + BLOCK_NODES); ++node)
                                       pack_physical_node(node, nx, ny, jexor);
                               });
}

// The memos kept in the node records belong to one delay model at a time. A new model wipes them,
// since a delay left by the former one would be taken for its own. The sweep takes no lock, so no
// search may use the records while it runs.
void DYGR_GRAPH_WRAPPER::claim_delay_memos(std::uint64_t model)
{
    if (model == m_delay_memo_model) return;
    // Zero stands for no model so far, when there are no memos of another model to wipe.
    if (m_delay_memo_model != 0) {
        for (DYGR_PACKED_NODE& record : m_packed_nodes) record.delay_memo = 0;
    }
    m_delay_memo_model = model;
}

// Fills the record, the index and length pair and the fanout row of one node. It writes to no
// other node's elements, which is what lets pack_physical_nodes run it on many threads.
void DYGR_GRAPH_WRAPPER::pack_physical_node(int node, int nx, int ny, bool jexor)
{
    const DYGR_ROUTE_NODE r = m_device_util.get_route_element(NODE_ID{node}).get_route_node();
    const DEV_ELEMENT_DESC* desc = m_device_util.get_basic_info()->get_element_by_enum(r.element);
    // A wire is filed under the tile that drives it, which for a long wire may differ from the
    // tile in its host record. get_xy and get_location return this tile.
    const auto [x, y] = DYGR_UTIL::get_driver_tile(r.x, r.y, r.length, r.direction, nx, ny);
    ALM_NODE_KIND kind = ALM_NODE_KIND::OUTSIDE_ALM;
    // LAB_REs with a negative ALM number stay OUTSIDE_ALM. Among the rest the inputs have the
    // lower indexes, so a single comparison parts inputs from outputs.
    if (r.element == DEV_ELEMENT_LAB_RE && m_device_util.get_alm_id(r.index) >= 0) {
        kind =
            r.index < m_device_util.get_num_alm_input_lab_res() ? ALM_NODE_KIND::ALM_INPUT : ALM_NODE_KIND::ALM_OUTPUT;
        // to_alm_virtual_id reads the node's tile from the record, which holds the tile it is driven from.
        if (std::pair(x, y) != std::pair(static_cast<int>(r.x), static_cast<int>(r.y)))
            TARVON_INTERNAL_ERROR("an ALM's LAB_RE is driven from its own tile");
    }
    DYGR_PACKED_NODE& p = m_packed_nodes[static_cast<std::size_t>(node)];
    const int direction = static_cast<int>(r.direction);
    const int subgraph = static_cast<int>(m_device_util.get_subgraph(r.element));
    // An element without a description gets kind 0 here and is marked UNDESCRIBED in its fanout
    // row.
    const int element_kind = desc ? desc->get_int_data(DEV_ELEMENT_INT_KIND) : 0;
    // Storing into a narrow field drops high bits without notice, so the values are kept in locals
    // as well and compared after the stores.
    p.element = static_cast<std::uint32_t>(r.element);
    p.x = x;
    p.direction = static_cast<std::uint32_t>(direction);
    p.forbidden = m_device_util.is_forbidden(NODE_ID{node});
    p.y = y;
    p.subgraph = static_cast<std::uint32_t>(subgraph);
    p.node_kind = static_cast<std::uint32_t>(kind);
    p.element_kind = element_kind;
    p.lab_local = DYGR_PACKED_NODE::is_lab_local_element(r.element, kind);
    // Read back, a field too narrow for the node's value tells.
    if (static_cast<int>(p.element) != r.element || p.x != x || p.y != y ||
        static_cast<int>(p.direction) != direction || static_cast<int>(p.subgraph) != subgraph ||
        static_cast<ALM_NODE_KIND>(p.node_kind) != kind || p.element_kind != element_kind) {
        TARVON_INTERNAL_ERROR("node attribute fits its packed field");
    }
    // These two are checked before they are stored, by narrow, and so are not part of the
    // comparison above.
    m_index_and_lengths[static_cast<std::size_t>(node)] = {narrow<std::int16_t>(r.index),
                                                           narrow<std::int16_t>(r.length)};
    m_fanout_rows[static_cast<std::size_t>(node)] = fanout_row(NODE_ID{node}, r.element, kind, desc, jexor);
}

// Describes where a node's fanouts come from. The row points into the host's own list and copies
// nothing, so it is good for as long as the host keeps that list. The last field tells whether the
// row is the whole answer: it is false for an ALM input while virtual nodes are enabled, whose
// fanouts the ALM graph must supply.
DYGR_GRAPH_WRAPPER::FANOUT_ROW DYGR_GRAPH_WRAPPER::fanout_row(NODE_ID node, int element, ALM_NODE_KIND kind,
                                                              const DEV_ELEMENT_DESC* desc, bool jexor) const
{
    if (kind == ALM_NODE_KIND::ALM_INPUT) {
        // Without virtual nodes an ALM-input LAB_RE is a dead end: routes stop there.
        return {nullptr, 0, fanout_limit_of(element, {}, desc, jexor), !m_enable_virtual_nodes};
    }
    const std::span<const std::uint32_t> host = m_device_util.get_route_element(node).get_fanout_route_indexes();
    return {host.data(), static_cast<std::uint32_t>(host.size()), fanout_limit_of(element, host, desc, jexor), true};
}

// Works out the limit at packing time so that a search reads a stored number. The order of the
// cases matters: a missing description comes first, then the fixed JEXOR values, which take
// precedence over the description's limit, and last the description itself.
std::int16_t DYGR_GRAPH_WRAPPER::fanout_limit_of(int element, std::span<const std::uint32_t> fanouts,
                                                 const DEV_ELEMENT_DESC* desc, bool jexor) const
{
    // Recorded, not reported: packing goes on, and get_fanout_limit raises the error if the limit
    // of such a node is ever asked for.
    if (!desc) return FANOUT_ROW::UNDESCRIBED;
    if (jexor && element == DEV_ELEMENT_LAB_RE) return 5;
    // A single LAB_RE among the fanouts is enough for a limit of 5; a LAB line that feeds none
    // gets 1.
    if (jexor && element == DEV_ELEMENT_LAB_LINE) {
        const bool feeds_lab_re = std::any_of(fanouts.begin(), fanouts.end(), [this](std::uint32_t fanout) {
            return m_device_util.get_element_enum(NODE_ID{fanout}) == DEV_ELEMENT_LAB_RE;
        });
        return feeds_lab_re ? 5 : 1;
    }
    // A description without this value means no limit, which get_fanout_limit returns as INT_MAX.
    if (!desc->is_valid_int_enum(DEV_ELEMENT_INT_FANOUT_LIMIT)) return FANOUT_ROW::NO_LIMIT;
    return narrow<std::int16_t>(desc->get_int_data(DEV_ELEMENT_INT_FANOUT_LIMIT));
}

// Ends in an internal error either way. The test chooses the message: a virtual id used as a
// physical one, or an id that matches no device node.
void DYGR_GRAPH_WRAPPER::report_not_physical(NODE_ID node) const
{
    if (is_virtual(node)) TARVON_INTERNAL_ERROR("!is_virtual(id)");
    TARVON_INTERNAL_ERROR("route_element");
}

// Sets the order of release explicitly instead of leaving it to the order of the members. The
// managers are shared, so a reset gives up this wrapper's hold, and a manager with another owner
// lives on.
DYGR_GRAPH_WRAPPER::~DYGR_GRAPH_WRAPPER()
{
    m_alm_virtual_graph.reset();
    m_xtalk_delay_manager.reset();
    m_reverse_explorer.reset();
    m_lookahead_manager.reset();
    m_delay_manager.reset();
    m_kelo_util.reset();
}

// Passes null for the crosstalk manager, so one set by an earlier call is dropped, not kept.
void DYGR_GRAPH_WRAPPER::set_managers(std::shared_ptr<DELAY_MANAGER> delay_manager,
                                      std::shared_ptr<LOOKAHEAD_MANAGER> lookahead,
                                      std::shared_ptr<REVERSE_EXPLORER> reverse_explorer)
{
    set_managers(std::move(delay_manager), std::move(lookahead), std::move(reverse_explorer), nullptr);
}

void DYGR_GRAPH_WRAPPER::set_managers(std::shared_ptr<DELAY_MANAGER> delay_manager,
                                      std::shared_ptr<LOOKAHEAD_MANAGER> lookahead,
                                      std::shared_ptr<REVERSE_EXPLORER> reverse_explorer,
                                      std::shared_ptr<XTALK_DELAY_MANAGER> xtalk_delay_manager)
{
    m_delay_manager = std::move(delay_manager);
    m_lookahead_manager = std::move(lookahead);
    m_reverse_explorer = std::move(reverse_explorer);
    m_xtalk_delay_manager = std::move(xtalk_delay_manager);
}

// Replaces the graph built by the constructor. With a null graph the terminal lookups return their
// LAB_RE unchanged, while everything that goes through alm_graph stops with an internal error.
void DYGR_GRAPH_WRAPPER::set_alm_virtual_graph(std::unique_ptr<ALM_VIRTUAL_NODES> alm_virtual_graph)
{
    m_alm_virtual_graph = std::move(alm_virtual_graph);
}

void DYGR_GRAPH_WRAPPER::set_alm_mask_db(ALM_MASK_DB mask_db)
{
    // Mask data is particular to ALM_VIRTUAL_GRAPH, so a graph of another class installed by
    // set_alm_virtual_graph is an error here.
    auto* alm_graph = dynamic_cast<ALM_VIRTUAL_GRAPH*>(m_alm_virtual_graph.get());
    if (!alm_graph) TARVON_INTERNAL_ERROR("alm_virtual_graph");
    alm_graph->set_mask_db(std::move(mask_db));
}

const ALM_VIRTUAL_NODES& DYGR_GRAPH_WRAPPER::alm_graph() const
{
    if (!m_alm_virtual_graph) TARVON_INTERNAL_ERROR("m_alm_virtual_graph");
    return *m_alm_virtual_graph;
}

int DYGR_GRAPH_WRAPPER::get_nx() const { return m_device_util.get_route_info()->get_nx(); }

int DYGR_GRAPH_WRAPPER::get_ny() const { return m_device_util.get_route_info()->get_ny(); }

// Calls `visit` from several threads at once and in no fixed order, so it must be safe to run in
// parallel. On a device with the unified model it may also receive INVALID_NODE_ID.
void DYGR_GRAPH_WRAPPER::visit_nodes_parallel(std::function<void(NODE_ID)> visit) const
{
    if (!DEV_PART_MANAGER::test_device_trait_of(m_device_util.get_device_enum(), DEV_TRAIT_UDM_PRESENT)) {
        visit_index_range_parallel(0, m_dygr_route_graph->get_num_elements(),
                                   [&visit](std::int64_t index) { visit(NODE_ID{index}); });
        return;
    }
    // The unified model's nodes, each by its gid: bit 31 forced on, all bits set is no node.
    const UDM_ROUTING::NODE_RANGE range = m_udm_routing_graph->iter_nodes();
    visit_index_range_parallel(range.begin, range.end, [this, &visit](std::int64_t index) {
        // Gid 0x80000005 becomes node 5. A gid of 0x7FFFFFFF turns into all ones once bit 31 is
        // set and so counts as no node.
        const std::uint32_t gid = m_udm_routing_graph->node_at(static_cast<std::uint32_t>(index)).gid() | 0x80000000U;
        visit(gid == 0xFFFFFFFFU ? INVALID_NODE_ID : static_cast<NODE_ID>(gid & 0x7FFFFFFFU));
    });
}

// Virtual nodes exist in the ALM graph alone and have no gid on the device, so they give the same
// answer as an invalid node.
ROUTING_GID DYGR_GRAPH_WRAPPER::node_id_to_gid(NODE_ID node) const
{
    if (node == INVALID_NODE_ID || is_virtual(node)) return INVALID_ROUTING_GID;
    return ROUTING_GID{dev_routing_gid_of_index(static_cast<std::uint32_t>(node.value))};
}

NODE_ID DYGR_GRAPH_WRAPPER::gid_to_node_id(ROUTING_GID gid) const
{
    if (!dev_is_routing_gid(gid.value)) return INVALID_NODE_ID;
    // A gid beyond the device's elements (stale routing) names no node either.
    const NODE_ID node{dev_routing_index_of_gid(gid.value)};
    return node < static_cast<NODE_ID>(m_packed_nodes.size()) ? node : INVALID_NODE_ID;
}

// ---- adjacency ----

std::optional<std::span<const std::uint32_t>> DYGR_GRAPH_WRAPPER::non_physical_fanouts(NODE_ID node) const
{
    // The two results without fanouts differ: an empty span is final, while nullopt sends the
    // caller to the ALM graph. A node that is not virtual has no business here and is an error.
    if (!is_virtual(node)) report_not_physical(node);
    // A pin inside an ALM: the ALM graph answers, and without virtual nodes there is none to go to.
    if (!m_enable_virtual_nodes) return std::span<const std::uint32_t>{};
    return std::nullopt;
}

// Empties `result` but keeps its storage, so a search that passes the same vector again seldom
// allocates. Rows the host can answer are converted straight into it; the others pass through the
// ALM graph and come back as device ids.
void DYGR_GRAPH_WRAPPER::get_fanouts(NODE_ID node, std::vector<NODE_ID>& result) const
{
    result.clear();
    if (const auto host = in_place_fanouts(node)) {
        result.resize(host->size());
        std::transform(host->begin(), host->end(), result.begin(),
                       [](std::uint32_t index) { return NODE_ID{static_cast<std::int64_t>(index)}; });
        return;
    }
    std::vector<ALM_VIRTUAL_ID>& internal = alm_neighbour_ids();
    alm_graph().get_fanouts(to_alm_virtual_id(node), internal);
    append_alm_nodes(internal, result);
}

// The side of the ALM decides who answers. An ALM input is driven by host wires, so the host knows
// its fanins although its fanouts are virtual. An ALM output is driven from inside the ALM, so
// without virtual nodes it has no fanins and a route starts there.
void DYGR_GRAPH_WRAPPER::get_fanins(NODE_ID node, std::vector<NODE_ID>& result) const
{
    result.clear();
    const ALM_NODE_KIND kind = get_node_kind(node);
    if (kind == ALM_NODE_KIND::ALM_INPUT_SIDE || kind == ALM_NODE_KIND::ALM_OUTPUT ||
        kind == ALM_NODE_KIND::ALM_OUTPUT_SIDE) {
        if (!m_enable_virtual_nodes) return;
        std::vector<ALM_VIRTUAL_ID>& internal = alm_neighbour_ids();
        alm_graph().get_fanins(to_alm_virtual_id(node), internal);
        append_alm_nodes(internal, result);
    } else {
        append_host_fanins(node, result);
    }
}

// Writes from the front of `result` and sets its size, so it relies on get_fanins having emptied
// the vector; nodes already in it would be overwritten.
void DYGR_GRAPH_WRAPPER::append_host_fanins(NODE_ID node, std::vector<NODE_ID>& result) const
{
    check_host_mode();
    // The host's range of the fanin gids, read in place: asked fanin by fanin, each was a call.
    const int gid = m_device_util.get_route_element(node).get_gid();
    const DYGR_GID_ITERATOR begin = m_device_util.get_route_info()->begin_fanin_gids(gid);
    const DYGR_GID_ITERATOR end = m_device_util.get_route_info()->end_fanin_gids(gid);
    const std::ptrdiff_t count = end - begin;
    // The count must stay below 65535, the largest uint16_t.
    if (!(count < std::numeric_limits<uint16_t>::max()))
        TARVON_INTERNAL_ERROR("fanin_size < std::numeric_limits<uint16_t>::max()");
    // A first fanin joined only by a virtual edge is no routing resource.
    const std::ptrdiff_t first =
        count > 0 && m_device_util.get_route_element(NODE_ID{dev_routing_index_of_gid(*begin)}).has_only_virtual_edge()
            ? 1
            : 0;
    // Five fanins of which the first has only a virtual edge give four nodes. Just the first is
    // tested.
    result.resize(static_cast<size_t>(count - first));
    std::transform(begin + first, end, result.begin(),
                   [](int fanin) { return NODE_ID{dev_routing_index_of_gid(fanin)}; });
}

// Adds to what `result` holds. Ids are translated one by one, so LAB_REs come out as physical
// nodes and inner pins as virtual ones.
void DYGR_GRAPH_WRAPPER::append_alm_nodes(const std::vector<ALM_VIRTUAL_ID>& internal_ids,
                                          std::vector<NODE_ID>& result) const
{
    result.reserve(result.size() + internal_ids.size());
    for (ALM_VIRTUAL_ID id : internal_ids) result.push_back(from_alm_virtual_id(id));
}

// Searches the parent's fanouts from front to back, with a list of its own on every call, so the
// cost grows with the parent's fanout.
bool DYGR_GRAPH_WRAPPER::is_children_of(NODE_ID node, NODE_ID parent) const
{
    std::vector<NODE_ID> fanouts;
    get_fanouts(parent, fanouts);
    return std::find(fanouts.begin(), fanouts.end(), node) != fanouts.end();
}

// Physical rows are counted without a copy. For a node inside an ALM the list has to be built to
// learn its length.
int DYGR_GRAPH_WRAPPER::get_num_fanouts(NODE_ID node) const
{
    if (const auto host = in_place_fanouts(node)) return static_cast<int>(host->size());
    std::vector<NODE_ID> fanouts;
    get_fanouts(node, fanouts);
    return static_cast<int>(fanouts.size());
}

// ---- fanout limits ----

int DYGR_GRAPH_WRAPPER::get_fanout_limit(NODE_ID node) const
{
    if (is_virtual(node)) return INT_MAX;
    // The unsigned cast turns a negative id into a huge one, so one comparison catches ids below
    // and beyond the array.
    if (static_cast<std::uint64_t>(node.value) >= m_fanout_rows.size()) report_not_physical(node);
    const std::int16_t limit = m_fanout_rows[node.index()].fanout_limit;
    if (limit == FANOUT_ROW::UNDESCRIBED) TARVON_INTERNAL_ERROR("elem_desc");
    return limit == FANOUT_ROW::NO_LIMIT ? INT_MAX : limit;
}

// Tells whether stepping from node to next would take the node past its limit. Reaching the limit
// exactly is allowed. A current_fanout already above the limit is not an answer but an error,
// since an earlier step should have been refused.
bool DYGR_GRAPH_WRAPPER::exceeds_fanout_limit(NODE_ID node, NODE_ID next, bool two_tlp_sink, int current_fanout) const
{
    const int limit = get_fanout_limit(node);
    if (limit == INT_MAX) return false;
    const bool over = current_fanout > limit;
    // No step uses more than two fanouts, so far below the limit there is nothing to count. Asked for every fanout
    // of a limited node: no stream is made while the message is off.
    const bool far_below = !over && static_cast<std::int64_t>(current_fanout) + 2 <= limit;
    // With a limit of 5, a current fanout of 3 cannot go over, as 3 + 2 is 5. At 4 the real count
    // matters: one more fits, two more make 6.
    if (far_below && !m_message_manager->is_enabled(TARVON_FANOUT)) return false;
    // An overrun goes to the error stream so that the nodes and numbers are printed before the
    // internal error below.
    MESSAGE_STREAM stream = over ? m_message_manager->get_stream(TARVON_ERROR)
                                 : m_message_manager->get_stream(TARVON_FANOUT, static_cast<std::int64_t>(node.value));
    // The message may be enabled in general and still be off for this node, which only the stream
    // can tell.
    if (far_below && !stream.is_enabled()) return false;
    const int added = get_physical_fanout(node, next, two_tlp_sink);
    if (stream.is_enabled()) {
        stream << "Fanout of " << node << " " << get_node_name(node) << "  to " << next << " " << get_node_name(next)
               << "\n";
        stream << "  fanout_limit=" << limit << ", current_fanout=" << current_fanout << ",  new_fanout=" << added
               << "\n";
    }
    if (over) TARVON_INTERNAL_ERROR("Fanout limit exceeded");
    // Summed in 64 bits so that a very large count cannot wrap round and look small.
    return static_cast<std::int64_t>(current_fanout) + added > limit;
}

// Counts how many fanouts a step really uses. The answer is 2 when a LAB line enters a C or D
// input of an ALM and the sink needs two TLPs, because the same line must then also drive the twin
// input that get_path_to_second_sink adds. Every other step counts 1.
int DYGR_GRAPH_WRAPPER::get_physical_fanout(NODE_ID node, NODE_ID next, bool two_tlp_sink) const
{
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_FANOUT, static_cast<std::int64_t>(node.value));
    stream << "Physical fanout of node " << node << " " << printable_gid(node_id_to_gid(node)) << " to node " << next
           << " " << printable_gid(node_id_to_gid(next));
    const bool lab_line_to_leim = get_base_family_enum() != DEV_FAMILY_SOLWENN && is_lab_line(node) &&
                                  !is_virtual(next) &&
                                  (get_dev_element_enum(next) == DEV_ELEMENT_LEIM || is_lab_re(next));
    if (!lab_line_to_leim) {
        stream << " is 1.\n";
        return 1;
    }
    if (is_cd_leim_lab_re(next) && two_tlp_sink) {
        stream << " is 2. LL->LEIM with two TLPs(6LUT).\n";
        return 2;
    }
    stream << " is 1. LL->LEIM with one TLP.\n";
    return 1;
}

// ---- names and places ----

std::string DYGR_GRAPH_WRAPPER::get_node_name(NODE_ID node) const
{
    if (node == INVALID_NODE_ID) return INVALID_NODE_NAME;
    if (is_virtual(node)) return alm_graph().get_node_name(alm_virtual_id_of(node));
    return m_device_util.get_node_name(node);
}

// NODE_LOCATION takes y before x, unlike get_xy. A virtual node is no device element and reports
// element 0.
NODE_LOCATION DYGR_GRAPH_WRAPPER::get_location(NODE_ID node) const
{
    const auto [x, y] = get_xy(node);
    if (is_virtual(node)) return {get_location_index(node), y, x, 0};
    return {index_and_length(node).index, y, x, packed_physical(node).element};
}

// For a physical node this is the tile that drives it, so it can differ from the x and y of
// get_node.
std::pair<int, int> DYGR_GRAPH_WRAPPER::get_xy(NODE_ID node) const
{
    if (is_virtual(node)) return alm_graph().get_xy(alm_virtual_id_of(node));
    const DYGR_PACKED_NODE& p = packed_physical(node);
    return {p.x, p.y};
}

// Directions other than these four, such as that of an element that is no wire, become NONE.
WIRE_DIRECTION DYGR_GRAPH_WRAPPER::get_direction(NODE_ID node) const
{
    switch (get_dygr_direction(node)) {
    case DEV_DIRECTION_LEFT: return WIRE_DIRECTION::LEFT;
    case DEV_DIRECTION_RIGHT: return WIRE_DIRECTION::RIGHT;
    case DEV_DIRECTION_UP: return WIRE_DIRECTION::UP;
    case DEV_DIRECTION_DOWN: return WIRE_DIRECTION::DOWN;
    default: return WIRE_DIRECTION::NONE;
    }
}

// ---- element tests ----

bool DYGR_GRAPH_WRAPPER::is_lab_line(NODE_ID node) const
{
    // The virtual test has to come first: the element is read from the packed records, which cover
    // physical nodes. The tests below keep the same order.
    return !is_virtual(node) && get_dev_element_enum(node) == DEV_ELEMENT_LAB_LINE;
}

bool DYGR_GRAPH_WRAPPER::is_long_wire(NODE_ID node) const
{
    return !is_virtual(node) && m_device_util.is_long_wire(get_dev_element_enum(node));
}

bool DYGR_GRAPH_WRAPPER::is_kelo(NODE_ID node) const
{
    if (is_virtual(node)) return false;
    // The KELO utility works on host gids, not node ids, hence the conversion.
    return m_kelo_util->is_kelo(node_id_to_gid(node).value, m_device_util.get_route_info(),
                                m_device_util.get_place_info());
}

bool DYGR_GRAPH_WRAPPER::is_lab_re(NODE_ID node) const
{
    return !is_virtual(node) && get_dev_element_enum(node) == DEV_ELEMENT_LAB_RE;
}

bool DYGR_GRAPH_WRAPPER::is_lab_local(NODE_ID node) const
{
    return !is_virtual(node) && packed_physical(node).is_lab_local();
}

bool DYGR_GRAPH_WRAPPER::is_wire(NODE_ID node) const
{
    return !is_virtual(node) && m_device_util.is_wire(get_dev_element_enum(node));
}

// Horizontal and vertical wires are recognised by the kind of their element, LAB lines and LAB
// outputs by the element itself. An invalid node is an error here and not a plain false.
bool DYGR_GRAPH_WRAPPER::is_core_routing(NODE_ID node) const
{
    if (node == INVALID_NODE_ID) TARVON_INTERNAL_ERROR("node_id != KGL::INVALID_ID");
    if (is_virtual(node)) return false;
    const int kind = get_element_kind(node);
    const int element = get_dev_element_enum(node);
    return kind == DEV_ELEMENT_KIND_H_WIRE || kind == DEV_ELEMENT_KIND_V_WIRE || element == DEV_ELEMENT_LAB_LINE ||
           element == DEV_ELEMENT_LAB_OUT_RE;
}

bool DYGR_GRAPH_WRAPPER::is_alm_input_lab_re(NODE_ID node) const
{
    return !is_virtual(node) && get_node_kind(node) == ALM_NODE_KIND::ALM_INPUT;
}

bool DYGR_GRAPH_WRAPPER::is_alm_output_lab_re(NODE_ID node) const
{
    return !is_virtual(node) && get_node_kind(node) == ALM_NODE_KIND::ALM_OUTPUT;
}

// Virtual nodes and families other than JEXOR always qualify. The exclusions are raw element
// numbers with both ends of each range included, so they hold for that family's numbering alone.
bool DYGR_GRAPH_WRAPPER::supports_congestion_rebate(NODE_ID node) const
{
    if (is_virtual(node) || get_family_enum() != DEV_FAMILY_JEXOR) return true;
    const int e = get_dev_element_enum(node);
    const bool excluded = (e >= 302 && e <= 307) || (e >= 2887 && e <= 2889) || e == 2907 || e == 2908;
    return !excluded;
}

// The test for an ALM input must come first, because other nodes have indexes whose remainder
// would match by chance.
bool DYGR_GRAPH_WRAPPER::is_cd_leim_lab_re(NODE_ID node) const
{
    return is_alm_input_lab_re(node) && is_cd_leim_position(get_location_index(node));
}

// ---- LUT6 twin inputs ----

NODE_ID DYGR_GRAPH_WRAPPER::get_twin_lut6_lab_re(NODE_ID node) const
{
    if (get_base_family_enum() == DEV_FAMILY_SOLWENN)
        TARVON_INTERNAL_ERROR("get_base_family_enum() != DEV_FAMILY_SOLWENN");
    if (!is_alm_input_lab_re(node)) TARVON_INTERNAL_ERROR("Trying to convert a node that is not a lab_re");
    const DYGR_ROUTE_NODE record = get_node(node);
    int twin_index = record.index;
    switch (record.index % 8) {
    case DEV_LEIM_D0: twin_index += 5; break;
    case DEV_LEIM_C0: twin_index += 3; break;
    case DEV_LEIM_C1: twin_index -= 3; break;
    case DEV_LEIM_D1: twin_index -= 5; break;
    default: TARVON_INTERNAL_ERROR("Trying to convert a node that is not a C0, D0, C1, or D1 lab_re");
    }
    // The gid lookup needs `n`, which the packed record does not hold, so the host's record was
    // read above.
    const int gid = m_device_util.get_route_info()->get_route_element_gid(DEV_ELEMENT_LAB_RE, record.x, record.y,
                                                                          record.n, twin_index);
    const NODE_ID twin = gid_to_node_id(ROUTING_GID{gid});
    // The lookup may return a gid that names no ALM input, so the result is checked before a route
    // is built on it.
    if (!is_alm_input_lab_re(twin)) TARVON_INTERNAL_ERROR("is_alm_input_lab_re(twin_node_id)");
    return twin;
}

// The node must already be virtual, as its id is unpacked without conversion; a LAB_RE belongs in
// get_twin_lut6_lab_re.
NODE_ID DYGR_GRAPH_WRAPPER::get_twin_lut6_virtual_sink(NODE_ID node) const
{
    if (get_base_family_enum() == DEV_FAMILY_SOLWENN)
        TARVON_INTERNAL_ERROR("get_base_family_enum() != DEV_FAMILY_SOLWENN");
    return device_node_of(alm_graph().get_twin_lut6_virtual_sink(alm_virtual_id_of(node)));
}

// Hands the ends of a connection to the ALM graph. An end that is a physical node has no pin
// inside an ALM and is passed as UNDEFINED_NODE.
void DYGR_GRAPH_WRAPPER::set_alm_graph(NODE_ID source, NODE_ID sink, const ROUTED_INPUTS* routed_inputs,
                                       const RR_NODE_FILTER* node_filter)
{
    const auto internal = [this](NODE_ID node) {
        return is_virtual(node) ? alm_virtual_id_of(node) : ALM_VIRTUAL_NODES::UNDEFINED_NODE;
    };
    m_alm_virtual_graph->prepare_connection(internal(source), internal(sink), routed_inputs,
                                            leim_unrouted_test(node_filter));
}

// The returned test keeps this wrapper and the filter by pointer and reads them when it is called,
// so both must outlive it. Without a filter every LEIM counts as unrouted.
LEIM_UNROUTED_TEST DYGR_GRAPH_WRAPPER::leim_unrouted_test(const RR_NODE_FILTER* node_filter) const
{
    return [this, node_filter](ALM_VIRTUAL_ID leim) {
        return node_filter == nullptr || !node_filter->is_used(from_alm_virtual_id(leim));
    };
}

// Builds the second branch of a LUT6 connection, from the LAB line the path already uses to the
// twin of its sink, in the order of signal flow. For a virtual sink whose twin LAB_RE hangs
// directly on a LAB line that is three nodes: LAB line, twin LAB_RE, twin sink. The result is
// empty when the family has no such pairs or the path holds no LUT6 start.
std::vector<NODE_ID> DYGR_GRAPH_WRAPPER::get_path_to_second_sink(const std::vector<HEAP_ELEM*>& path) const
{
    std::vector<NODE_ID> result;
    const int base_family = get_base_family_enum();
    if (base_family == 43 || base_family == DEV_FAMILY_SOLWENN) return result;

    const std::optional<LUT6_ROUTE_START> start = find_lut6_route_start(*this, path);
    if (!start) return result;
    const NODE_ID path_lab_line = start->lab_line;
    const NODE_ID twin = get_twin_lut6_lab_re(start->lab_re);
    const NODE_ID last = path.back()->node_id;
    // The twin is of the same sort as the end of the path: a pin inside the ALM if it ends on one,
    // otherwise the LAB_RE.
    const NODE_ID twin_sink = is_virtual(last) ? get_twin_lut6_virtual_sink(last) : twin;

    // Walk back from the twin sink to a LAB line, which becomes the one the path already uses.
    result.reserve(4);
    result.insert(result.begin(), twin_sink);
    std::vector<NODE_ID> fanins;
    NODE_ID current = twin_sink;
    while (true) {
        NODE_ID previous;
        if (is_virtual(current)) {
            // Only the starting node of the walk may be virtual. Its predecessor is known to be
            // the twin LAB_RE, so the ALM graph is not asked, whose fanins could lead to another
            // input.
            if (current != twin_sink) TARVON_INTERNAL_ERROR("curr_node==twin_sink_id");
            previous = twin;
        } else {
            get_fanins(current, fanins);
            if (fanins.empty()) TARVON_INTERNAL_ERROR("!fanins.empty()");
            // One fanin is enough, since the LAB line found this way is replaced in any case.
            previous = fanins.front();
        }
        if (is_lab_line(previous)) {
            // Both inputs must carry the same signal, so the line met here gives way to the one
            // the path occupies; keeping it would claim a second LAB line.
            result.insert(result.begin(), path_lab_line);
            return result;
        }
        result.insert(result.begin(), previous);
        current = previous;
    }
}

// ---- virtual terminals ----

std::string DYGR_GRAPH_WRAPPER::virtual_graph_name(NODE_ID node) const
{
    return m_message_manager->is_enabled(TARVON_VIRTUAL_GRAPH) ? get_node_name(node) : std::string();
}

// Moves a sink from the LAB_RE to the pin behind it. Where no pin can be given, the LAB_RE comes
// back with zero delay, so the caller may use the result in the same way whether or not the sink
// moved.
VIRTUAL_ENDPOINT DYGR_GRAPH_WRAPPER::get_virtual_sink(NODE_ID sink, const CDB_ATOM_ITERM* iterm) const
{
    if (!is_alm_input_lab_re(sink) || !m_alm_virtual_graph) return {sink, MINMAX_DELAY::zero()};
    const DYGR_ROUTE_NODE record = get_node(sink);
    const std::string name = virtual_graph_name(sink);
    const auto terminal = m_alm_virtual_graph->get_virtual_sink(iterm, record.x, record.y, record.index, name);
    if (!terminal) return {sink, MINMAX_DELAY::zero()};
    const NODE_ID node = device_node_of(terminal->node);
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_VIRTUAL_GRAPH);
    stream << "sink tlp_id: " << sink << " " << name << "\n"
           << "  --> Virtual sink id=" << get_node_name(node) << "\n"
           << "  --> Extra sink delay=" << terminal->delay << "\n";
    return {node, terminal->delay};
}

// The counterpart for the start of a route; it accepts ALM outputs where get_virtual_sink accepts
// ALM inputs.
VIRTUAL_ENDPOINT DYGR_GRAPH_WRAPPER::get_virtual_source(NODE_ID source, const CDB_ATOM_OTERM* oterm) const
{
    if (!is_alm_output_lab_re(source) || !m_alm_virtual_graph) return {source, MINMAX_DELAY::zero()};
    const DYGR_ROUTE_NODE record = get_node(source);
    const std::string name = virtual_graph_name(source);
    const auto terminal = m_alm_virtual_graph->get_virtual_source(oterm, record.x, record.y, record.index, name);
    if (!terminal) return {source, MINMAX_DELAY::zero()};
    const NODE_ID node = device_node_of(terminal->node);
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_VIRTUAL_GRAPH);
    stream << "source tlp_id: " << source << " " << name << "\n"
           << "  --> Virtual source id=" << get_node_name(node) << "\n"
           << "  --> Extra source delay=" << terminal->delay << "\n";
    return {node, terminal->delay};
}

// Either end may be a pin or a LAB_RE of the ALM. A node outside the ALMs is stopped by the
// conversion.
MINMAX_DELAY DYGR_GRAPH_WRAPPER::get_virtual_edge_delay(NODE_ID node, NODE_ID child) const
{
    return alm_graph().get_edge_delay(to_alm_virtual_id(node), to_alm_virtual_id(child));
}

// Searches backwards from the ALM output to any of the given sources, depth first, with whole
// paths on the stack. The fanin pushed last is followed first, and the first hit is returned,
// which need not be the shortest path. The result runs from source to tlp and is empty if no
// source is reached.
std::vector<NODE_ID> DYGR_GRAPH_WRAPPER::get_virtual_source_to_tlp_path(NODE_ID tlp,
                                                                        const std::vector<NODE_ID>& sources) const
{
    if (!is_alm_output_lab_re(tlp)) TARVON_INTERNAL_ERROR("is_alm_output_lab_re(tlp_id)");
    std::stack<std::vector<NODE_ID>> partial_paths;
    partial_paths.push({tlp});
    std::vector<NODE_ID> fanins;
    // No visited nodes are remembered, so a loop in the graph would never end. The counter allows
    // one hundred expansions and makes the next one an error.
    for (int watch_dog = 100; !partial_paths.empty(); --watch_dog) {
        if (watch_dog == 0) TARVON_INTERNAL_ERROR("--watch_dog");
        // The path is moved out before pop destroys the top element, and the pushes below need it
        // off the stack.
        const std::vector<NODE_ID> path = std::move(partial_paths.top());
        partial_paths.pop();
        get_fanins(path.back(), fanins);
        for (NODE_ID fanin : fanins) {
            std::vector<NODE_ID> longer = path;
            longer.push_back(fanin);
            if (std::find(sources.begin(), sources.end(), fanin) != sources.end()) {
                // The path was grown from the tlp backwards and is turned round to follow the
                // signal.
                std::reverse(longer.begin(), longer.end());
                return longer;
            }
            partial_paths.push(std::move(longer));
        }
    }
    return {};
}

bool DYGR_GRAPH_WRAPPER::is_alm_cell_input(NODE_ID node) const
{
    return is_virtual(node) && ALM_VIRTUAL_GRAPH::is_cell_input(alm_virtual_id_of(node));
}

bool DYGR_GRAPH_WRAPPER::is_alm_cell_output(NODE_ID node) const
{
    return is_virtual(node) && ALM_VIRTUAL_GRAPH::is_cell_output(alm_virtual_id_of(node));
}

bool DYGR_GRAPH_WRAPPER::is_wirelut_node(NODE_ID node) const
{
    return is_virtual(node) && alm_graph().is_wirelut_node(alm_virtual_id_of(node));
}

// A pin that is no ALM input, or a wrapper without an ALM graph, has no wire LUT to pass and
// counts as direct.
bool DYGR_GRAPH_WRAPPER::enters_register_directly(NODE_ID pin, const CDB_ATOM_ITERM* iterm) const
{
    return !m_alm_virtual_graph || !is_alm_input_lab_re(pin) ||
           m_alm_virtual_graph->enters_register_directly(iterm, get_node(pin).index);
}

KSYM DYGR_GRAPH_WRAPPER::get_port_name(NODE_ID node) const
{
    // The ALM graph looks port names up by location index and not by node id.
    return alm_graph().get_port_name(get_location_index(node));
}

// ---- host-graph specific ----

int DYGR_GRAPH_WRAPPER::get_device_enum() const { return m_device_util.get_device_enum(); }

// Not the mirror of has_virtual_fanins: a boundary LAB_RE is virtual on its inner side alone,
// which is the fanout side for an ALM input and the fanin side for an ALM output.
bool DYGR_GRAPH_WRAPPER::has_virtual_fanouts(NODE_ID node) const
{
    const ALM_NODE_KIND kind = get_node_kind(node);
    return kind == ALM_NODE_KIND::ALM_INPUT || kind == ALM_NODE_KIND::ALM_INPUT_SIDE ||
           kind == ALM_NODE_KIND::ALM_OUTPUT_SIDE;
}

// Lists the same kinds for which get_fanins asks the ALM graph; the two have to change together.
bool DYGR_GRAPH_WRAPPER::has_virtual_fanins(NODE_ID node) const
{
    const ALM_NODE_KIND kind = get_node_kind(node);
    return kind == ALM_NODE_KIND::ALM_INPUT_SIDE || kind == ALM_NODE_KIND::ALM_OUTPUT ||
           kind == ALM_NODE_KIND::ALM_OUTPUT_SIDE;
}

// Reads the host's own record, for callers that need fields the packed one lacks or the element's
// own tile instead of its driver's.
DYGR_ROUTE_NODE DYGR_GRAPH_WRAPPER::get_node(NODE_ID node) const
{
    if (is_virtual(node)) {
        // Printed first because the internal error does not say which node was passed.
        tarvon_debug_print("DYGR_GRAPH_WRAPPER::get_node: need to convert %s from virtual to physical!",
                           get_node_name(node));
        TARVON_INTERNAL_ERROR("!is_virtual(id)");
    }
    return m_device_util.get_route_element(node).get_route_node();
}

DEV_DIRECTION DYGR_GRAPH_WRAPPER::get_dygr_direction(NODE_ID node) const
{
    return static_cast<DEV_DIRECTION>(packed_physical(node).direction);
}

int DYGR_GRAPH_WRAPPER::get_location_index(NODE_ID node) const
{
    if (is_virtual(node)) return alm_graph().get_location_index(alm_virtual_id_of(node));
    return index_and_length(node).index;
}

ALM_NODE_KIND DYGR_GRAPH_WRAPPER::get_node_kind(NODE_ID node) const
{
    if (is_virtual(node)) return alm_graph().get_node_kind(alm_virtual_id_of(node));
    return static_cast<ALM_NODE_KIND>(packed_physical(node).node_kind);
}

// Gives a node the id the ALM graph knows it by. A virtual node already contains that id; a LAB_RE
// at the boundary gets one made from its tile, ALM and index. Anything outside the ALMs is an
// error.
ALM_VIRTUAL_ID DYGR_GRAPH_WRAPPER::to_alm_virtual_id(NODE_ID node) const
{
    if (get_node_kind(node) == ALM_NODE_KIND::OUTSIDE_ALM)
        TARVON_INTERNAL_ERROR("can_be_converted_to_internal_node(node_id)");
    if (is_virtual(node)) return alm_virtual_id_of(node);
    if (!is_lab_re(node)) TARVON_INTERNAL_ERROR("is_lab_re(node_id)");
    // The wrapper's records, not the host element: a search asks this of every ALM boundary it expands or prices.
    // An ALM's LAB_RE has no direction, so the tile it is driven from is its own.
    const DYGR_PACKED_NODE& record = packed_physical(node);
    const int index = index_and_length(node).index;
    const int alm_id = m_device_util.get_alm_id(index);
    if (alm_id > MAX_ALM_ID) {
        tarvon_debug_print("alm_id %i, node %s", alm_id, get_node_name(node));
        TARVON_INTERNAL_ERROR("alm_id out of range!");
    }
    return alm_graph().get_lab_re_node_id(record.x, record.y, alm_id, index);
}

// The way back from to_alm_virtual_id. The ALM graph has nodes of its own for the boundary
// LAB_REs; these are turned into the device's nodes, so a LAB_RE keeps one NODE_ID whichever side
// a search comes from. Inner nodes become virtual NODE_IDs.
NODE_ID DYGR_GRAPH_WRAPPER::from_alm_virtual_id(ALM_VIRTUAL_ID internal_id) const
{
    const ALM_VIRTUAL_NODES& alm = alm_graph();
    if (!alm.is_virtual(internal_id)) TARVON_INTERNAL_ERROR("m_alm_virtual_graph->is_virtual(internal_id)");
    const ALM_NODE_KIND kind = alm.get_node_kind(internal_id);
    if (kind != ALM_NODE_KIND::ALM_INPUT && kind != ALM_NODE_KIND::ALM_OUTPUT) return device_node_of(internal_id);
    if (!alm.is_lab_re_node(internal_id)) TARVON_INTERNAL_ERROR("is_input_leim || is_output_lab_re");
    const auto [x, y] = alm.get_xy(internal_id);
    const int gid = m_device_util.get_route_info()->get_route_element_gid(DEV_ELEMENT_LAB_RE, x, y, 0,
                                                                          alm.get_location_index(internal_id));
    // If the host's gid is not a routing gid of a known element, the result is INVALID_NODE_ID and
    // no error is raised here.
    return gid_to_node_id(ROUTING_GID{gid});
}

int DYGR_GRAPH_WRAPPER::get_clock_re_gid_for_kelo(int gid) const
{
    return m_kelo_util->get_any_clk_re_gid_for_kelo(gid, {DEV_ELEMENT_ROW_CLOCK}, 10);
}

}  // namespace TARVON
