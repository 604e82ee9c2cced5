#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/device/h/dev_constants.h"

// What a device file describes; DEVICE_GENERATOR builds the device from it. Plain data: tests may
// fill one directly instead of reading a file.

enum class DEVICE_COLUMN_KIND : uint8_t
{
    LAB,
    MLAB,
    IO,
    RAM,
    DSP
};

enum class DEVICE_WIRE_AXIS : uint8_t
{
    NONE,
    H,
    V
};

struct DEVICE_WIRE_DESCRIPTION
{
    DEV_ELEMENT_ENUM element = 0;
    int length = 0;
    DEVICE_WIRE_AXIS axis = DEVICE_WIRE_AXIS::NONE;
    int tracks = 0;     // per tile and direction
    int kelo_every = 0; // every k-th wire of this type is a kelo site; 0 none
};

// Intrinsic plus per-tile delay of one element type, picoseconds, slow corner, max rise.
struct DEVICE_WIRE_DELAY
{
    int base_ps = 0;
    int per_tile_ps = 0;
};

// How the other corners and transitions follow from the slow max-rise numbers.
struct DEVICE_CORNER_SCALES
{
    double fast = 0.62;
    double min = 0.85;
    double fall = 1.05;
};

struct DEVICE_CROSSTALK_VICTIM
{
    int victim_gid = DEV_ILLEGAL_GLOBAL_ID;
    int aggressor_gid = DEV_ILLEGAL_GLOBAL_ID;
    float capacitance = 0.0f;
};

struct DEVICE_DESCRIPTION
{
    std::string name;
    DEV_FAMILY_ENUM family = DEV_FAMILY_INVALID;
    DEV_FAMILY_ENUM base_family = DEV_FAMILY_INVALID;
    DEV_DEVICE_ENUM device_enum = 1;
    DEV_PART_ENUM part_enum = 1;
    DEV_SPEED_ENUM speed = 1;
    std::set<int> traits; // device traits that are on

    int nx = 0;
    int ny = 0;
    std::vector<DEVICE_COLUMN_KIND> columns; // one per x; LAB unless the file says otherwise

    std::vector<DEVICE_WIRE_DESCRIPTION> wires; // in file order; generation follows it
    int lab_lines = 24;                         // LAB lines per LAB
    int lab_line_fanin = 4;                     // wires feeding each LAB line
    int leim_fanin = 3;                         // LAB lines feeding each LEIM
    bool leim_kelo = true;                      // LEIMs carry kelo sites (on families with core kelo)

    int sector_size = 10;      // clock sectors of S x S tiles
    int row_region_height = 2; // rows of one row-clock region
    int row_clocks = 6;        // row clocks per region and sector

    std::map<DEV_ELEMENT_ENUM, DEVICE_WIRE_DELAY> element_delays;
    std::map<int, int> cell_delays_ps; // cell-delay id -> picoseconds
    DEVICE_CORNER_SCALES corner_scales;

    std::vector<int> blacklisted_gids;
    std::vector<DEVICE_CROSSTALK_VICTIM> crosstalk_victims;
    bool write_lookahead_file = false;
    // The AIC family variant: every ALM of a LAB column also has an AIC logic-module site ("aic on").
    bool aic_sites = false;

    DEVICE_COLUMN_KIND column_kind(int x) const { return columns[static_cast<size_t>(x)]; }
};

// Checks what the generator relies on; returns an empty string when the description is buildable, else the
// reason ("grid 0 x 10 outside 1..1024").
std::string device_description_problem(const DEVICE_DESCRIPTION& description);
