// The ring search of grid locations around a point, inside an atom's placement constraints.

#include "fitter/fenro/h/fenro_amu.h"

#include "fitter/fenro/h/fenro_design.h"
#include "host/fitcc/h/fitcc_design.h"
#include "host/fitcc/h/fitcc_env.h"
#include "host/fitcc/h/fmain_location_constraint.h"
#include "host/fitcc/h/fmain_xacto_region_list.h"
#include "kcore/h/ktl_bbox.h"

#include <algorithm>

namespace
{
// An upper bound of -1 is unbounded.
constexpr int UNBOUNDED = -1;

// Where an atom may be placed: its constraint box, and the rectangles of a fixed region of several.
struct PLACEMENT_LIMITS
{
    // The four bounds below have an effect only while this is true.
    bool boxed = false;
    int x_min = 0;
    int y_min = 0;
    int x_max = UNBOUNDED;
    int y_max = UNBOUNDED;
    // Empty means no restriction beyond the box.
    std::vector<KTL::BBOX> rectangles;

    // A point must pass both tests: inside the box, bounds included, and in at least one rectangle
    // if there are any. With x_min 3 and x_max -1, x = 2 is refused and x = 500 passes, since only
    // the maxima can be open.
    bool allows(int x, int y) const
    {
        if (boxed && (x < x_min || y < y_min || (x_max != UNBOUNDED && x > x_max) || (y_max != UNBOUNDED && y > y_max)))
            return false;
        return rectangles.empty() || std::any_of(rectangles.begin(), rectangles.end(),
                                                 [x, y](const KTL::BBOX& box) { return box.contains(x, y); });
    }
};

// A null atom gives the default limits, which allow every point. Rectangles are added only for a
// fixed region of more than one box; otherwise the constraint box alone decides.
PLACEMENT_LIMITS limits_of(const CDB_ATOM_NODE* atom)
{
    PLACEMENT_LIMITS limits;
    if (atom == nullptr)
        return limits;
    const FENRO_DESIGN& design = *FENRO_DESIGN::Get();
    limits.boxed = design.get_location_constraint_box(atom, limits.x_min, limits.y_min, limits.x_max, limits.y_max);
    const FITCC_DESIGN* fitcc_design = design.get_fitcc_design();
    const FITCC_ENV* env = design.get_fitcc_env();
    const FMAIN_XACTO_REGION_LIST* regions = env != nullptr ? env->get_xacto_region_list() : nullptr;
    // The constraint box read above stays in force on this and the later early returns.
    if (fitcc_design == nullptr || regions == nullptr)
        return limits;
    const int region_index = fitcc_design->get_atom_location_constraint(atom->get_id()).get_region_index();
    if (region_index == -1 || regions->is_floating(region_index))
        return limits;
    const FMAIN_XACTO_REGION* region = regions->get_region(region_index);
    if (region != nullptr && region->get_boxes().size() > 1)
        for (const FMAIN_XACTO_BOX& box : region->get_boxes())
            limits.rectangles.push_back({box.m_x_min, box.m_y_min, box.m_x_max, box.m_y_max});
    return limits;
}
} // namespace

// Walks rings of growing Manhattan distance, so nearer points come first in the result. The start
// point itself is not listed, and a max_distance below 1 gives an empty list.
std::vector<std::pair<int, int>> FENRO_AMU::get_nearby_locations(int x, int y, int max_distance,
                                                                 const CDB_ATOM_NODE* atom) const
{
    const PLACEMENT_LIMITS limits = limits_of(atom);
    std::vector<std::pair<int, int>> locations;
    const auto consider = [&](int px, int py) {
        if (limits.allows(px, py))
            locations.emplace_back(px, py);
    };
    for (int d = 1; d <= max_distance; ++d)
        for (int k = 0; k <= d; ++k)
        {
            // k and i are the horizontal and vertical offsets and add up to d, so ring d has 4d
            // points before filtering: 4 for d = 1, 8 for d = 2.
            const int i = d - k;
            consider(x + k, y + i);
            // On an axis the mirrored point equals the one already considered, so the zero tests
            // keep duplicates out of the list.
            if (k > 0)
                consider(x - k, y + i);
            if (i > 0)
                consider(x + k, y - i);
            if (k > 0 && i > 0)
                consider(x - k, y - i);
        }
    return locations;
}
