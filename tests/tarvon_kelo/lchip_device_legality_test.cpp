#include <map>
#include <utility>
#include <vector>

#include "kelo_test_support.h"

#include "host/device/h/device_description.h"

namespace {

const CDB_ATOM_OTERM* fake_clock(int i) { return reinterpret_cast<const CDB_ATOM_OTERM*>(0x1000 * (i + 1)); }

class LchipDeviceLegality : public KELO_TEST::KELO_SESSION_FIXTURE {
protected:
    const DEVICE_FABRIC& fabric() const { return m_session.get_device()->get_fabric(); }
    std::pair<int, int> xy(int gid) const
    {
        const std::uint32_t i = dev_routing_index_of_gid(gid);
        return {fabric().route_x[i], fabric().route_y[i]};
    }
    // tiny29: sectors of 6 x 6 tiles, row-clock regions 2 rows high.
    static std::pair<int, int> region_head(std::pair<int, int> tile)
    {
        return {tile.first - tile.first % 6, tile.second - (tile.second % 6) % 2};
    }
    int element_gid(DEV_ELEMENT_ENUM element, std::pair<int, int> tile, int index = 0) const
    {
        const std::int64_t found = fabric().find_route_element(element, tile.first, tile.second, 0, index);
        EXPECT_GE(found, 0);
        return dev_routing_gid_of_index(static_cast<std::uint32_t>(found));
    }
};

}  // namespace

TEST_F(LchipDeviceLegality, SitesOneRegisterAndClocksPerRegion)
{
    LCHIP_KELO_MANAGER manager(m_session.get_device());
    int plain = -1;
    for (std::uint32_t i = 0; plain == -1; ++i)
        if (!KELO::UTIL(m_session.get_device()).is_kelo(dev_routing_gid_of_index(i), nullptr, nullptr))
            plain = dev_routing_gid_of_index(i);
    EXPECT_EQ(manager.can_place(plain, fake_clock(0), false, true),
              std::make_pair(false, int(LCHIP_KELO_CONFLICT_LOCATION)));

    // Group the kelo sites by row-clock region; take a region with more sites than row clocks.
    std::map<std::pair<int, int>, std::vector<int>> by_region;
    for (const int gid : m_sites) by_region[region_head(xy(gid))].push_back(gid);
    const int row_clocks = m_session.get_device()->get_description().row_clocks;
    const std::vector<int>* region = nullptr;
    const std::vector<int>* other_region = nullptr;
    for (const auto& [head, gids] : by_region) {
        if (static_cast<int>(gids.size()) > row_clocks + 1 && region == nullptr)
            region = &gids;
        else if (other_region == nullptr)
            other_region = &gids;
    }
    ASSERT_NE(region, nullptr);
    ASSERT_NE(other_region, nullptr);

    for (int c = 0; c < row_clocks; ++c) EXPECT_TRUE(manager.place((*region)[c], fake_clock(c), false, true));
    // One register per site: the same clock again is an overuse, another clock a clock conflict.
    EXPECT_EQ(manager.can_place((*region)[0], fake_clock(0), false, true),
              std::make_pair(false, int(LCHIP_KELO_CONFLICT_OVERUSE)));
    EXPECT_EQ(manager.can_place((*region)[0], fake_clock(1), false, true),
              std::make_pair(false, int(LCHIP_KELO_CONFLICT_CLOCK)));
    // The region's row clocks are all taken: a further clock fits only elsewhere; a clock already there fits.
    const int spare = (*region)[static_cast<std::size_t>(row_clocks)];
    EXPECT_EQ(manager.can_place(spare, fake_clock(row_clocks), false, true),
              std::make_pair(false, int(LCHIP_KELO_CONFLICT_CLOCK)));
    EXPECT_EQ(manager.can_place(spare, fake_clock(0), true, true),
              std::make_pair(false, int(LCHIP_KELO_CONFLICT_CLOCK)));
    EXPECT_TRUE(manager.can_place(spare, fake_clock(2), false, true).first);
    EXPECT_TRUE(manager.can_place(other_region->front(), fake_clock(row_clocks), false, true).first);
    // Freeing a clock's last register frees its row clock.
    manager.unplace((*region)[3], fake_clock(3), false);
    EXPECT_TRUE(manager.can_place(spare, fake_clock(row_clocks), false, true).first);
}

TEST_F(LchipDeviceLegality, RowClockDelaysAndSpineTapsFollowTheClockNetwork)
{
    LCHIP_KELO_MANAGER manager(m_session.get_device());
    // A region's delay index is its distance in regions from the sector's spine: rows 0, 2, 4 of a sector
    // are 0, 1, 2 steps away, row 6 starts the next sector.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {2, 1}, {4, 2}, {6, 0}, {8, 1}};
    for (const auto& [y, index] : expected) {
        EXPECT_EQ(manager.get_delay_from_rowclk_gid(
                      static_cast<std::uint32_t>(element_gid(DEV_ELEMENT_ROW_CLOCK, {6, y}, 2))),
                  index)
            << y;
    }
    manager.set_rowclock_delay(static_cast<std::uint32_t>(element_gid(DEV_ELEMENT_ROW_CLOCK, {6, 0})), 4);
    EXPECT_EQ(manager.get_delay_from_rowclk_gid(static_cast<std::uint32_t>(element_gid(DEV_ELEMENT_ROW_CLOCK, {6, 0}))),
              4);

    // A kelo is clocked from its region's spine tap.
    const int site = m_sites.back();
    EXPECT_EQ(manager.get_clock_spine_tap_re_driving_kelo(fake_clock(0), site),
              element_gid(DEV_ELEMENT_SPINE_TAP, region_head(xy(site))));
    EXPECT_EQ(manager.get_clock_spine_tap_re_driving_kelo(nullptr, site), -1);
    manager.set_clock_spine_tap(fake_clock(0), site, 77);
    EXPECT_EQ(manager.get_clock_spine_tap_re_driving_kelo(fake_clock(0), site), 77);
    // Without a device only what was set is known.
    EXPECT_EQ(LCHIP_KELO_MANAGER().get_clock_spine_tap_re_driving_kelo(fake_clock(0), site), -1);
}
