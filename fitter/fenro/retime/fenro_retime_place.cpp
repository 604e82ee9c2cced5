// Placement of the registers a retiming move creates: before LAB assignment they stay unplaced; with a LAB
// model they join the LAB of the LUT they were moved across (beside their driver when the packer finds a
// slot); otherwise they take an estimated location chosen from the driver, the LUT and, for wire retiming,
// a point on the wire between them, pulled back inside the locked box of the register they replace.

#include "fitter/fenro/h/fenro_amu.h"
#include "fitter/fenro/h/fenro_anno.h"
#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_packer.h"
#include "fitter/fenro/h/fenro_retime.h"
#include "fitter/fenro/h/fenro_rtm_debug.h"
#include "fitter/fenro/h/fenro_rtm_line_points.h"
#include "fitter/fenro/h/fenro_stgy.h"
#include "fitter/fenro/h/fenro_tdb_api.h"
#include "fitter/tarvon/h/tarvon_incremental_router.h"
#include "host/fitcc/h/fmain_xacto_region_list.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/netlist/h/cdb_atom_term.h"
#include "host/place/h/fmain_lab_manager.h"
#include "host/vcm/h/vcm.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// The estimated placement of an atom the placement step depends on.
void placed_xy(const CDB_ATOM_NODE* atom, int& x, int& y)
{
    // A coordinate pair is required here; callers go on to compute distances from it.
    const bool found = atom->get_eplace_location(x, y);
    if (!found)
        FENRO_INTERNAL_ERROR("found");
}

bool is_register_or_lut(const CDB_ATOM_NODE* atom)
{
    return atom->is_ff() || atom->is_lcell_comb();
}

} // namespace

int fenro_rtm_lab_of(const CDB_ATOM_NODE* atom)
{
    // The result -1 covers both a design without a LAB model and an atom that has no LAB yet, and
    // callers treat the two alike.
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (!design->get_vpr_facade() || !design->get_lab_mgr())
        return -1;
    return design->get_lab_mgr()->get_lab_of_atom(atom, nullptr, nullptr);
}

FENRO_RTM_LINE_POINTS::FENRO_RTM_LINE_POINTS(int x_min, int y_min, int x_max, int y_max,
                                             const std::vector<FMAIN_XACTO_BOX>* region_boxes, int distance_limit)
    : m_x_min(x_min), m_y_min(y_min), m_x_max(x_max), m_y_max(y_max), m_distance_limit(distance_limit),
      m_region_boxes(region_boxes)
{
}

bool FENRO_RTM_LINE_POINTS::is_inside(int x, int y) const
{
    // A bound of -1 leaves that side open; the other bounds are inclusive.
    if ((m_x_min != -1 && x < m_x_min) || (m_y_min != -1 && y < m_y_min) || (m_x_max != -1 && x > m_x_max) ||
        (m_y_max != -1 && y > m_y_max))
        return false;
    if (!m_region_boxes)
        return true;
    // A null box list means no region limit, whereas an empty list rejects every point.
    return std::any_of(m_region_boxes->begin(), m_region_boxes->end(), [&](const FMAIN_XACTO_BOX& box) {
        return x >= box.m_x_min && x <= box.m_x_max && y >= box.m_y_min && y <= box.m_y_max;
    });
}

void FENRO_RTM_LINE_POINTS::Walk(int x0, int y0, int x1, int y1)
{
    const int dx = x1 - x0;
    const int dy = y1 - y0;
    const int n = std::max(std::abs(dx), std::abs(dy));
    // Neighbouring or equal end points have nothing between them. Leaving here also keeps the
    // divisor below from being zero, since the longer axis then spans at least 2.
    if (n < 2)
        return;
    const bool steep = std::abs(dy) >= std::abs(dx);
    // One step is taken per unit of the longer axis and both end points are left out. From (0,0)
    // to (4,2) the integer division gives (1,0), (2,1) and (3,1), at distances 1, 3 and 4. Points
    // therefore come in order of growing distance from the start, which PlaceRetimedFlop relies
    // on.
    for (int i = 1; i < n; ++i)
    {
        const int x = steep ? x0 + i * dx / std::abs(dy) : x0 + (dx > 0 ? i : -i);
        const int y = steep ? y0 + (dy > 0 ? i : -i) : y0 + i * dy / std::abs(dx);
        if (is_inside(x, y))
            AddPoint(x, y, std::abs(x0 - x) + std::abs(y0 - y));
    }
}

void FENRO_RTM_LINE_POINTS::AddPoint(int x, int y, int distance)
{
    // Too distant points are dropped before the key is recorded, so a later walk that reaches the
    // same point by a shorter distance can still add it.
    if (distance >= m_distance_limit)
        return;
    // The key holds x in the upper and y in the lower 32 bits. The cast to unsigned stops a
    // negative y from sign-extending over x.
    const long long key = (static_cast<long long>(x) << 32) | static_cast<unsigned>(y);
    if (!m_recorded.insert(key).second)
        return;
    // Usage stays 0 when there is no router or when either count is not positive; otherwise 3
    // occupied out of 4 gives 0.75.
    float usage = 0.0f;
    if (VCM* vcm = FENRO_AMU::Get()->get_vcm())
        if (const TARVON::INCREMENTAL_ROUTER* router = vcm->get_incr_router())
        {
            const int occupancy = router->get_occupancy(x, y);
            const int capacity = router->get_capacity(x, y);
            if (occupancy > 0 && capacity > 0)
                usage = static_cast<float>(occupancy) / static_cast<float>(capacity);
        }
    m_points.push_back({x, y, distance, usage});
}

