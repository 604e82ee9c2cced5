// The feature record of a candidate solution: where its driver and pin sit, what the route between them
// passes, the delays into the pin, the routing congestion at both ends and the driver's fan-out.

#include "fitter/fenro/h/fenro_apply_ml.h"

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_apply_soln.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_msg_debug.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "host/device/h/dev_device.h"
#include "host/device/h/dsym.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/netlist/h/cdb_chip_db_entry.h"
#include "host/netlist/h/cdb_re_routing.h"
#include "host/timing/h/tdb_edge.h"
#include "host/timing/h/tdb_node.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr DEV_ELEMENT_ENUM ML_LAB_LINE = 279;
// Equal to the scale given to the fan-out feature in the filter's feature groups, so the capped
// value stays within it.
constexpr int ML_FANOUT_CAP = 100;
constexpr int ML_FANIN_STEPS = 3;

struct ML_SITE
{
    // Stays 0 when the location resolves to no block or routing element; the coordinates then stay
    // 0 as well.
    DEV_ELEMENT_ENUM element = 0;
    int x = 0;
    int y = 0;
};

// Element kind and tile of a placement location or of a routing gid (a register on a routing element).
ML_SITE ml_site(const FENRO_DESIGN& design, int location)
{
    ML_SITE site;
    // The sign selects the lookup: zero and above is a placement index, below zero a routing gid.
    // The caller has already turned away -1, which stands for no location.
    if (location >= 0)
    {
        if (const DYGR_PLACE_BLOCK* block = design.get_place_info()->get_place_block(location))
            site = {block->get_element_enum(), block->get_x(), block->get_y()};
    }
    else if (const DYGR_ROUTE_ELEMENT* element = design.get_route_info()->get_route_element(location))
        site = {element->get_element_enum(), element->get_x(), element->get_y()};
    return site;
}

bool ml_is_wire(DEV_ELEMENT_ENUM element)
{
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DEV_ELEMENT_DESC* desc = device != nullptr ? device->get_basic_info()->get_element_by_enum(element) : nullptr;
    // A missing device or descriptor gives kind 0, so an unknown element is not taken for a wire.
    const int kind = desc != nullptr ? desc->get_int_data(DEV_ELEMENT_INT_KIND) : 0;
    return kind == 4 || kind == 5;
}

struct ML_ROUTE_SCAN
{
    // Input terminals on the whole routing tree through the pin's first LAB line; 0 when the walk
    // meets no such line.
    int tlp = 0;
    DEV_ELEMENT_ENUM wire = 0; // the first horizontal or vertical wire from the pin back
};

// Input-terminal elements of the routing tree that holds `re`.
int ml_count_tree_sinks(const CDB_RE_ROUTING& routing, int re)
{
    // Climbs to the root first, so the count covers the whole tree and not just the branch below
    // the given element. If a tree feeds five input terminals and the given element leads to one
    // of them, the result is 5.
    int root = re;
    while (routing.get_parent_re(root) != -1)
        root = routing.get_parent_re(root);
    int sinks = 0;
    for (const int element : routing.get_subtree_preorder(root))
        if (routing.is_port_re(element) && routing.get_port_record(element).m_iterm != nullptr)
            ++sinks;
    return sinks;
}

// Walks the pin's route back towards the driver, stopping at the driver's location or output.
ML_ROUTE_SCAN ml_scan_route(const FENRO_DESIGN& design, const CDB_ATOM_ITERM* pin, int driver_location,
                            int pin_location)
{
    ML_ROUTE_SCAN scan;
    const CDB_CHIP_DB_ENTRY* entry = design.get_chip_db_entry();
    const CDB_RE_ROUTING* routing = entry != nullptr ? entry->get_routing() : nullptr;
    if (routing == nullptr)
        return scan;
    bool tlp_counted = false;
    // Parent links lead from the sink to the source, so the first match found is the one nearest
    // the pin. Without a valid sink element the loop does not run and the scan stays at its zero
    // defaults.
    for (int re = routing->get_valid_sink_re(pin); re != -1; re = routing->get_parent_re(re))
    {
        if (routing->is_port_re(re))
        {
            // An output terminal marks the driver's end of the route; other ports are passed over.
            if (routing->get_port_record(re).m_oterm != nullptr)
                break;
            continue;
        }
        if (!routing->is_routing_re(re))
            continue;
        const int gid = routing->get_re_value(re);
        // A driver that sits on a routing element has that element's gid as its location, so the
        // walk must end here before the driver's own element is counted as part of the route.
        if (gid == driver_location)
            break;
        const DEV_ELEMENT_ENUM element = design.get_route_info()->get_element_enum(gid);
        // Only a pin placed on a block gets this count; one on a routing element has a negative
        // location. The flag keeps LAB lines further back from replacing the first one, even if
        // that one counted no sinks.
        if (element == ML_LAB_LINE && pin_location >= 0 && !tlp_counted)
        {
            scan.tlp = ml_count_tree_sinks(*routing, re);
            tlp_counted = true;
        }
        // Zero doubles as "none found yet", so wires nearer the driver do not overwrite the first.
        if (scan.wire == 0 && ml_is_wire(element))
            scan.wire = element;
    }
    return scan;
}

