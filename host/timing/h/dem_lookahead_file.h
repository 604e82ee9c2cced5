#pragma once

// The delay-model data file that the router's internal delay-estimation managers read
// ("pti_dem_lookahead.dat"): the device's grid, average driver and LAB-line delays, one record per wire
// type and direction, and remaining-delay maps around a node. `dem_lookahead_content` derives it from
// the device's wire-delay table (slow corner), so estimates from the file agree with the router's step
// delays; its maps hold lower bounds: tiles still to cover times the cheapest per-tile delay of the
// wires that may cover them. Tests build contents by hand to write damaged or unusual files.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DEV_DEVICE;

// Four delays in seconds: min rise, min fall, max rise, max fall.
using DEM_FILE_DELAY = std::array<float, 4>;

struct DEM_FILE_WIRE_TYPE
{
    std::string dev_enum; // element name; at most 16 characters are written
    std::string dir_enum; // "UP", "DOWN", "LEFT", "RIGHT" or anything else for no direction
    std::int32_t length = 0;
    bool is_long = false;
    DEM_FILE_DELAY driver_delay{};
    DEM_FILE_DELAY full_length_delay{};
    std::int32_t tapoffs = 0;                               // tap-off records written (all zero)
    std::array<std::vector<DEM_FILE_DELAY>, 2> router_maps; // short, long; one entry per box offset
};

struct DEM_FILE_CONTENT
{
    std::uint8_t version = 1;
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    DEM_FILE_DELAY delta_average_driver_delay{};
    DEM_FILE_DELAY average_labline_delay{};
    std::vector<DEM_FILE_WIRE_TYPE> wire_types;
    std::int32_t box_qw = 0;
    std::int32_t box_qh = 0;
    std::array<std::vector<DEM_FILE_DELAY>, 2> placer_maps; // short, long
};

// Index of the box offset (dx, dy) in a map: rows of increasing dy, each in increasing dx.
inline std::size_t dem_box_index(const DEM_FILE_CONTENT& content, int dx, int dy)
{
    return static_cast<std::size_t>((dy + content.box_qh) * (2 * content.box_qw + 1) + (dx + content.box_qw));
}

// What the device's data file holds.
DEM_FILE_CONTENT dem_lookahead_content(const DEV_DEVICE& device);

// The file's bytes (little-endian, unaligned). Maps shorter than the box are padded with zero entries.
std::string encode_dem_lookahead_file(const DEM_FILE_CONTENT& content);

// Writes the encoded content to `path`, whole: a reader (another run in the same folder) sees the earlier file or
// this one, never a part. Throws HOST_FILE_ERROR naming the path when it cannot.
void write_dem_lookahead_file(const DEM_FILE_CONTENT& content, const std::string& path);
