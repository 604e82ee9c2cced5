/*
 * Prices single routing steps, with hop_a for the switch into a wire and hop_b for the wire
 * itself, and the extra load when a wire branches. The constructor fixes the corner and tabulates
 * delays by element and length, so common queries are plain array reads. Process-wide injections
 * can replace step delays and fan-out increases for all annotators at once. Those queries look at
 * an atomic flag first and take the lock only when something has been injected.
 */
#include "host/timing/h/pti_routing_annotator.h"

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_die_info.h"
#include "host/timing/h/fdi_timing_model.h"

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace
{
// The mutex guards the maps and the last request, while the flag can be read without it.
struct ANNOTATOR_INJECTIONS
{
    std::shared_mutex mutex;
    std::atomic<bool> any{false};
    // Keyed by source and destination gid, holding hop_a and hop_b.
    std::map<std::pair<int, int>, std::pair<TDB_RE_HOP, TDB_RE_HOP>> steps;
    std::map<int, TDB_RE_HOP> fanout_increases;
    std::optional<PTI_FANOUT_REQUEST> last_fanout_request;
};

ANNOTATOR_INJECTIONS& injections()
{
    static ANNOTATOR_INJECTIONS instance;
    return instance;
}
} // namespace

PTI_ROUTING_ANNOTATOR::PTI_ROUTING_ANNOTATOR(const CDB_CHIP_DB_ENTRY*,
                                             std::vector<std::shared_ptr<const TDB_TIMING_MODEL>> models,
                                             const CMP_FACADE*, const PTI_ROUTING_ANNOTATOR_FLAGS&)
{
    // Only the first model decides the corner, and one that is not fast counts as slow. Without a
    // model the member's default stands.
    if (!models.empty() && models.front())
        m_corner = models.front()->get_corner() == FDI_CORNER_FAST ? FDI_CORNER_FAST : FDI_CORNER_SLOW;
    const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (device != nullptr)
    {
        // Route info and description are borrowed from the device, so the device must outlive the
        // annotator. They are set together, so finding a route element implies that the
        // description is there too.
        m_route_info = device->get_dygr_die_info()->get_route_info();
        m_description = &device->get_description();
        m_fdi_model =
            FDI_TIMING_MODEL::get_timing_model(device->get_basic_info()->get_device_enum(), m_corner, m_corner);
    }
    else
    {
        // Without a device a model is still fetched, because the scaling and tabulation below
        // depend on it.
        m_fdi_model = FDI_TIMING_MODEL::get_timing_model(0, m_corner, m_corner);
    }
    m_switch_hop = scaled_hop(SWITCH_DELAY_PS);
    tabulate_element_hops();
}

// Gives each element with a delay entry one row of TABULATED_LENGTHS consecutive hops. The row
// index holds -1 for elements without a row, and element_hop then asks the delay table directly.
void PTI_ROUTING_ANNOTATOR::tabulate_element_hops()
{
    const WIRE_DELAY_TABLE& table = m_fdi_model->get_wire_delays();
    for (const auto& [element, delay] : table.get_entries())
    {
        if (element < 0)
            continue;
        const auto index = static_cast<std::size_t>(element);
        if (index >= m_element_hop_row.size())
            m_element_hop_row.resize(index + 1, -1);
        // Taken before the row is appended, so the current size gives its number. With two rows
        // stored the next is row 2, and its length 5 sits at 2 * TABULATED_LENGTHS + 5.
        m_element_hop_row[index] = static_cast<std::int16_t>(m_element_hops.size() / TABULATED_LENGTHS);
        for (int length = 0; length < TABULATED_LENGTHS; ++length)
            m_element_hops.push_back(
                TDB_RE_HOP::from_ps(table.get_4_delays_ps(element, length, static_cast<FDI_CORNER>(m_corner))));
    }
}

// Negative elements, elements without a row and lengths outside the tabulated range fall through
// to the delay table, so tabulation limits speed and not coverage.
TDB_RE_HOP PTI_ROUTING_ANNOTATOR::element_hop(DEV_ELEMENT_ENUM element, int length) const
{
    const auto index = static_cast<std::size_t>(element);
    if (element >= 0 && index < m_element_hop_row.size() && m_element_hop_row[index] >= 0 && length >= 0 &&
        length < TABULATED_LENGTHS)
        return m_element_hops[static_cast<std::size_t>(m_element_hop_row[index]) * TABULATED_LENGTHS +
                              static_cast<std::size_t>(length)];
    return TDB_RE_HOP::from_ps(
        m_fdi_model->get_wire_delays().get_4_delays_ps(element, length, static_cast<FDI_CORNER>(m_corner)));
}

PTI_ROUTING_ANNOTATOR::~PTI_ROUTING_ANNOTATOR() = default;