struct ML_FANIN_DELAYS
{
    int min_delay = 0;
    int max_delay = 0;
};

// Up to three first fan-in edges back from the pin's timing node.
ML_FANIN_DELAYS ml_fanin_delays(const FENRO_TDB_API& tdb, const CDB_ATOM_ITERM* pin)
{
    // The sums cover the steps that exist: a node without fan-in ends the walk early, and a pin
    // without a timing node leaves both at 0.
    ML_FANIN_DELAYS delays;
    const TDB_NODE* node = tdb.get_tdb_node_from_iterm(pin);
    for (int step = 0; step < ML_FANIN_STEPS && node != nullptr; ++step)
    {
        const std::vector<TDB_EDGE*> edges = node->get_fanin_edges();
        if (edges.empty())
            break;
        // Entries 1 and 3 feed the minimum, entries 0 and 2 the maximum. Delays of 120, 80, 110
        // and 90 add 80 to the minimum and 120 to the maximum.
        const std::array<int, 4> edge_delays = edges.front()->get_4_delays();
        delays.min_delay += std::min(edge_delays[1], edge_delays[3]);
        delays.max_delay += std::max(edge_delays[0], edge_delays[2]);
        node = edges.front()->get_src_node();
    }
    return delays;
}

struct ML_CONGESTION
{
    int occupancy = 0;
    int capacity = 0;
    // A tile without capacity reads as uncongested, which also avoids a division by zero; 30 used
    // of 40 gives 0.75.
    float ratio() const { return capacity != 0 ? static_cast<float>(occupancy) / static_cast<float>(capacity) : 0.0F; }
};

ML_CONGESTION ml_congestion(const TARVON::INCREMENTAL_ROUTER* router, const ML_SITE& site)
{
    // With no router the result is 0 of 0, so the congestion features become 0 and the record is
    // still completed.
    if (router == nullptr)
        return {};
    return {router->get_occupancy(site.x, site.y), router->get_capacity(site.x, site.y)};
}

const TARVON::INCREMENTAL_ROUTER* ml_incremental_router()
{
    const FENRO_AMU* amu = FENRO_AMU::Get();
    VCM* vcm = amu != nullptr ? amu->get_vcm() : nullptr;
    return vcm != nullptr ? vcm->get_incr_router() : nullptr;
}

std::uint64_t ml_count(int value)
{
    // Negative values are raised to 0 before the conversion, since -1 as an unsigned 64-bit number
    // would turn into an enormous feature value.
    return static_cast<std::uint64_t>(std::max(value, 0));
}
} // namespace

