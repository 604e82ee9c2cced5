#pragma once
// Delay of a routing element by its type and length: intrinsic plus per-tile delay. The one table the
// router's delay annotation, the timing hop annotation and the placement estimates all read, so routed
// delays and timing agree.

#include "host/device/h/dev_constants.h"
#include "host/device/h/device_description.h"

#include <array>
#include <cstdint>
#include <map>

// Corners of the stand-in timing model: slow (model 0) and fast (model 1).
enum FDI_CORNER : int
{
    FDI_CORNER_SLOW = 0,
    FDI_CORNER_FAST = 1,
};

class WIRE_DELAY_TABLE
{
public:
    // Defaults only (no device data).
    WIRE_DELAY_TABLE();
    // The device's table; element types it leaves out take the defaults.
    WIRE_DELAY_TABLE(const std::map<DEV_ELEMENT_ENUM, DEVICE_WIRE_DELAY>& element_delays,
                     const DEVICE_CORNER_SCALES& scales);

    // Intrinsic and per-tile delay of an element type (slow corner, max rise), picoseconds.
    DEVICE_WIRE_DELAY get_entry(DEV_ELEMENT_ENUM element) const;
    // Slow-corner max-rise delay of an element of this type spanning `length` tiles.
    int get_delay_ps(DEV_ELEMENT_ENUM element, int length) const;
    // {min rise, min fall, max rise, max fall} at a corner, picoseconds (rounded to nearest).
    std::array<std::int64_t, 4> get_4_delays_ps(DEV_ELEMENT_ENUM element, int length, FDI_CORNER corner) const;
    // {min rise, min fall, max rise, max fall} at a corner of any slow-corner max-rise delay, picoseconds.
    std::array<std::int64_t, 4> scale_ps(double slow_max_rise_ps, FDI_CORNER corner) const;
    const DEVICE_CORNER_SCALES& get_corner_scales() const { return m_scales; }
    // The element types the device prices itself (every other type takes its default).
    const std::map<DEV_ELEMENT_ENUM, DEVICE_WIRE_DELAY>& get_entries() const { return m_entries; }

    // The stand-in default of an element type: short wires 60 + 30/tile, medium 70 + 24/tile, long
    // (8 tiles and more) 90 + 18/tile, LAB line 50, LEIM 40, every other element 0.
    static DEVICE_WIRE_DELAY default_entry(DEV_ELEMENT_ENUM element);

private:
    std::map<DEV_ELEMENT_ENUM, DEVICE_WIRE_DELAY> m_entries;
    DEVICE_CORNER_SCALES m_scales;
};