TDB_RE_HOP PTI_ROUTING_ANNOTATOR::scaled_hop(double slow_max_rise_ps) const
{
    return TDB_RE_HOP::from_ps(
        m_fdi_model->get_wire_delays().scale_ps(slow_max_rise_ps, static_cast<FDI_CORNER>(m_corner)));
}

// Returns false with both hops zero when the destination has no route element. An injected pair is
// returned before that check, so it also works for gids the device does not know.
bool PTI_ROUTING_ANNOTATOR::get_gid_to_gid_delay(TDB_RE_HOP& hop_a, TDB_RE_HOP& hop_b, int source_gid,
                                                 int destination_gid, int) const
{
    ANNOTATOR_INJECTIONS& injected = injections();
    // The acquire load pairs with the release store made when injecting. The map itself is read
    // only under the lock.
    if (injected.any.load(std::memory_order_acquire))
    {
        std::shared_lock lock(injected.mutex);
        const auto it = injected.steps.find({source_gid, destination_gid});
        if (it != injected.steps.end())
        {
            hop_a = it->second.first;
            hop_b = it->second.second;
            return true;
        }
    }
    hop_a = TDB_RE_HOP{};
    hop_b = TDB_RE_HOP{};
    const DYGR_ROUTE_ELEMENT* element =
        m_route_info != nullptr ? m_route_info->get_route_element(destination_gid) : nullptr;
    if (element == nullptr)
        return false;
    hop_b = element_hop(element->get_element_enum(), element->get_length());
    // Without a source wire there is no switch to pay for.
    if (source_gid != DEV_ILLEGAL_GLOBAL_ID)
        hop_a = m_switch_hop;
    return true;
}

// Gives just the switch part of get_gid_to_gid_delay and skips the element lookup. It therefore
// charges the switch even for a destination that has no route element.
void PTI_ROUTING_ANNOTATOR::get_switch_hop(TDB_RE_HOP& hop_a, int source_gid, int destination_gid, int) const
{
    ANNOTATOR_INJECTIONS& injected = injections();
    if (injected.any.load(std::memory_order_acquire))
    {
        std::shared_lock lock(injected.mutex);
        const auto it = injected.steps.find({source_gid, destination_gid});
        if (it != injected.steps.end())
        {
            hop_a = it->second.first;
            return;
        }
    }
    hop_a = source_gid != DEV_ILLEGAL_GLOBAL_ID ? m_switch_hop : TDB_RE_HOP{};
}

int PTI_ROUTING_ANNOTATOR::get_wire_class(int gid, int) const
{
    const DYGR_ROUTE_ELEMENT* element = m_route_info != nullptr ? m_route_info->get_route_element(gid) : nullptr;
    return element != nullptr ? wire_class_of(element->get_element_enum()) : -1;
}

// The class of a horizontal or vertical wire is its element value; other kinds have class -1,
// which the fan-out queries treat as no wire.
int PTI_ROUTING_ANNOTATOR::wire_class_of(DEV_ELEMENT_ENUM element)
{
    const int kind = dev_element_kind(element);
    return kind == DEV_ELEMENT_KIND_H_WIRE || kind == DEV_ELEMENT_KIND_V_WIRE ? element : -1;
}

bool PTI_ROUTING_ANNOTATOR::get_fanout_delay_increase(TDB_RE_HOP& hop, const std::vector<PTI_FANOUT_INFO>& infos,
                                                      int wire_class, int fanout_index) const
{
    ANNOTATOR_INJECTIONS& injected = injections();
    // Routing asks this from every search thread: without injections nothing is recorded, so no lock is taken.
    if (injected.any.load(std::memory_order_acquire))
    {
        // An exclusive lock is needed although this is a query, because the request is recorded.
        std::unique_lock lock(injected.mutex);
        injected.last_fanout_request = PTI_FANOUT_REQUEST{infos, wire_class, fanout_index};
        const auto it = injected.fanout_increases.find(wire_class);
        if (it != injected.fanout_increases.end())
        {
            hop = it->second;
            return true;
        }
    }
    hop = TDB_RE_HOP{};
    // A single branch or a non-wire driver adds no load, which is still a valid answer.
    if (wire_class == -1 || infos.size() < 2)
        return true;
    int long_wire_fanouts = 0;
    for (const PTI_FANOUT_INFO& info : infos)
        long_wire_fanouts += info.num_v16_fanouts + info.num_h24_fanouts;
    // The first branch is free; each further one adds a load, as does each long wire behind any
    // branch. Three branches with two V16 and one H24 fan-outs between them cost 2 *
    // EXTRA_BRANCH_LOAD_PS + 3 * LONG_WIRE_FANOUT_LOAD_PS before scaling.
    hop = scaled_hop(EXTRA_BRANCH_LOAD_PS * static_cast<double>(infos.size() - 1) +
                     LONG_WIRE_FANOUT_LOAD_PS * static_cast<double>(long_wire_fanouts));
    return true;
}

