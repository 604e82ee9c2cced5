/*
 * Loads a binary delay-model file into memory and decodes it front to back through a single moving
 * offset. Fields are found by position alone, so a caller reads the header first and then the
 * wire-type records one after another, and even unused fields must be stepped over at their exact
 * size. Reads and skips are checked against the bytes left before the offset moves. A failed check
 * posts a warning with file and offset, then raises an internal error.
 */
#include "fitter/tarvon/common/tarvon_dem_file_reader.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "fitter/tarvon/h/tarvon_device_graph.h"
#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "fitter/tarvon/h/tarvon_safe_format.h"
#include "host/core/h/fio.h"
#include "host/core/h/msg_capture.h"

namespace TARVON {

namespace {

// Formats through the type's stream operator, because the debug calls below need the delay as
// text.
std::string text_of(const MINMAX_DELAY& delay)
{
    std::ostringstream out;
    out << delay;
    return out.str();
}

// Appends blocks until fread returns 0, so the file's size need not be known beforehand.
std::vector<char> read_all(std::FILE* fp)
{
    std::vector<char> bytes;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, fp)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

}  // namespace

// Reads the whole file here and closes it, so later reads touch only memory. The short-read text
// is kept as a pointer and must outlive the reader.
DEM_FILE_READER::DEM_FILE_READER(const std::string& name, const char* short_read_text)
    : m_name(name), m_short_read_text(short_read_text)
{
    std::FILE* fp = FIO_FILE_SYSTEM::fopen(name.c_str(), "rb");
    if (fp == nullptr) {
        msg_post_warning("TARVON", "cannot open the delay-model data file " + name);
        TARVON_INTERNAL_ERROR("fp != nullptr");
    }
    m_bytes = read_all(fp);
    std::fclose(fp);
}

// Called before the offset moves, so the message gives the start of the field that did not fit.
// The offset never passes the end of the buffer, which keeps the subtraction from wrapping.
void DEM_FILE_READER::fail(const char* text, const char* what, std::uint64_t needed) const
{
    msg_post_warning("TARVON",
                     safe_sprintf("%s: offset %zu: %s needs %llu bytes, but only %zu remain", m_name.c_str(), m_offset,
                                  what, static_cast<unsigned long long>(needed), m_bytes.size() - m_offset));
    TARVON_INTERNAL_ERROR(text);
}

// Checks that count items fit in the remaining bytes without consuming them, so that a count read
// from the file is refused before a loop relies on it. With 100 bytes left and 40-byte items, 2
// pass and 3 fail.
void DEM_FILE_READER::require(std::uint64_t count, std::uint64_t item_bytes, const char* what)
{
    const std::uint64_t left = m_bytes.size() - m_offset;
    // Division instead of multiplication: a lying count cannot overflow the test.
    if (item_bytes != 0 && count > left / item_bytes) {
        // The product is needed only for the message and saturates where it would overflow.
        const std::uint64_t needed = count > UINT64_MAX / item_bytes ? UINT64_MAX : count * item_bytes;
        fail(m_short_read_text, what, needed);
    }
}

// The one place where typed reads advance. It returns a pointer into the buffer, which the readers
// copy from at once.
const char* DEM_FILE_READER::take(std::size_t bytes, const char* what)
{
    // Compares with the bytes left instead of adding to the offset, so a huge request cannot wrap
    // around.
    if (bytes > m_bytes.size() - m_offset) fail(m_short_read_text, what, bytes);
    const char* at = m_bytes.data() + m_offset;
    m_offset += bytes;
    return at;
}

std::uint8_t DEM_FILE_READER::read_u8(const char* what) { return static_cast<std::uint8_t>(*take(1, what)); }

std::int32_t DEM_FILE_READER::read_i32(const char* what)
{
    static_assert(std::endian::native == std::endian::little, "the file is little-endian");
    std::int32_t value = 0;
    // Copied bytewise because fields are not aligned: the header's first integer follows a single
    // version byte.
    std::memcpy(&value, take(sizeof value, what), sizeof value);
    return value;
}

MINMAX_DELAY DEM_FILE_READER::read_ic_delay(const char* what)
{
    // Remembered before take moves the offset, so that the warning points at the start of the
    // delay.
    const std::size_t at = m_offset;
    float seconds[4];
    std::memcpy(seconds, take(sizeof seconds, what), sizeof seconds);
    // A corrupt field can hold any bit pattern: only a delay whose picoseconds fit, with room for the
    // sums the routers form, is converted.
    for (const float s : seconds) {
        // The negated comparison also catches NaN, which a plain test for too large a value would
        // let through.
        if (!(std::fabs(s) <= MAX_DEM_DELAY_SECONDS)) {
            msg_post_warning("TARVON",
                             safe_sprintf("%s: offset %zu: %s holds %g s, not a delay (at most %g s)", m_name.c_str(),
                                          at, what, static_cast<double>(s), MAX_DEM_DELAY_SECONDS));
            TARVON_INTERNAL_ERROR(m_short_read_text);
        }
    }
    return ic_delay_to_minmax(seconds);
}

// The field takes 16 bytes whatever the length of its text. It may fill them without a terminating
// zero, hence the bounded length.
std::string DEM_FILE_READER::read_text16(const char* what)
{
    const char* field = take(16, what);
    return std::string(field, strnlen(field, 16));
}

// Unlike the typed reads, which share the reader's short-read text, each skip is given its own
// failure text.
void DEM_FILE_READER::skip(std::uint64_t bytes, const char* failure_text, const char* what)
{
    if (bytes > m_bytes.size() - m_offset) fail(failure_text, what, bytes);
    // The narrowing loses nothing, as the value is at most the bytes left.
    m_offset += static_cast<std::size_t>(bytes);
}

MINMAX_DELAY ic_delay_to_minmax(const std::array<float, 4>& seconds)
{
    return MINMAX_DELAY(seconds_to_picos(seconds[0]), seconds_to_picos(seconds[1]), seconds_to_picos(seconds[2]),
                        seconds_to_picos(seconds[3]));
}

// The match is exact and case-sensitive. Other text, an empty name included, gives NONE and is no
// error.
std::int32_t dem_direction_code(const std::string& name)
{
    if (name == "UP") return static_cast<std::int32_t>(WIRE_DIRECTION::UP);
    if (name == "DOWN") return static_cast<std::int32_t>(WIRE_DIRECTION::DOWN);
    if (name == "LEFT") return static_cast<std::int32_t>(WIRE_DIRECTION::LEFT);
    if (name == "RIGHT") return static_cast<std::int32_t>(WIRE_DIRECTION::RIGHT);
    return static_cast<std::int32_t>(WIRE_DIRECTION::NONE);
}

// Consumes the header in file order and leaves the reader at the first wire-type record. The file
// must have been made for a grid of the graph's size.
DEM_FILE_HEADER read_dem_file_header(DEM_FILE_READER& reader, const DEVICE_GRAPH& graph, const char* manager)
{
    DEM_FILE_HEADER header;
    header.version = reader.read_u8("the version");
    header.nx = reader.read_i32("nx");
    header.ny = reader.read_i32("ny");
    // Has to come before the skips below, whose lengths are computed from nx and ny.
    if (header.nx != graph.get_nx()) TARVON_INTERNAL_ERROR("nx == m_rr_graph->get_nx()");
    if (header.ny != graph.get_ny()) TARVON_INTERNAL_ERROR("ny == m_rr_graph->get_ny()");
    tarvon_debug_print("%s read version:%d, %dx%d from %s", manager, int{header.version}, header.nx, header.ny,
                       reader.name().c_str());

    header.delta_average_driver_delay = reader.read_ic_delay("delta_average_driver_delay");
    header.average_labline_delay = reader.read_ic_delay("average_labline_delay");
    if (tarvon_debug_enabled(DEBUG_PRINT_LEVEL)) {
        tarvon_debug_print("Read delta_average_driver_delay:%s", text_of(header.delta_average_driver_delay).c_str());
        tarvon_debug_print("Read average_labline_delay:%s", text_of(header.average_labline_delay).c_str());
    }
    // The value is not used, but its four bytes must be consumed to reach the next field.
    reader.read_i32("the header's integer");
    // The grid has been checked against the graph, so nx and ny are sane sizes here.
    const auto nx = static_cast<std::uint64_t>(header.nx), ny = static_cast<std::uint64_t>(header.ny);
    // These skips mirror the file layout one by one. For nx = 10 and ny = 20 they pass 1 + 8 + 20
    // + 40 = 69 bytes plus 12 delays.
    reader.skip(1, "fseek(fp, sizeof(bool), SEEK_CUR) == 0", "the header flag");
    reader.skip(8, "fseek(fp, sizeof(int) * 2, SEEK_CUR) == 0", "the header pair");
    reader.skip(ny, "fseek(fp, sizeof(bool) * ny, SEEK_CUR) == 0", "the row flags");
    reader.skip(DEM_IC_DELAY_BYTES, "fseek(fp, sizeof(PTI_DEM::IC_DELAY), SEEK_CUR) == 0", "a header delay");
    reader.skip(DEM_IC_DELAY_BYTES * nx, "fseek(fp, sizeof(PTI_DEM::IC_DELAY) * nx, SEEK_CUR) == 0",
                "the column delays");
    reader.skip(DEM_IC_DELAY_BYTES, "fseek(fp, sizeof(PTI_DEM::IC_DELAY), SEEK_CUR) == 0", "a header delay");
    reader.skip(4 * nx, "fseek(fp, sizeof(int) * nx, SEEK_CUR) == 0", "the column integers");

    header.num_wiretypes = reader.read_i32("num_wiretypes");
    // A negative count must stop here: the cast to unsigned below would turn it into a huge one.
    if (!(header.num_wiretypes >= 0 && header.num_wiretypes < INT_MAX))
        TARVON_INTERNAL_ERROR("num_wiretypes >= 0 && num_wiretypes < INT_MAX");
    reader.require(static_cast<std::uint64_t>(header.num_wiretypes), DEM_WIRE_TYPE_RECORD_BYTES,
                   "the wire-type records");
    tarvon_debug_print("Read num_wire_types:%d", header.num_wiretypes);
    return header;
}

// Reads one record and leaves the reader at the next, so records can only be read in sequence. The
// index serves the debug line alone and does not select a record.
DEM_WIRE_TYPE_RECORD read_dem_wire_type_record(DEM_FILE_READER& reader, std::int32_t index)
{
    DEM_WIRE_TYPE_RECORD record;
    record.dev_enum = reader.read_text16("dev_enum");
    record.dir_enum = reader.read_text16("dir_enum");
    // The count stands ahead of the fixed fields while the tap-offs it counts come after them, so
    // it is held until the end.
    const std::int32_t tapoffs = reader.read_i32("tapoff_index_size");
    if (!(tapoffs >= 0 && tapoffs < INT_MAX))
        TARVON_INTERNAL_ERROR("tapoff_index_size >= 0 && tapoff_index_size < INT_MAX");
    DEM_WIRE_TYPE& wire = record.wire_type;
    wire.driver_delay = reader.read_ic_delay("driver_delay");
    wire.full_length_delay = reader.read_ic_delay("full_length_delay");
    wire.length = reader.read_i32("length");
    // Two flags are read and dropped, to reach is_long behind them.
    reader.read_u8("a wire-type flag");
    reader.read_u8("a wire-type flag");
    wire.is_long = reader.read_u8("is_long") != 0;
    wire.direction = dem_direction_code(record.dir_enum);
    reader.require(static_cast<std::uint64_t>(tapoffs), DEM_TAPOFF_RECORD_BYTES, "the tap-off records");
    // Nothing of the tap-offs is kept, but they must be passed for the next record to start at the
    // right place: 8 + 32 + 8 + 1 = 49 bytes plus one delay each.
    for (std::int32_t t = 0; t < tapoffs; ++t) {
        reader.skip(8, "fseek(fp, sizeof(int)*2, SEEK_CUR) == 0", "a tap-off record");
        reader.skip(32, "fseek(fp, 32, SEEK_CUR) == 0", "a tap-off record");
        reader.skip(DEM_IC_DELAY_BYTES, "fseek(fp, sizeof(PTI_DEM::IC_DELAY), SEEK_CUR) == 0", "a tap-off record");
        reader.skip(8, "fseek(fp, sizeof(uint64_t), SEEK_CUR) == 0", "a tap-off record");
        reader.skip(1, "fseek(fp, sizeof(unsigned char), SEEK_CUR) == 0", "a tap-off record");
    }
    // The line is put together only when it will be printed, which spares the string formatting
    // for each record.
    if (tarvon_debug_enabled(DEBUG_PRINT_LEVEL)) {
        std::string line;
        try_format(line,
                   "wiretype_index:{}, dev_enum:{}, dir_enum:{}, length:{}, driver_delay:{}, full_length_delay:{}",
                   index, record.dev_enum, record.dir_enum, wire.length, text_of(wire.driver_delay),
                   text_of(wire.full_length_delay));
        tarvon_msg_debug(DEBUG_PRINT_LEVEL, "%s", line.c_str());
    }
    return record;
}

}  // namespace TARVON
