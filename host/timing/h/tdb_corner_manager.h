#pragma once
// The corners a timing netlist holds (slow 0 and fast 1) and the one analysed now.

#include "host/timing/h/tdb_constants.h"

#include <memory>
#include <set>
#include <string>

class TDB_TIMING_MODEL;

class TDB_CORNER_MANAGER
{
public:
    int get_num_corners() const { return TDB_NUM_CORNERS; }
    bool has_corner(int model) const { return model >= 0 && model < TDB_NUM_CORNERS; }
    // The internal corner of a timing model enum; -1 for one the netlist does not hold.
    int get_internal_corner(int model) const { return has_corner(model) ? model : -1; }
    int get_current_internal_corner() const { return m_current; }
    std::shared_ptr<const TDB_TIMING_MODEL> get_current_corner() const;
    static std::string get_corner_string(int corner);

    // Drops the model's corner from the corners analysed for the fitter. The stand-in times both corners
    // from one netlist whatever is dropped, so it only records the model enum (tests read it back).
    void erase_corner(const TDB_TIMING_MODEL& model);
    const std::set<int>& get_erased_corners() const { return m_erased; }

private:
    friend class TDB_NETLIST;
    int m_current = 0;
    std::set<int> m_erased;
};
