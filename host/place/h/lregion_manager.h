#pragma once
// Region legality: the placement regions that hierarchy instances are bound to, by instance path.

#include <map>
#include <string>
#include <vector>

class HDB_INSTANCE_NAME;

namespace LREGION
{

// One rectangle of tiles, bounds inclusive.
struct REGION_BOX
{
    int x_lo = 0;
    int y_lo = 0;
    int x_hi = 0;
    int y_hi = 0;

    friend bool operator==(const REGION_BOX&, const REGION_BOX&) = default;
};

struct REGION
{
    std::vector<REGION_BOX> boxes;
};

// Process-wide, filled by whoever binds instances to regions (the tests here); read from one thread.
class MANAGER
{
public:
    using REGION_MAP = std::map<std::string, REGION>;

    static MANAGER& get();

    void set_region(const std::string& instance_path, REGION region) { m_regions[instance_path] = std::move(region); }
    void clear() { m_regions.clear(); }

    // The region bound to exactly this instance, or end_regions(); floating regions are not told apart.
    REGION_MAP::const_iterator get_region_iter(const HDB_INSTANCE_NAME& name, bool floating) const;
    REGION_MAP::const_iterator end_regions() const { return m_regions.end(); }

private:
    REGION_MAP m_regions;
};

} // namespace LREGION
