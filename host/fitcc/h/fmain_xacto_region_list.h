#pragma once
// Placement regions: named lists of inclusive boxes. A floating region has no fixed place on the device.

#include <string>
#include <vector>

struct FMAIN_XACTO_BOX
{
    int m_x_min = 0;
    int m_y_min = 0;
    int m_x_max = 0;
    int m_y_max = 0;
};

class FMAIN_XACTO_REGION
{
public:
    FMAIN_XACTO_REGION(std::string name, std::vector<FMAIN_XACTO_BOX> boxes, bool floating);

    const std::string& get_name() const { return m_name; }
    bool is_floating() const { return m_floating; }
    const std::vector<FMAIN_XACTO_BOX>& get_boxes() const { return m_boxes; }
    // Corners of the smallest box that holds every box of the region.
    int get_origin_x() const { return m_extent.m_x_min; }
    int get_origin_y() const { return m_extent.m_y_min; }
    int get_second_corner_x() const { return m_extent.m_x_max; }
    int get_second_corner_y() const { return m_extent.m_y_max; }

private:
    std::string m_name;
    std::vector<FMAIN_XACTO_BOX> m_boxes;
    bool m_floating;
    FMAIN_XACTO_BOX m_extent;
};

class FMAIN_XACTO_REGION_LIST
{
public:
    // Returns the new region's index.
    int add_region(FMAIN_XACTO_REGION region);
    int size() const { return static_cast<int>(m_regions.size()); }
    // Null for an index the list does not know.
    const FMAIN_XACTO_REGION* get_region(int index) const;
    // -1 when no region has the name.
    int find_region(const std::string& name) const;
    // False for an unknown index.
    bool is_floating(int index) const;

private:
    std::vector<FMAIN_XACTO_REGION> m_regions;
};
