#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/device/h/dev_device.h"
#include "host/dygr/h/dygr_place.h"
#include "host/dygr/h/dygr_route.h"

// Forbidden routing gids. Empty unless the device file lists gids or a test injects them; inject
// before any router reads it (injection is not synchronised with readers).
class DYGR_BLACKLISTING
{
public:
    virtual ~DYGR_BLACKLISTING();
    // True when `gid` may not be routed through; `context` is ignored (callers pass -1).
    virtual bool is_blacklisted(int gid, int context) const;

    void inject_blacklisted_gid(int gid) { m_gids.insert(gid); }
    void clear() { m_gids.clear(); }

private:
    std::unordered_set<int> m_gids;
};

class DYGR_DIE_INFO;

// The blacklist has nothing to load: the device carries its blacklisting from construction.
struct DYGR_BLACKLISTING_LOADER
{
    static void setup_blacklisting(DYGR_DIE_INFO* die) { (void)die; }
};

// Victims of crosstalk: not loaded (empty) unless the device file or a test injects victims.
class DYGR_CROSSTALK_INFO
{
public:
    bool is_loaded() const { return !m_victims.empty(); }

    // (aggressor gid, capacitance) pairs of a victim gid; empty when none.
    std::vector<std::pair<int, float>> get_victim_cap_info(int gid) const;

    void inject_victim(int victim_gid, int aggressor_gid, float capacitance);

private:
    std::unordered_map<int, std::vector<std::pair<int, float>>> m_victims;
};

class DYGR_FLOORPLAN_INFO
{
public:
    explicit DYGR_FLOORPLAN_INFO(std::vector<int> io_column_xs) : m_io_column_xs(std::move(io_column_xs)) {}

    // I/O columns strictly between x1 and x2 (in either order).
    int get_num_io_columns_between(int x1, int x2) const;
    // x of every I/O column, ascending.
    const std::vector<int>& get_io_column_xs() const { return m_io_column_xs; }

private:
    std::vector<int> m_io_column_xs;
};

// The routing-graph view of the device's die.
class DYGR_DIE_INFO : public DEV_DIE_INFO
{
public:
    DYGR_DIE_INFO(const DEVICE_FABRIC* fabric, const DEVICE_DESCRIPTION& description);
    ~DYGR_DIE_INFO() override;

    DYGR_DIE_INFO* get_dygr_die_info() override { return this; }

    // Prepares a named part of the die; nothing to prepare on the synthetic device.
    virtual void prepare(int what, const std::string& name) const;

    DYGR_ROUTE_INFO* get_route_info() const { return m_route_info.get(); }
    DYGR_PLACE_INFO* get_place_info() const { return m_place_info.get(); }
    DYGR_FLOORPLAN_INFO* get_floorplan_info() const { return m_floorplan_info.get(); }
    DYGR_BLACKLISTING* get_blacklisting() const { return m_blacklisting.get(); }
    DYGR_CROSSTALK_INFO* get_crosstalk_info() const { return m_crosstalk_info.get(); }

    // Name of a location: routing gids "<NAME>_X<x>_Y<y>_N<n>_I<index>" ("???" for an unnamed
    // element); placement gids "LAB_X<x>_Y<y>_N0", "LABCELL_..._N<z>", "MLABCELL_...", "FF_...",
    // "LABKELO_...", "RAM_...", "DSP_...", "IOPAD_..."; "[ILLEGAL_GID]" for -1 or unknown gids.
    std::string get_location_name(int gid) const;

    // Inverse of get_location_name; -1 for a name that names no location.
    int get_gid_from_location_name(std::string_view name) const;

private:
    const DEVICE_FABRIC* m_fabric;
    std::unique_ptr<DYGR_ROUTE_INFO> m_route_info;
    std::unique_ptr<DYGR_PLACE_INFO> m_place_info;
    std::unique_ptr<DYGR_FLOORPLAN_INFO> m_floorplan_info;
    std::unique_ptr<DYGR_BLACKLISTING> m_blacklisting;
    std::unique_ptr<DYGR_CROSSTALK_INFO> m_crosstalk_info;
};
