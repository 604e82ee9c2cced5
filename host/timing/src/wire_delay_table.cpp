/*
 * Estimates wire delays in picoseconds from an element type and a length. A type's entry comes
 * from the device's table or, failing that, from built-in defaults; its base and per-tile parts
 * give one slow-corner maximum rise delay. The corner scales then spread that figure into minimum
 * and maximum, rise and fall. The methods here leave the table unchanged, so queries can come in
 * any order.
 */
#include "host/timing/h/wire_delay_table.h"

#include <cmath>

namespace
{
// Nominal span of each wire type, for the default delays.
int nominal_length(DEV_ELEMENT_ENUM element)
{
    switch (element)
    {
    case DEV_ELEMENT_H0: return 0;
    case DEV_ELEMENT_H1:
    case DEV_ELEMENT_V1: return 1;
    case DEV_ELEMENT_H2:
    case DEV_ELEMENT_V2: return 2;
    case DEV_ELEMENT_H3:
    case DEV_ELEMENT_V3: return 3;
    case DEV_ELEMENT_H4:
    case DEV_ELEMENT_V4: return 4;
    case DEV_ELEMENT_H6: return 6;
    case DEV_ELEMENT_H8:
    case DEV_ELEMENT_V8: return 8;
    case DEV_ELEMENT_H10: return 10;
    case DEV_ELEMENT_V12: return 12;
    case DEV_ELEMENT_V14: return 14;
    case DEV_ELEMENT_V16:
    case DEV_ELEMENT_H16: return 16;
    case DEV_ELEMENT_H20: return 20;
    case DEV_ELEMENT_H24: return 24;
    // The marker must be negative because 0 is a real span, that of H0.
    default: return -1;
    }
}
} // namespace

WIRE_DELAY_TABLE::WIRE_DELAY_TABLE() = default;

WIRE_DELAY_TABLE::WIRE_DELAY_TABLE(const std::map<DEV_ELEMENT_ENUM, DEVICE_WIRE_DELAY>& element_delays,
                                   const DEVICE_CORNER_SCALES& scales)
    : m_entries(element_delays), m_scales(scales)
{
}

DEVICE_WIRE_DELAY WIRE_DELAY_TABLE::default_entry(DEV_ELEMENT_ENUM element)
{
    // These types have no nominal span, so they must be caught before the length lookup, which
    // would give them a zero entry.
    if (element == DEV_ELEMENT_LAB_LINE)
        return {50, 0};
    if (element == DEV_ELEMENT_LEIM || element == DEV_ELEMENT_LEIM_WB)
        return {40, 0};
    const int length = nominal_length(element);
    if (length < 0)
        return {0, 0};
    // Of the spans listed above, only 6 reaches the middle group; 8 and longer take the last one.
    if (length <= 4)
        return {60, 30};
    if (length < 8)
        return {70, 24};
    return {90, 18};
}

DEVICE_WIRE_DELAY WIRE_DELAY_TABLE::get_entry(DEV_ELEMENT_ENUM element) const
{
    const auto it = m_entries.find(element);
    // A device entry is used whole, even if it holds zeros; defaults are never mixed into it.
    return it == m_entries.end() ? default_entry(element) : it->second;
}

int WIRE_DELAY_TABLE::get_delay_ps(DEV_ELEMENT_ENUM element, int length) const
{
    const DEVICE_WIRE_DELAY entry = get_entry(element);
    // A negative length counts as 0. With a base of 60 and 30 per tile, length 4 gives 180 and
    // length -2 gives 60.
    return entry.base_ps + entry.per_tile_ps * (length > 0 ? length : 0);
}

std::array<std::int64_t, 4> WIRE_DELAY_TABLE::get_4_delays_ps(DEV_ELEMENT_ENUM element, int length,
                                                              FDI_CORNER corner) const
{
    return scale_ps(get_delay_ps(element, length), corner);
}

// The result order is minimum rise, minimum fall, maximum rise, maximum fall. For 200 ps in the
// fast corner with scales fast 0.5, fall 0.9 and min 0.8, it is 80, 72, 100, 90. Rounding comes
// last, so its error is not scaled further.
std::array<std::int64_t, 4> WIRE_DELAY_TABLE::scale_ps(double slow_max_rise_ps, FDI_CORNER corner) const
{
    const double max_rise = slow_max_rise_ps * (corner == FDI_CORNER_FAST ? m_scales.fast : 1.0);
    const double max_fall = max_rise * m_scales.fall;
    const auto round = [](double value) { return static_cast<std::int64_t>(std::llround(value)); };
    return {round(max_rise * m_scales.min), round(max_fall * m_scales.min), round(max_rise), round(max_fall)};
}
