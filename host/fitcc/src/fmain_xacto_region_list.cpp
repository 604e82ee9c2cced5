/*
 * Keeps regions in a list where a region's index is its position, and gives each region an extent
 * that encloses its boxes. Lookups by index accept bad values, so the -1 from a failed name search
 * can be passed straight on.
 */
#include "host/fitcc/h/fmain_xacto_region_list.h"

#include <algorithm>

FMAIN_XACTO_REGION::FMAIN_XACTO_REGION(std::string name, std::vector<FMAIN_XACTO_BOX> boxes, bool floating)
    : m_name(std::move(name)), m_boxes(std::move(boxes)), m_floating(floating)
{
    if (m_boxes.empty())
        return;
    // Seeding from the first box keeps default coordinates out of the result: x ranges 2..5 and
    // 4..9 give 2..9. A region without boxes keeps the default extent.
    m_extent = m_boxes.front();
    for (const FMAIN_XACTO_BOX& box : m_boxes)
    {
        m_extent.m_x_min = std::min(m_extent.m_x_min, box.m_x_min);
        m_extent.m_y_min = std::min(m_extent.m_y_min, box.m_y_min);
        m_extent.m_x_max = std::max(m_extent.m_x_max, box.m_x_max);
        m_extent.m_y_max = std::max(m_extent.m_y_max, box.m_y_max);
    }
}

int FMAIN_XACTO_REGION_LIST::add_region(FMAIN_XACTO_REGION region)
{
    m_regions.push_back(std::move(region));
    return size() - 1;
}

const FMAIN_XACTO_REGION* FMAIN_XACTO_REGION_LIST::get_region(int index) const
{
    return index >= 0 && index < size() ? &m_regions[static_cast<std::size_t>(index)] : nullptr;
}

int FMAIN_XACTO_REGION_LIST::find_region(const std::string& name) const
{
    // With duplicate names the lowest index wins, since adding a region does not check for an
    // existing name.
    for (int i = 0; i < size(); ++i)
        if (m_regions[static_cast<std::size_t>(i)].get_name() == name)
            return i;
    return -1;
}

bool FMAIN_XACTO_REGION_LIST::is_floating(int index) const
{
    const FMAIN_XACTO_REGION* region = get_region(index);
    return region != nullptr && region->is_floating();
}