// Uses the first described wire of the class for its length, and gives zero delay when there is no
// device or no such wire.
TDB_RE_HOP PTI_ROUTING_ANNOTATOR::wire_type_hop(int wire_class) const
{
    if (m_description == nullptr)
        return {};
    for (const DEVICE_WIRE_DESCRIPTION& wire : m_description->wires)
        if (wire.element == wire_class)
            return element_hop(wire.element, wire.length);
    return {};
}

bool PTI_ROUTING_ANNOTATOR::get_wire_class_fanout_delay(TDB_RE_HOP& hop_a, TDB_RE_HOP& hop_b, int wire_class, int,
                                                        int fanout_wire_class) const
{
    hop_a = TDB_RE_HOP{};
    hop_b = TDB_RE_HOP{};
    if (wire_class == -1)
        return false;
    // Here hop_a carries the switch plus the wire being fanned out to, if one is given, while
    // hop_b is the wire of the class itself.
    hop_a = m_switch_hop;
    if (fanout_wire_class != -1)
        hop_a += wire_type_hop(fanout_wire_class);
    hop_b = wire_type_hop(wire_class);
    return true;
}

// If either gid has no route element the default info is returned, so callers still get an entry
// that counts as one branch.
PTI_FANOUT_INFO PTI_ROUTING_ANNOTATOR::make_fanout_info(int driver_gid, int branch_gid) const
{
    PTI_FANOUT_INFO info;
    const DYGR_ROUTE_ELEMENT* driver = m_route_info != nullptr ? m_route_info->get_route_element(driver_gid) : nullptr;
    const DYGR_ROUTE_ELEMENT* branch = m_route_info != nullptr ? m_route_info->get_route_element(branch_gid) : nullptr;
    if (driver == nullptr || branch == nullptr)
        return info;
    info.fanout_index = driver->find_fanout_edge_incl_purely_redundant_edges(branch_gid);
    // Long-wire fan-outs are counted only for this family and element; elsewhere the counts keep
    // their defaults and add no load.
    if (m_description->base_family != DEV_FAMILY_JEXOR || branch->get_element_enum() != DEV_ELEMENT_LAB_OUT_RE)
        return info;
    for (int i = 0; i < branch->get_fanout_size(); ++i)
    {
        const DEV_ELEMENT_ENUM element = m_route_info->get_element_enum(branch->get_fanout(i));
        info.num_v16_fanouts += element == DEV_ELEMENT_V16 ? 1 : 0;
        info.num_h24_fanouts += element == DEV_ELEMENT_H24 ? 1 : 0;
    }
    return info;
}

void PTI_ROUTING_ANNOTATOR::inject_gid_to_gid_delay(int source_gid, int destination_gid, const TDB_RE_HOP& hop_a,
                                                    const TDB_RE_HOP& hop_b)
{
    ANNOTATOR_INJECTIONS& injected = injections();
    std::unique_lock lock(injected.mutex);
    injected.steps[{source_gid, destination_gid}] = {hop_a, hop_b};
    // Set after the map is written and while the lock is held, so a thread that sees the flag and
    // then takes the lock finds the entry.
    injected.any.store(true, std::memory_order_release);
}

void PTI_ROUTING_ANNOTATOR::inject_fanout_delay_increase(int wire_class, const TDB_RE_HOP& hop)
{
    ANNOTATOR_INJECTIONS& injected = injections();
    std::unique_lock lock(injected.mutex);
    injected.fanout_increases[wire_class] = hop;
    injected.any.store(true, std::memory_order_release);
}

// Affects every annotator in the process. A query that saw the flag just before it was cleared
// finds no entry and computes its delay as usual.
void PTI_ROUTING_ANNOTATOR::clear_injections()
{
    ANNOTATOR_INJECTIONS& injected = injections();
    std::unique_lock lock(injected.mutex);
    injected.steps.clear();
    injected.fanout_increases.clear();
    injected.last_fanout_request.reset();
    injected.any.store(false, std::memory_order_release);
}

bool PTI_ROUTING_ANNOTATOR::has_injections()
{
    return injections().any.load(std::memory_order_acquire);
}

// Returns a copy, so the caller needs no lock. Requests are recorded only while injections are
// active, so this can be empty after fan-out queries.
std::optional<PTI_FANOUT_REQUEST> PTI_ROUTING_ANNOTATOR::last_fanout_request()
{
    ANNOTATOR_INJECTIONS& injected = injections();
    std::shared_lock lock(injected.mutex);
    return injected.last_fanout_request;
}
