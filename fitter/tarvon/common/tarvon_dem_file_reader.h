#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fitter/tarvon/common/tarvon_dem_wire_type.h"
#include "fitter/tarvon/h/tarvon_delay.h"

namespace TARVON {

class DEVICE_GRAPH;

// File name of the delay-model data file; the host's file service resolves it.
inline constexpr const char* DEM_DATA_FILE_NAME = "pti_dem_lookahead.dat";

// Sizes of the file's fixed records.
inline constexpr std::size_t DEM_IC_DELAY_BYTES = 16;
inline constexpr std::size_t DEM_WIRE_TYPE_RECORD_BYTES = 75;
inline constexpr std::size_t DEM_TAPOFF_RECORD_BYTES = 65;
inline constexpr std::size_t DEM_MAP_ENTRY_BYTES = 20;
// Largest delay a file may hold, either sign: far beyond any interconnect delay, far below the picosecond
// range sums could overflow.
inline constexpr double MAX_DEM_DELAY_SECONDS = 1.0;

// The delay-model data file held in memory and read front to back. Every read and skip is checked against
// the file's size before it happens, and so is every count that sizes a table: a short or lying file ends the
// flow with the loader's failure text, after a warning that names the file, the offset and what was read.
class DEM_FILE_READER {
public:
    // Reads the whole file, opened through the host's file service; a file that cannot be opened is the
    // internal error "fp != nullptr". `short_read_text` is what a read past the end reports.
    DEM_FILE_READER(const std::string& name, const char* short_read_text);

    void set_short_read_text(const char* text) { m_short_read_text = text; }

    std::uint8_t read_u8(const char* what);
    std::int32_t read_i32(const char* what);
    // An IC_DELAY record: four little-endian single floats in seconds, each truncated to picoseconds. A
    // field that is not a number or beyond MAX_DEM_DELAY_SECONDS either way reports the short-read text.
    MINMAX_DELAY read_ic_delay(const char* what);
    // A fixed 16-byte text field, up to its first NUL.
    std::string read_text16(const char* what);
    // Steps over `bytes`; stepping past the end reports `failure_text`.
    void skip(std::uint64_t bytes, const char* failure_text, const char* what);
    // Reports the short-read text unless `count` items of `item_bytes` each fit in what is left.
    void require(std::uint64_t count, std::uint64_t item_bytes, const char* what);

    std::size_t offset() const { return m_offset; }
    const std::string& name() const { return m_name; }

private:
    [[noreturn]] void fail(const char* text, const char* what, std::uint64_t needed) const;
    const char* take(std::size_t bytes, const char* what);

    std::string m_name;
    std::vector<char> m_bytes;
    std::size_t m_offset = 0;
    const char* m_short_read_text;
};

// Field i of the record (seconds) becomes field i (picoseconds): widened to double, times 1e12, truncated.
MINMAX_DELAY ic_delay_to_minmax(const std::array<float, 4>& seconds);
inline MINMAX_DELAY ic_delay_to_minmax(const float (&seconds)[4])
{
    return ic_delay_to_minmax(std::array<float, 4>{seconds[0], seconds[1], seconds[2], seconds[3]});
}

// WIRE_DIRECTION code of a direction name: "UP" 5, "DOWN" 4, "LEFT" 2, "RIGHT" 3, anything else 1.
std::int32_t dem_direction_code(const std::string& name);

struct DEM_FILE_HEADER {
    std::uint8_t version = 0;
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    MINMAX_DELAY delta_average_driver_delay;
    MINMAX_DELAY average_labline_delay;
    std::int32_t num_wiretypes = 0;
};

// Reads the header up to and including the wire-type count, checks the grid against the graph and prints
// "<manager> read version:..." at the router's debug level.
DEM_FILE_HEADER read_dem_file_header(DEM_FILE_READER& reader, const DEVICE_GRAPH& graph, const char* manager);

// One wire-type record, its tap-off records stepped over.
struct DEM_WIRE_TYPE_RECORD {
    std::string dev_enum;
    std::string dir_enum;
    DEM_WIRE_TYPE wire_type;

    DEM_WIRE_TYPE_KEY key() const { return {wire_type.direction, wire_type.length}; }
};

// Reads record `index` and prints its debug line when the router's debug level is on.
DEM_WIRE_TYPE_RECORD read_dem_wire_type_record(DEM_FILE_READER& reader, std::int32_t index);

}  // namespace TARVON
