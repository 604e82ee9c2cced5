#pragma once
// Device timing-model data: cell delays by cell-delay id and the wire-delay table, per timing model and
// corner, built from the current device's delay data (defaults where the device gives none).

#include "host/device/h/dev_constants.h"
#include "host/timing/h/wire_delay_table.h"

#include <array>
#include <map>
#include <memory>

// Cell-delay ids are below this bound.
constexpr int FDI_CELL_DELAY_MAX = 235;

// Ids the ALM model reads by name.
constexpr int FDI_CELL_DELAY__DATAIN__FF__TOP = 56;
constexpr int FDI_CELL_DELAY__LEIMA__LUT_BYPASS = 130;
constexpr int FDI_CELL_DELAY__LEIMB__LUT_BYPASS = 131;

// Register and block micro delays the timing graph reads: setup, hold and clock-to-output of a register,
// clock-to-output and combinational delay of a RAM, DSP or MLAB block.
constexpr int FDI_CELL_DELAY__FF__TSU = 210;
constexpr int FDI_CELL_DELAY__FF__TH = 211;
constexpr int FDI_CELL_DELAY__FF__TCO = 212;
constexpr int FDI_CELL_DELAY__BLOCK__TCO = 213;
constexpr int FDI_CELL_DELAY__BLOCK__COMB = 214;
// The clock delay of a register's skew step 1..4 (parameter 73, host/netlist/h/cdb_clock_skew_setting.h): the
// delay its clock edge gets. A device with trait 58 has four steps (60, 110, 150, 250 ps at the slow
// corner); other devices three (100, 225, 350 ps), and their step 4 leaves the clock undelayed.
constexpr int FDI_CELL_DELAY__FF__CLOCK_SKEW[4] = {215, 216, 217, 218};
// The delay of a row clock's delay index 1..4 (index 0 is undelayed): 100, 225, 350, 475 ps at the slow corner.
// A clock input riding that row clock (a RAM or DSP block clock) has it on its clock edge.
constexpr int FDI_CELL_DELAY__ROWCLOCK_DELAY[4] = {221, 222, 223, 224};
// An AIC logic module's data input to the output of its function: a four-input function (90 ps at the slow
// corner) and the eight-input one (130 ps).
constexpr int FDI_CELL_DELAY__AIC4 = 219;
constexpr int FDI_CELL_DELAY__AIC8 = 220;
// LUT data input k (port DATAA + k) to the LUT output: the LEIM position delays A, B, C0, D0, E, F.
constexpr int FDI_CELL_DELAY__LUT_INPUT[6] = {42, 43, 120, 122, 124, 125};

// Table kinds of the cell-delay lookup.
constexpr int FDI_CELL_KIND_LAB = 1;
constexpr int FDI_CELL_KIND_MLAB = 2;

// One cell delay: per edge (0..3; 0 and 2 rise, 1 and 3 fall) and point (0 fast, 1 slow), seconds.
class FDI_CELL_DELAY
{
public:
    FDI_CELL_DELAY() = default;
    // The stand-in writes the same value into all four edges; the fast point is the slow one times the
    // min scale.
    FDI_CELL_DELAY(float slow_seconds, float fast_seconds);
    // Per edge (0..3) its fast (point 0) and slow (point 1) seconds.
    explicit FDI_CELL_DELAY(const std::array<std::array<float, 2>, 4>& edge_seconds);

    // Out-of-range edges or points answer 0.
    float get_delay(int edge, int point, int power_tile_setting = 0) const;

private:
    float m_delay[4][2] = {};
};

// A wire-delay record: the index it was fetched by and the wire's delay (picoseconds, at the model's corner).
struct FDI_WIRE_DELAY_RECORD
{
    std::int32_t index = 0;
    float delay = 0.0f;
};

class FDI_TIMING_MODEL
{
public:
    // The index no wire delay has.
    static constexpr int INVALID_WIRE_DELAY_INDEX = 0x7fffffff;

    FDI_TIMING_MODEL(const DEVICE_DESCRIPTION& description, DEV_TIMING_MODEL_ENUM model, FDI_CORNER corner);

    // The model of the current device (DMGR_UTILITY) for (model, corner); the same object for the same
    // arguments while it is held. Without a current device, or for another device enum, the model holds
    // the stand-in defaults and `is_real_model` is false. `is_fully_sampled` is always true.
    static std::shared_ptr<const FDI_TIMING_MODEL> get_timing_model(DEV_DEVICE_ENUM device, DEV_TIMING_MODEL_ENUM model,
                                                                    int corner, bool* is_real_model = nullptr,
                                                                    bool* is_fully_sampled = nullptr, bool = false,
                                                                    bool = false, bool = false);

    // Cell delay of an id (0 .. FDI_CELL_DELAY_MAX - 1) in a table kind (1 LAB, 2 MLAB: the stand-in
    // has one table for both); null outside the id range.
    const FDI_CELL_DELAY* get_cell_delay(int cell_delay_id, int kind = FDI_CELL_KIND_LAB) const;
    // The cell delay of the arc from LUT data input `lut_input` (0..5) to the LUT output `output` (one
    // delay per input, the same for every output); null for another input.
    const FDI_CELL_DELAY* get_lut_cell_delay(int lut_input, int output) const;

    const WIRE_DELAY_TABLE& get_wire_delays() const { return m_wire_delays; }
    // Wire-delay index of a routing gid of the current device: element type x 256 + span in tiles (capped at
    // 255); -1 for a gid that names no element, INVALID_WIRE_DELAY_INDEX for an element without wire delay.
    int get_wire_delay_index(int gid) const;
    // The record of a valid index.
    FDI_WIRE_DELAY_RECORD get_wire_delay_record(int index) const;
    // Ratios of `other`'s delays to this model's, per field {min rise, min fall, max rise, max fall}. The
    // three selectors are not consulted.
    std::array<float, 4> get_scaling_ratios(const FDI_TIMING_MODEL& other, int kind, int a, int b) const;
    DEV_TIMING_MODEL_ENUM get_model() const { return m_model; }
    FDI_CORNER get_corner() const { return m_corner; }

    // The stand-in's default picoseconds of a cell-delay id (slow corner) on a device with or without
    // four skew steps; ids without one answer 0.
    static int default_cell_delay_ps(int cell_delay_id, bool four_skew_steps = false);

private:
    DEV_TIMING_MODEL_ENUM m_model;
    FDI_CORNER m_corner;
    FDI_CELL_DELAY m_cells[FDI_CELL_DELAY_MAX];
    WIRE_DELAY_TABLE m_wire_delays;
};