void FENRO_RETIME::PlaceRetimedFlop(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg,
                                    const std::vector<CDB_ATOM_ITERM*>& /*loads*/, CDB_ATOM_NODE* lut,
                                    const FENRO_RTM_STATE<CDB_ATOM_NODE*>& state, const FENRO_RTM_FLOP* reference)
{
    const FENRO_DESIGN* design = FENRO_DESIGN::Get();
    if (m_stgy->stgy() == FENRO_STRATEGY_PRE_APL_BLE)
    {
        if (design->get_strategy() != FENRO_STRATEGY_PRE_APL_BLE)
            design->set_atom_xy(reg, -1, -1, false);
        if (const FENRO_ANNO* anno = m_tdb->get_anno())
        {
            anno->annotate_input_edges(reg, nullptr);
            anno->annotate_output_edges(reg, nullptr, nullptr);
        }
        return;
    }
    // A LUT without a LAB falls through to the estimated placement, even if a LAB model exists.
    if (const int lab = fenro_rtm_lab_of(lut); lab != -1)
    {
        PackWithDriver(driver, reg, lut, lab, state.m_is_forward);
        return;
    }
    const CDB_ATOM_NODE* driver_atom = driver->get_my_node();
    int x = -1;
    int y = -1;
    // A forward move puts the register at its driver's location; the distance rules below apply to
    // backward moves alone.
    if (state.m_is_forward)
        placed_xy(driver_atom, x, y);
    else
    {
        int dx = -1;
        int dy = -1;
        int cx = -1;
        int cy = -1;
        placed_xy(driver_atom, dx, dy);
        placed_xy(lut, cx, cy);
        const bool near_driver = is_register_or_lut(driver_atom);
        // u is the Manhattan distance between driver and LUT, compared with the limit w. Up to w,
        // the register sits with the driver if that is a register or LUT, and with the LUT
        // otherwise. Between w and 2 * w, a driver of another kind still leaves it at the LUT.
        const int u = std::abs(dx - cx) + std::abs(dy - cy);
        const int w = m_wire_retime_distant;
        if (!m_retime_along_wire)
        {
            x = near_driver ? dx : cx;
            y = near_driver ? dy : cy;
        }
        else if (u > w)
        {
            if (u <= 2 * w && !near_driver)
            {
                x = cx;
                y = cy;
            }
            else
            {
                // The point w + 1 steps from the LUT towards the driver.
                const double v = static_cast<double>(w + 1) / u;
                // With w = 4, the LUT at (0,0) and the driver at (10,0), u is 10 and v is 0.5,
                // which gives (5,0). Since u > w, v is at most 1, so the point does not pass the
                // driver. The casts drop the fraction.
                x = static_cast<int>(cx * (1.0 - v) + dx * v);
                y = static_cast<int>(cy * (1.0 - v) + dy * v);
            }
        }
        else
        {
            x = near_driver ? dx : cx;
            y = near_driver ? dy : cy;
        }
    }
    int x_min = -1;
    int y_min = -1;
    int x_max = -1;
    int y_max = -1;
    // The box is filled by the call inside this condition, so that call has to come before the
    // comparison with x and y.
    if (reference && m_check_location_constraints &&
        design->get_locked_constraint_box(reference->m_atom, x_min, y_min, x_max, y_max) &&
        !(x >= x_min && x <= x_max && y >= y_min && y <= y_max))
    {
        int rx = -1;
        int ry = -1;
        int dx = -1;
        int dy = -1;
        placed_xy(reference->m_atom, rx, ry);
        placed_xy(driver_atom, dx, dy);
        FENRO_RTM_LINE_POINTS line(x_min, y_min, x_max, y_max, get_atom_region_boxes(reference->m_atom));
        line.Walk(rx, ry, dx, dy);
        // The last recorded point is the one nearest the driver that the box and region still
        // admit. With a box of 0 to 6 on both axes, no region list, the old register at (2,0) and
        // the driver at (10,0), the result is (6,0). If no point qualifies, the new register takes
        // the old one's location.
        x = line.points().empty() ? rx : line.points().back().x;
        y = line.points().empty() ? ry : line.points().back().y;
    }
    design->set_atom_xy(reg, x, y, false);
}

void FENRO_RETIME::PackWithDriver(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg, CDB_ATOM_NODE* lut, int lab, bool forward)
{
    FENRO_AMU* amu = FENRO_AMU::Get();
    if (!forward)
    {
        // Only backward moves try for a slot beside the driver; on success the packer's placement
        // stands and the code below must not run.
        FENRO_PACKER packer(*FENRO_DESIGN::Get());
        if (packer.pack_with_driver(driver, reg, lut))
        {
            fenro_rtm_debug(m_debug_level, "Pack with driver succeeded");
            amu->anno_node(reg, true, true, false, false);
            return;
        }
    }
    float x = -1.0f;
    float y = -1.0f;
    const bool found = lut->get_eplace_location(x, y);
    if (!found)
        FENRO_INTERNAL_ERROR("found");
    // The fallback copies the LUT's estimated location and then joins its LAB, so the two
    // descriptions of the register's position agree.
    amu->set_location(reg, -1, x, y, false);
    amu->add_atom_to_lab(reg, lab, -1, -1);
    // A forward move ends here without annotating the register; the backward path does so below.
    if (forward)
        return;
    fenro_rtm_debug(m_debug_level, "Pack with driver failed");
    amu->anno_node(reg, true, true, false, false);
}