bool FENRO_APPLY_ML::record_features(const FENRO_APPLY_SOLN& soln)
{
    // Clearing comes before the early returns, so a candidate that cannot be described does not
    // leave the previous one's values behind.
    m_features->reset();
    if (soln.m_oterm == nullptr || soln.m_iterm == nullptr)
        return false;
    const int driver_location = soln.m_oterm->get_my_node()->get_location_index();
    const int pin_location = soln.m_iterm->get_my_node()->get_location_index();
    if (driver_location == -1 || pin_location == -1)
        return false;

    // Everything is gathered from the current netlist, routing and timing, so this has to run
    // before the candidate is applied.
    const ML_ROUTE_SCAN route = ml_scan_route(m_design, soln.m_iterm, driver_location, pin_location);
    const FENRO_TDB_API& tdb = *m_design.get_tdb();
    const ML_FANIN_DELAYS delays = ml_fanin_delays(tdb, soln.m_iterm);
    const ML_SITE driver = ml_site(m_design, driver_location);
    const ML_SITE pin = ml_site(m_design, pin_location);
    const TARVON::INCREMENTAL_ROUTER* router = ml_incremental_router();
    const ML_CONGESTION driver_congestion = ml_congestion(router, driver);
    const ML_CONGESTION pin_congestion = ml_congestion(router, pin);
    const int fanout = static_cast<int>(soln.m_oterm->fanout(CDB_TRAVERSE::FLATTEN).size());

    fenro_debug_printf("APPLY TRAIN: src_gid     : %s", m_design.get_location_name(driver_location));
    fenro_debug_printf("APPLY TRAIN: src_type    : %s", dsym_enum_to_string(driver.element));
    fenro_debug_printf("APPLY TRAIN: dst_gid     : %s", m_design.get_location_name(pin_location));
    fenro_debug_printf("APPLY TRAIN: dst_type    : %s", dsym_enum_to_string(pin.element));
    fenro_debug_printf("APPLY TRAIN: dst_route   : %s", dsym_enum_to_string(route.wire));
    fenro_debug_printf("APPLY TRAIN: TLP         : %d", route.tlp);
    // The slack and the minimum delay are only logged; neither goes into the feature record.
    fenro_debug_printf("APPLY TRAIN: slack       : %d", tdb.get_iterm_wns(soln.m_iterm));
    fenro_debug_printf("APPLY TRAIN: min_dly     : %d", delays.min_delay);
    fenro_debug_printf("APPLY TRAIN: SRC_CONG    : %6.4f (%d / %d)", static_cast<double>(driver_congestion.ratio()),
                       driver_congestion.occupancy, driver_congestion.capacity);
    fenro_debug_printf("APPLY TRAIN: DST_CONG    : %6.4f (%d / %d)", static_cast<double>(pin_congestion.ratio()),
                       pin_congestion.occupancy, pin_congestion.capacity);
    fenro_debug_printf("APPLY TRAIN: Fanout      : %d", fanout);

    // Two bits for each axis tell which way the pin lies from the driver, and an equal coordinate
    // sets neither. A driver at (10, 8) with its pin at (7, 12) gives 2 | 4 = 6. Opposite bits
    // exclude each other, so the largest value is 10.
    const int quadrant = (driver.x < pin.x ? 1 : 0) | (driver.x > pin.x ? 2 : 0) | (driver.y < pin.y ? 4 : 0) |
                         (driver.y > pin.y ? 8 : 0);
    m_features->set_feature(FENRO_ML_MOVE_TYPE, ml_count(soln.type_id()));
    m_features->set_feature(FENRO_ML_SRC_CELL_TYPE, driver.element);
    // The log shows the full fan-out while the feature is capped: 250 loads are recorded as 100.
    m_features->set_feature(FENRO_ML_SRC_FANOUT, ml_count(std::min(fanout, ML_FANOUT_CAP)));
    m_features->set_feature(FENRO_ML_DST_CELL_TYPE, pin.element);
    m_features->set_feature(FENRO_ML_DST_WIRE_TYPE, route.wire);
    m_features->set_feature(FENRO_ML_TLP, ml_count(route.tlp));
    // The ratios go through the float setter because an integer feature would lose their fraction.
    m_features->set_feature_float(FENRO_ML_SRC_CONG, driver_congestion.ratio());
    m_features->set_feature_float(FENRO_ML_DST_CONG, pin_congestion.ratio());
    // Tile distance is the sum of both axes: (10, 8) to (7, 12) gives 3 + 4 = 7.
    m_features->set_feature(FENRO_ML_DISTANCE, ml_count(std::abs(driver.x - pin.x) + std::abs(driver.y - pin.y)));
    m_features->set_feature(FENRO_ML_QUADRANT, ml_count(quadrant));
    m_features->set_feature(FENRO_ML_MAX_DELAY, ml_count(delays.max_delay));
    m_features->print(0);
    return true;
}
