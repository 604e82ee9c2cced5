#include "host/place/h/lab_sublocation_info.h"

#include "host/dygr/h/dygr_place.h"

#include <algorithm>
#include <span>

namespace LAB
{

namespace
{
constexpr int SUBLOCS_PER_ALM = 6;
constexpr int SUBLOCS_PER_HALF = 3;

// Blocks of the first LAB tile; empty without one.
std::span<const DYGR_PLACE_BLOCK> first_lab_tile(const DYGR_PLACE_INFO& place)
{
    for (const DYGR_PLACE_BLOCK& block : place.get_place_blocks())
        if (block.get_element_enum() == DEV_ELEMENT_LAB)
            return place.get_place_blocks_at(block.get_x(), block.get_y());
    return {};
}
} // namespace

std::map<int, LAB_SUBLOCATION_INFO> lab_sublocations(const DYGR_PLACE_INFO& place, bool with_aic_sites)
{
    const std::span<const DYGR_PLACE_BLOCK> tile = first_lab_tile(place);
    const auto cells = std::count_if(tile.begin(), tile.end(), [](const DYGR_PLACE_BLOCK& block) {
        return block.get_element_enum() == DEV_ELEMENT_LABCELL || block.get_element_enum() == DEV_ELEMENT_MLABCELL;
    });
    const int alms = static_cast<int>(cells) / 2;
    std::map<int, LAB_SUBLOCATION_INFO> table;
    for (const DYGR_PLACE_BLOCK& block : tile)
    {
        const int z = block.get_z();
        LAB_SUBLOCATION_INFO info;
        info.element_z = z;
        if (block.get_element_enum() == DEV_ELEMENT_FF_SITE && block.is_lab_kelo())
        {
            // Kelo sites follow the ALM blocks: z = 6A + ((type - 2) * 2 + half) * A + alm.
            const int k = z - SUBLOCS_PER_ALM * alms;
            info.type = LAB_LOCATION_KELO_SCLR + k / alms / 2;
            info.half = k / alms % 2;
            info.group = k % alms;
            info.is_kelo = true;
        }
        else if (block.get_element_enum() == DEV_ELEMENT_FF_SITE || block.get_element_enum() == DEV_ELEMENT_LABCELL ||
                 block.get_element_enum() == DEV_ELEMENT_MLABCELL)
        {
            info.ale_subloc = z % SUBLOCS_PER_ALM;
            info.type = info.ale_subloc % SUBLOCS_PER_HALF == 0 ? LAB_LOCATION_LUT : LAB_LOCATION_FF;
            info.half = info.ale_subloc / SUBLOCS_PER_HALF;
            info.group = z / SUBLOCS_PER_ALM;
        }
        else if (with_aic_sites && block.get_element_enum() == DEV_ELEMENT_AIC_SITE)
        {
            // The AIC logic module of ALM z - 12A takes the place of the ALM's LUTs: it reads the ALM's LUT
            // inputs and drives its LUT outputs, so it counts as the first half's LUT.
            info.type = LAB_LOCATION_LUT;
            info.half = ALE_HALF_FIRST;
            info.group = z % alms;
            info.ale_subloc = 0;
        }
        else
            continue;
        table.emplace(z, info);
    }
    return table;
}

} // namespace LAB
