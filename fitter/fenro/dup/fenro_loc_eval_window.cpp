// The places the location evaluator scans for a driver that has no LAB.

#include <algorithm>
#include <cmath>

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_loc_eval.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"

namespace
{

// A box larger than this is sampled.
constexpr int MAX_SCANNED_PLACES = 100;

bool is_local_input(const CDB_ATOM_ITERM* iterm)
{
    const int global = iterm->get_global();
    return global == CDB_ATOM_ITERM_GLOBAL_TYPE_OFF || global == CDB_ATOM_ITERM_GLOBAL_TYPE_DONT_CARE;
}

// A terminal's location (pin, estimated placement or placement block); negative coordinates count as none.
template <class TERM>
bool terminal_location(const TERM* term, int& x, int& y)
{
    return FENRO_DESIGN::Get()->get_term_xy(term, x, y) && x >= 0 && y >= 0;
}

} // namespace

// Gives one entry per connected local input, so a source that feeds two inputs appears twice.
// Negative coordinates are not filtered here; init_search_window skips them.
std::vector<std::pair<int, int>> FENRO_LOC_EVAL::collect_source_locations() const
{
    std::vector<std::pair<int, int>> out;
    for (const CDB_ATOM_ITERM* iterm : m_atom->iterms())
    {
        if (iterm == nullptr || !iterm->is_connected() || !is_local_input(iterm))
            continue;
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        int x = -1;
        int y = -1;
        if (source != nullptr && source->get_my_node() != nullptr && FENRO_DESIGN::Get()->get_term_xy(source, x, y))
            out.emplace_back(x, y);
    }
    return out;
}

// Builds a box around the centre and the input sources, fits it to the device and the constraint,
// then lists its places or a sample of them. The result is empty when the centre has no location.
std::vector<std::pair<int, int>> FENRO_LOC_EVAL::init_search_window(const CDB_ATOM_ITERM* iterm) const
{
    std::vector<std::pair<int, int>> places;
    int cx = -1;
    int cy = -1;
    // A given load sets the centre. If it has no location, the driver is not tried instead.
    if (iterm != nullptr ? !terminal_location(iterm, cx, cy) : !terminal_location(m_driver, cx, cy))
        return places;
    const std::vector<std::pair<int, int>> sources = collect_source_locations();
    int left = cx;
    int right = cx;
    int bottom = cy;
    int top = cy;
    for (const auto& [x, y] : sources)
    {
        if (x < 0 || y < 0)
            continue;
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
    // The box grows by one place on each side but stays within 0 and the last column or row.
    left = std::max(left - 1, 0);
    bottom = std::max(bottom - 1, 0);
    right = std::min(right + 1, FITCC_DEVICE::get_nx() - 1);
    top = std::min(top + 1, FITCC_DEVICE::get_ny() - 1);
    // The constraint box moves the window onto it, even when the two do not overlap.
    int c_left = -1;
    int c_bottom = -1;
    int c_right = -1;
    int c_top = -1;
    FENRO_DESIGN::Get()->get_location_constraint_box(m_atom, c_left, c_bottom, c_right, c_top);
    // A side of -1 is unconstrained. Both edges are moved so that the box cannot turn inside out:
    // columns 10 to 14 with c_left 20 become 20 to 20.
    if (c_left != -1)
    {
        left = std::max(left, c_left);
        right = std::max(right, c_left);
    }
    if (c_bottom != -1)
    {
        bottom = std::max(bottom, c_bottom);
        top = std::max(top, c_bottom);
    }
    if (c_right != -1)
    {
        right = std::min(right, c_right);
        left = std::min(left, c_right);
    }
    if (c_top != -1)
    {
        top = std::min(top, c_top);
        bottom = std::min(bottom, c_top);
    }
    if (left < 0 || bottom < 0 || right < left || top < bottom)
        return places;
    const int height = top - bottom + 1;
    const int count = height * (right - left + 1);
    // Numbers the places column by column from the bottom left. With left 5, bottom 2 and height
    // 3, index 4 is place (6, 3).
    const auto place_at = [&](int index) {
        return std::pair<int, int>{left + index / height, bottom + index % height};
    };
    if (count <= MAX_SCANNED_PLACES)
    {
        for (int i = 0; i < count; ++i)
            places.push_back(place_at(i));
        return places;
    }
    const int seeds = static_cast<int>(sources.size()) + 1;
    // The step exceeds 1 here, so the 100 samples use distinct indices spread over the box: 250
    // places give step 2.5 and indices 0, 2, 5 up to 247.
    const float step = static_cast<float>(count) / static_cast<float>(MAX_SCANNED_PLACES);
    places.emplace_back(cx, cy);
    for (const auto& [x, y] : sources)
        if (x >= 0 && y >= 0)
            places.emplace_back(x, y);
    // Starting at seeds only shifts the counter; i - seeds runs from 0 to 99.
    for (int i = seeds; i < MAX_SCANNED_PLACES + seeds; ++i)
        places.push_back(place_at(static_cast<int>(std::floor(static_cast<float>(i - seeds) * step))));
    return places;
}
