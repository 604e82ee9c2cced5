/*
 * Answers delay-corner queries from one process-wide store of injected values. The manager's
 * setters fill the store and the corner objects read it on each call, so a change also reaches
 * corners handed out earlier, whatever their speed grade, voltage or temperature. Lookups take the
 * mutex shared and setters take it exclusively.
 */
#include "host/timing/h/dspf_delay_corner.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace
{
struct REDTAX_ENTRY
{
    DSPF_DELAY delay;
    bool crossing = false;
};

struct CORNER_DATA
{
    std::shared_mutex mutex;
    bool corners_available = true;
    std::set<int> supported_modes;
    std::map<std::pair<int, int>, REDTAX_ENTRY> redtax;
};

CORNER_DATA& corner_data()
{
    static CORNER_DATA instance;
    return instance;
}
} // namespace

bool DSPF_DELAY_CORNER::is_data_mode_supported(int mode) const
{
    CORNER_DATA& data = corner_data();
    std::shared_lock lock(data.mutex);
    return data.supported_modes.count(mode) != 0;
}

DSPF_DELAY DSPF_DELAY_CORNER::get_redtax_by_dygr_index(int gid, int fanout_index, bool& crossing) const
{
    CORNER_DATA& data = corner_data();
    std::shared_lock lock(data.mutex);
    const auto it = data.redtax.find({gid, fanout_index});
    // A missing pair reports no crossing and a default-constructed delay, so the caller cannot
    // tell it from an injected entry with those same values.
    crossing = it != data.redtax.end() && it->second.crossing;
    return it != data.redtax.end() ? it->second.delay : DSPF_DELAY();
}

DSPF_DELAY_CORNER_MANAGER* DSPF_DELAY_CORNER_MANAGER::get_dspf_delay_corner_manager()
{
    static DSPF_DELAY_CORNER_MANAGER manager;
    return &manager;
}

std::unique_ptr<DSPF_DELAY_CORNER> DSPF_DELAY_CORNER_MANAGER::get_corner(DEV_SPEED_ENUM speed_grade, int millivolts,
                                                                         int celsius,
                                                                         DEV_GRADE_REVISION_ENUM grade_revision) const
{
    CORNER_DATA& data = corner_data();
    std::shared_lock lock(data.mutex);
    // Callers must handle null here. Switching availability off stops new corners only, and
    // existing ones keep answering.
    if (!data.corners_available)
        return nullptr;
    return std::make_unique<DSPF_DELAY_CORNER>(speed_grade, millivolts, celsius, grade_revision);
}

void DSPF_DELAY_CORNER_MANAGER::set_corners_available(bool available)
{
    CORNER_DATA& data = corner_data();
    std::unique_lock lock(data.mutex);
    data.corners_available = available;
}

void DSPF_DELAY_CORNER_MANAGER::set_supported_data_modes(std::set<int> modes)
{
    CORNER_DATA& data = corner_data();
    std::unique_lock lock(data.mutex);
    data.supported_modes = std::move(modes);
}

void DSPF_DELAY_CORNER_MANAGER::inject_redtax(int gid, int fanout_index, const DSPF_DELAY& delay, bool crossing)
{
    CORNER_DATA& data = corner_data();
    std::unique_lock lock(data.mutex);
    // Injecting the same gid and fanout index again replaces the earlier entry.
    data.redtax[{gid, fanout_index}] = {delay, crossing};
}

void DSPF_DELAY_CORNER_MANAGER::clear_injections()
{
    CORNER_DATA& data = corner_data();
    std::unique_lock lock(data.mutex);
    // Availability returns to true, its initial value, while modes and redtax entries go back to
    // empty.
    data.corners_available = true;
    data.supported_modes.clear();
    data.redtax.clear();
}
