#pragma once
// Placement sublocations of a LAB tile: per ALM and half a LUT cell and two registers, then the LAB
// kelo register sites, then (devices with AIC sites) per ALM its AIC logic module. The same layout holds for every LAB tile of a device, so one table keyed by the
// block's z index describes them all.

#include <map>

class DYGR_PLACE_INFO;

namespace LAB
{

enum LAB_LOCATION_TYPE : int
{
    LAB_LOCATION_FF = 0,
    LAB_LOCATION_LUT = 1,
    LAB_LOCATION_KELO_SCLR = 2,   // kelo register serving ports 30 and 6
    LAB_LOCATION_KELO_ENABLE = 3, // kelo register serving ports 8 and 42
    LAB_LOCATION_KELO_CARRY = 4,
    LAB_LOCATION_NONE = 5,
};

enum ALE_HALF : int
{
    ALE_HALF_FIRST = 0,
    ALE_HALF_SECOND = 1,
    ALE_HALF_NONE = 2,
};

struct LAB_SUBLOCATION_INFO
{
    int type = LAB_LOCATION_NONE;
    int half = ALE_HALF_NONE;
    int element_z = -1;  // z of the placement block among the blocks of its element kind
    int group = -1;      // ALM index
    int ale_subloc = -1; // 0..5 inside the ALM for cells and registers, -1 for kelo sites
    bool is_kelo = false;

    friend bool operator==(const LAB_SUBLOCATION_INFO&, const LAB_SUBLOCATION_INFO&) = default;
};

// The sublocations of the device's LAB tiles by block z; empty when the device has no LAB tile. With
// `with_aic_sites` the AIC logic-module sites are listed too, each in its ALM's first-half LUT slot (the module
// reads the ALM's LUT inputs and drives its LUT outputs); the optimiser's LAB moves leave them out, since they
// place no module.
std::map<int, LAB_SUBLOCATION_INFO> lab_sublocations(const DYGR_PLACE_INFO& place, bool with_aic_sites = false);

} // namespace LAB
