#pragma once
// Delay of routing steps between routing gids, for the router's delay estimation. Numbers come from
// the device's wire-delay table at the timing model's corner: a step into an element costs the
// element's own delay (intrinsic plus per-tile delay over its length) as node part, and a switch
// delay as edge part when the step has a driver. Tests can inject exact hops per step.

#include "host/device/h/dev_constants.h"
#include "host/timing/h/tdb_re_hop.h"
#include "host/timing/h/tdb_timing_model.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CDB_CHIP_DB_ENTRY;
struct DEVICE_DESCRIPTION;
class CMP_FACADE;
class DYGR_ROUTE_INFO;
class FDI_TIMING_MODEL;

// One branch of a wire that drives several branches of one net.
struct PTI_FANOUT_INFO
{
    int fanout_index = -1;   // fanout edge of the driving element that feeds the branch
    int num_v16_fanouts = 0; // fanouts of the branch element of enum 300
    int num_h24_fanouts = 0; // fanouts of the branch element of enum 278

    friend bool operator==(const PTI_FANOUT_INFO&, const PTI_FANOUT_INFO&) = default;
};

struct PTI_ROUTING_ANNOTATOR_FLAGS
{
    bool flag0 = false;
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
    bool flag4 = false;
    std::int64_t value0 = 0;
    std::int64_t value1 = 0;
};

// What the last get_fanout_delay_increase was asked, for tests.
struct PTI_FANOUT_REQUEST
{
    std::vector<PTI_FANOUT_INFO> infos;
    int wire_class = -1;
    int fanout_index = -1;
};

class PTI_ROUTING_ANNOTATOR
{
public:
    // Switch delay of a driven step (slow corner, max rise) and the load a wire sees per extra branch
    // of its net and per long-wire fanout of a branch, picoseconds; scaled to the other corners and
    // transitions like the wire table.
    static constexpr int SWITCH_DELAY_PS = 10;
    static constexpr int EXTRA_BRANCH_LOAD_PS = 5;
    static constexpr int LONG_WIRE_FANOUT_LOAD_PS = 2;

    // Reads the current device; the first timing model gives the corner (slow without one). The chip
    // entry, the compiler facade and the flags are not consulted.
    PTI_ROUTING_ANNOTATOR(const CDB_CHIP_DB_ENTRY* chip, std::vector<std::shared_ptr<const TDB_TIMING_MODEL>> models,
                          const CMP_FACADE* cmp, const PTI_ROUTING_ANNOTATOR_FLAGS& flags);
    ~PTI_ROUTING_ANNOTATOR();
    PTI_ROUTING_ANNOTATOR(const PTI_ROUTING_ANNOTATOR&) = delete;
    PTI_ROUTING_ANNOTATOR& operator=(const PTI_ROUTING_ANNOTATOR&) = delete;

    // Hop A (edge part: the switch from `source_gid`, zero when it is -1) and hop B (node part: the
    // delay of `destination_gid`'s element). False, with both hops zero, for a destination that is
    // no routing element. Thread-safe.
    bool get_gid_to_gid_delay(TDB_RE_HOP& hop_a, TDB_RE_HOP& hop_b, int source_gid, int destination_gid,
                              int context = -1) const;

    // Hop A alone, as get_gid_to_gid_delay gives it for a destination that is a routing element: the switch
    // from `source_gid`, zero when it is -1. Reads nothing of the destination. Thread-safe.
    void get_switch_hop(TDB_RE_HOP& hop_a, int source_gid, int destination_gid, int context = -1) const;

    // Hop B as get_gid_to_gid_delay gives it into a routing element of enum `element` and length `length` where
    // no step is injected: the element's own delay, which depends on nothing else. Thread-safe.
    TDB_RE_HOP get_element_delay(DEV_ELEMENT_ENUM element, int length) const { return element_hop(element, length); }

    // The element enum of a wire (element kind 4 or 5); -1 for every other element and unknown gids.
    int get_wire_class(int gid, int context = -1) const;
    // get_wire_class of an element of enum `element`.
    static int wire_class_of(DEV_ELEMENT_ENUM element);

    // Extra delay of a connection of wire class `wire_class` that drives every listed branch:
    // EXTRA_BRANCH_LOAD_PS per branch beyond the first plus LONG_WIRE_FANOUT_LOAD_PS per long-wire
    // fanout counted in the infos; zero for wire class -1 or fewer than two branches. Thread-safe.
    bool get_fanout_delay_increase(TDB_RE_HOP& hop, const std::vector<PTI_FANOUT_INFO>& infos, int wire_class,
                                   int fanout_index) const;

    // First step out of a wire of class `wire_class` over its fanout edge `fanout_index` into a wire of
    // class `fanout_wire_class`: hop A = the switch plus the fanout wire's own delay at its type's length
    // (the switch alone when the fanout is no wire), hop B = the driving wire's own delay. False, with
    // zero hops, for wire class -1.
    bool get_wire_class_fanout_delay(TDB_RE_HOP& hop_a, TDB_RE_HOP& hop_b, int wire_class, int fanout_index,
                                     int fanout_wire_class) const;

    // The branch record of `branch_gid` driven by `driver_gid`: the fanout edge between them and, on base
    // 52, the long-wire fanouts of a LAB output branch.
    PTI_FANOUT_INFO make_fanout_info(int driver_gid, int branch_gid) const;

    int get_corner() const { return m_corner; }

    // ---- test injections (process-wide; make them before routing, clear them after) ----
    static void inject_gid_to_gid_delay(int source_gid, int destination_gid, const TDB_RE_HOP& hop_a,
                                        const TDB_RE_HOP& hop_b);
    static void inject_fanout_delay_increase(int wire_class, const TDB_RE_HOP& hop);
    static void clear_injections();
    // Some step or fanout increase is injected: answers may differ from the device's numbers.
    static bool has_injections();
    // The last get_fanout_delay_increase request of any annotator made while some injection was in place; none
    // after clear_injections.
    static std::optional<PTI_FANOUT_REQUEST> last_fanout_request();

private:
    // {min rise, min fall, max rise, max fall} of a slow-corner max-rise delay at this corner.
    TDB_RE_HOP scaled_hop(double slow_max_rise_ps) const;

    // Own delay of a wire type at the length the device gives it (0 when the device has no such wire).
    TDB_RE_HOP wire_type_hop(int wire_class) const;

    // An element's own delay (hop B) by element type and length: read from m_element_hops where tabulated,
    // else scaled from the wire table on the spot.
    TDB_RE_HOP element_hop(DEV_ELEMENT_ENUM element, int length) const;
    void tabulate_element_hops();

    // Lengths 0 .. TABULATED_LENGTHS - 1 of each type the device's wire table prices are tabulated once,
    // so pricing a step does no table search or rounding: row m_element_hop_row[type] (-1 for none).
    static constexpr int TABULATED_LENGTHS = 32;
    std::vector<std::int16_t> m_element_hop_row;
    std::vector<TDB_RE_HOP> m_element_hops;
    TDB_RE_HOP m_switch_hop;

    const DYGR_ROUTE_INFO* m_route_info = nullptr;
    const DEVICE_DESCRIPTION* m_description = nullptr;
    std::shared_ptr<const FDI_TIMING_MODEL> m_fdi_model;
    int m_corner = 0;
};
