// How a kelo at a candidate node changes the delays of the two arcs that meet at it: the skew of the row
// clock serving the node (one step more on a LEIM), the register parameters of the node against those of
// the kelo's former site, and a guardband per clock-tree level between the former and the new spine tap.

#include <array>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_router_services.h"
#include "fitter/tarvon/ir/tarvon_kelo_manager.h"
#include "fitter/tarvon/ostrel_interface/tarvon_dygr_graph_wrapper.h"
#include "host/device/h/dev_constants.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/place/h/lchip_kelo_manager.h"
#include "host/timing/h/fdi_timing_model.h"

namespace TARVON {

namespace {

// Picoseconds by delay index. The row clock's index and the LEIM level both look up their skew
// here.
constexpr std::array<std::int64_t, 5> ROWCLOCK_SKEW_PS{0, 100, 225, 350, 475};
// Atom parameter standing for the register's LEIM delay attribute.
constexpr int LEIM_DELAY_PARAMETER = 73;
// Added to the result of setup_cell_type(): element 271 has its setup time at type 149 and its
// clock-to-output at 150.
constexpr int SETUP_OFFSET = 0;      // the setup time's cell type
constexpr int CLOCK_OUT_OFFSET = 1;  // clock-to-output is the next cell type

// The level is an index into ROWCLOCK_SKEW_PS, with -1 for none; the text is only printed.
struct LEIM_LEVEL {
    int level;
    const char* text;
};

LEIM_LEVEL leim_level(long long attribute)
{
    // Attributes and levels part after 2: attribute 3 is unknown, while 4 means level 3 and 5
    // means level 4.
    switch (attribute) {
    case 0: return {0, "LEIM Level 0"};
    case 1: return {1, "LEIM Level 1"};
    case 2: return {2, "LEIM Level 2"};
    case 4: return {3, "LEIM Level 3"};
    case 5: return {4, "LEIM Level 4"};
    default: return {-1, "LEIM Level Unknown"};
    }
}

// FDI cell type of the register setup time at a site of this element.
int setup_cell_type(int element)
{
    switch (element) {
    case 271: return 149;
    case 273: return 152;
    case 274: return 155;
    case 276: return 158;
    case 278: return 164;
    case 283: return 140;
    case 284: return 137;
    case 287: return 203;
    case 292: return 170;
    case 293: return 173;
    case 294: return 176;
    case 297: return 179;
    case 300: return 182;
    case 3237: return 167;
    case 3238: return 143;
    case 3239: return 146;
    case 3241: return 197;
    default: return 134;
    }
}

// Row-clock skew of a delay index; an index outside the table counts as its nearest end.
std::int64_t rowclock_skew(int index)
{
    // With five entries, index -1 gives 0 ps and index 7 gives 475 ps.
    const int last = static_cast<int>(ROWCLOCK_SKEW_PS.size()) - 1;
    return ROWCLOCK_SKEW_PS[static_cast<std::size_t>(index < 0 ? 0 : (index > last ? last : index))];
}

}  // namespace

// Returns the setup or clock-to-output delay, chosen by the offset, of a register at the node, in
// picoseconds. Without a timing model or cell data it returns a default MINMAX_DELAY instead of
// failing.
MINMAX_DELAY KELO_MANAGER::register_parameter(NODE_ID node, int offset) const
{
    const int cell_type = setup_cell_type(m_graph->get_dev_element_enum(node)) + offset;
    if (!(cell_type < FDI_CELL_DELAY_MAX)) TARVON_INTERNAL_ERROR("cell_type < FDI_CELL_DELAY_MAX");
    const FDI_CELL_DELAY* cell = m_timing_model ? m_timing_model->get_cell_delay(cell_type) : nullptr;
    if (cell == nullptr) return MINMAX_DELAY();
    return {seconds_to_picos(cell->get_delay(0, 0, 0)), seconds_to_picos(cell->get_delay(3, 0, 0)),
            seconds_to_picos(cell->get_delay(0, 1, 0)), seconds_to_picos(cell->get_delay(3, 1, 0))};
}

// Counts the steps from the former tap up to its lowest common ancestor with the new tap. Only the
// former side is counted: if the ancestor is the parent of the former tap's parent, the result is
// 2, however deep the new tap lies. The count is cached per pair.
std::int32_t KELO_MANAGER::spine_levels(std::uint32_t former_tap, std::uint32_t new_tap) const
{
    // The former tap fills the upper half, so the key is ordered: taps (1, 2) and (2, 1) get
    // separate entries, as their counts can differ.
    const std::uint64_t key = (std::uint64_t{former_tap} << 32) | new_tap;
    {
        // The inner block releases the read accessor before the code below takes a write accessor
        // on the same cache.
        SPINE_SKEW_CACHE::const_accessor cached;
        if (m_spine_skew_cache.find(cached, key)) return cached->second;
    }
    // Both taps must have been entered by index_spine_tap_res() before this call, because the
    // ancestor search works on routing ids and not on gids.
    const auto former_it = m_spine_tap_to_routing_id.find(former_tap);
    const auto new_it = m_spine_tap_to_routing_id.find(new_tap);
    if (former_it == m_spine_tap_to_routing_id.end() || new_it == m_spine_tap_to_routing_id.end()) {
        TARVON_INTERNAL_ERROR(
            "m_spine_tap_to_routing_id.find(kci.former_spine_tap_gid) != m_spine_tap_to_routing_id.end() && "
            "m_spine_tap_to_routing_id.find(new_spine_tap_gid) != m_spine_tap_to_routing_id.end()");
    }
    const int ancestor = m_cdb_re_routing->get_lowest_common_ancestor(former_it->second, new_it->second);
    std::int32_t levels = 0;
    // Taps without a common ancestor count as zero levels and so get no guardband.
    if (ancestor != -1) {
        for (int re = former_it->second; re != ancestor && re != -1; re = m_cdb_re_routing->get_parent_re(re)) ++levels;
    }
    // Two workers may compute the same pair at once: the first insertion wins and both use its value.
    SPINE_SKEW_CACHE::accessor entry;
    if (!m_spine_skew_cache.insert(entry, key)) return entry->second;
    // The accessor still holds the new entry, so another worker cannot read it before the count is
    // stored.
    entry->second = levels;
    return levels;
}

// Upstream is the arc that ends at the kelo and downstream the arc that leaves it. The skew,
// register and spine parts are added up in turn, and each early return keeps what has been added
// so far.
KELO_DELAY_ADJUSTMENTS KELO_MANAGER::get_delay_adjustments(NET_ID net, std::int32_t sink_index, int kelo_index,
                                                           NODE_ID node) const
{
    KELO_DELAY_ADJUSTMENTS result;
    // Looked up before the options are tested, so a kelo index that does not exist is an internal
    // error even with both adjustments off.
    const KELO_CONSTRAINT& kelo = get_constraint(net, sink_index, kelo_index);
    if (!m_skew_aware_routing && !m_uparam_adjust) return result;
    MESSAGE_STREAM stream = m_message_manager->get_stream(TARVON_DUMP_HOPS, net, sink_index);
    const int gid = m_graph->node_id_to_gid(node).value;

    if (m_skew_aware_routing) {
        const int rowclock = m_graph->get_clock_re_gid_for_kelo(gid);
        // Without a chip-level manager the index is 0, which means no row-clock skew.
        const int index = m_lchip_kelo_manager != nullptr
                              ? m_lchip_kelo_manager->get_delay_from_rowclk_gid(static_cast<std::uint32_t>(rowclock))
                              : 0;
        const int element = m_graph->get_dev_element_enum(node);
        stream << "New kelo dev type " << element << "\n";
        int level = -1;
        if (element == DEV_ELEMENT_LEIM) {
            long long attribute = 0;
            const NODE_ID former =
                kelo.former_gid != -1 ? m_graph->gid_to_node_id(ROUTING_GID{kelo.former_gid}) : INVALID_NODE_ID;
            // The LEIM level is read from the atom's own attribute, which is used only if the
            // former site was a LEIM too. Otherwise the level stays -1 and the row-clock skew
            // stands alone.
            if (former != INVALID_NODE_ID && m_graph->get_dev_element_enum(former) == DEV_ELEMENT_LEIM &&
                kelo.kelo_atom->get_parameter(LEIM_DELAY_PARAMETER, attribute)) {
                const LEIM_LEVEL leim = leim_level(attribute);
                tarvon_debug_print("Delay at LEIM is %lld", attribute);
                tarvon_debug_print("%s", leim.text);
                level = leim.level;
            }
            stream << "New KELO is on a leim, delay index is: " << level << "\n";
        }
        // Row-clock index 2 with LEIM attribute 4 gives 225 + 350 = 575 ps. A later clock at the
        // kelo relieves the arriving arc and delays the leaving one, so upstream drops by 575 and
        // downstream grows by 575.
        std::int64_t skew = rowclock_skew(index);
        if (level >= 0) skew += rowclock_skew(level);
        result.upstream -= MINMAX_DELAY{skew, skew, skew, skew};
        result.downstream += MINMAX_DELAY{skew, skew, skew, skew};
        stream << "Adding adjustment due to rowclk skew; old gid " << kelo.former_rowclock_gid << " new skew: " << skew
               << " gid " << rowclock << "\n";
    }

    // Kelos that are fixed in place, tied to the periphery or a LUTRAM, or without a former site
    // to compare with get the skew part alone; this skips the spine guardband as well.
    if (!m_uparam_adjust || kelo.former_gid == -1 || kelo.locked || kelo.p2c || kelo.c2p || kelo.lutram) return result;
    const NODE_ID former = m_graph->gid_to_node_id(ROUTING_GID{kelo.former_gid});
    if (former != INVALID_NODE_ID) {
        const MINMAX_DELAY tsu_former = register_parameter(former, SETUP_OFFSET);
        const MINMAX_DELAY tsu_node = register_parameter(node, SETUP_OFFSET);
        stream << "Kelo one uTsu: " << tsu_former << " Kelo two uTsu: " << tsu_node;
        const MINMAX_DELAY tco_former = register_parameter(former, CLOCK_OUT_OFFSET);
        const MINMAX_DELAY tco_node = register_parameter(node, CLOCK_OUT_OFFSET);
        stream << "Kelo one uTco: " << tco_former << " Kelo two uTco: " << tco_node;
        result.upstream += tsu_former - tsu_node;
        // Only the difference between the sites counts: 100 ps at the former site and 120 ps at
        // the node add 20 ps downstream.
        result.downstream += tco_node - tco_former;
        stream << "uth,utsu:" << result.upstream << " uTco:" << result.downstream << "\n";
    }
    if (kelo.former_spine_tap_gid == -1) return result;
    const auto former_tap = static_cast<std::uint32_t>(kelo.former_spine_tap_gid);
    // prepare_spine_taps() must have run for this connection, as it sets the former tap and
    // indexes it.
    if (!m_spine_tap_to_routing_id.contains(former_tap)) {
        TARVON_INTERNAL_ERROR("kci.former_spine_tap_gid == DEV_ILLEGAL_GLOBAL_ID || "
                              "m_spine_tap_to_routing_id.count(kci.former_spine_tap_gid)");
    }
    const int new_tap = m_lchip_kelo_manager != nullptr
                            ? m_lchip_kelo_manager->get_clock_spine_tap_re_driving_kelo(kelo.clk_oterm, gid)
                            : -1;
    // No tap drives the kelo at this node, or there is no manager to ask; the register and skew
    // parts still apply.
    if (new_tap == -1) {
        tarvon_debug_print("ERROR: Calling get_delay_adjustments on bad kelo");
        return result;
    }
    // Under the same tap the clock path has not changed, so no uncertainty is added and no tree
    // lookup is needed.
    if (static_cast<std::uint32_t>(new_tap) == former_tap) return result;
    const std::int64_t guard =
        static_cast<std::int64_t>(m_spine_guardband) * spine_levels(former_tap, static_cast<std::uint32_t>(new_tap));
    if (guard == 0) return result;
    // The first two values fall and the last two rise, which widens the delay range both ways. A
    // guardband of 10 over 3 levels gives -30, -30, 30, 30 on both arcs.
    const MINMAX_DELAY band{-guard, -guard, guard, guard};
    result.upstream += band;
    result.downstream += band;
    stream << "Added spine guardband " << guard << "\n";
    return result;
}

// Finds the spine tap that drove each kelo at its former site. Called from
// prepare_connection_kelos() when register adjustments are on, ahead of the delay queries that
// need the taps.
void KELO_MANAGER::prepare_spine_taps(std::vector<KELO_CONSTRAINT>& constraints)
{
    if (m_lchip_kelo_manager == nullptr) return;
    for (KELO_CONSTRAINT& kelo : constraints) {
        // A tap found in an earlier preparation is kept, so routing the connection again does not
        // repeat the query.
        if (kelo.former_spine_tap_gid != -1) continue;
        kelo.former_spine_tap_gid =
            m_lchip_kelo_manager->get_clock_spine_tap_re_driving_kelo(kelo.clk_oterm, kelo.former_gid);
        // One call indexes the spine taps of the clock's whole tree, so other kelos on that clock
        // usually find theirs already present.
        if (kelo.former_spine_tap_gid != -1 &&
            !m_spine_tap_to_routing_id.contains(static_cast<std::uint32_t>(kelo.former_spine_tap_gid)))
            index_spine_tap_res(kelo.clk_oterm);
    }
}

// Maps the gid of each spine tap in the clock's routing tree to its routing element id, which
// spine_levels() needs to climb the tree.
void KELO_MANAGER::index_spine_tap_res(const CDB_ATOM_OTERM* clock_oterm)
{
    if (m_cdb_re_routing == nullptr) TARVON_INTERNAL_ERROR("m_cdb_re_routing != nullptr");
    MESSAGE_STREAM stream = m_message_manager->get_stream(KELO_TIMING_ADJUST);
    if (stream.is_enabled())
        stream << "Indexing SPINE_TAP_REs for oterm of " << clock_oterm->get_my_node()->get_string_hpath() << "\n";
    const int root = m_cdb_re_routing->get_source_re(clock_oterm);
    // A clock without a routed source adds nothing to the map.
    if (root == -1) return;
    for (const int re : m_cdb_re_routing->get_subtree_preorder(root)) {
        if (!m_cdb_re_routing->is_routing_re(re)) continue;
        const int gid = m_cdb_re_routing->get_re_value(re);
        const NODE_ID node = m_graph->gid_to_node_id(ROUTING_GID{gid});
        // Elements whose gid has no node in the graph cannot be classified and are passed over
        // along with those that are not spine taps.
        if (node == INVALID_NODE_ID || m_graph->get_dev_element_enum(node) != DEV_ELEMENT_SPINE_TAP) continue;
        m_spine_tap_to_routing_id[static_cast<std::uint32_t>(gid)] = re;
        stream << "Added node_id: " << node << " gid: " << gid << " cdb_re: " << re << "\n";
    }
}

}  // namespace TARVON
