#pragma once
// Delay corners of the parasitic-extraction data: the direction-dependent delay tax ("redtax") of a
// routing step. The synthetic device carries no such data: a corner supports no data mode and gives
// zero redtax unless a test declares supported modes and injects redtax per (gid, fanout edge).

#include "host/device/h/dev_constants.h"

#include <memory>
#include <set>

// Four delays in picoseconds.
class DSPF_DELAY
{
public:
    DSPF_DELAY() = default;
    DSPF_DELAY(float min_rise, float min_fall, float max_rise, float max_fall)
        : m_min_rise(min_rise), m_min_fall(min_fall), m_max_rise(max_rise), m_max_fall(max_fall)
    {
    }

    float get_min_rise() const { return m_min_rise; }
    float get_min_fall() const { return m_min_fall; }
    float get_max_rise() const { return m_max_rise; }
    float get_max_fall() const { return m_max_fall; }

private:
    float m_min_rise = 0.0f;
    float m_min_fall = 0.0f;
    float m_max_rise = 0.0f;
    float m_max_fall = 0.0f;
};

// The corner of one (speed grade, voltage, temperature, grade revision). Copyable; every query reads
// the process-wide data of DSPF_DELAY_CORNER_MANAGER.
class DSPF_DELAY_CORNER
{
public:
    DSPF_DELAY_CORNER() = default;
    DSPF_DELAY_CORNER(DEV_SPEED_ENUM speed_grade, int millivolts, int celsius, DEV_GRADE_REVISION_ENUM grade_revision)
        : m_speed_grade(speed_grade), m_millivolts(millivolts), m_celsius(celsius), m_grade_revision(grade_revision)
    {
    }

    bool is_data_mode_supported(int mode) const;
    // Redtax of the step from `gid` over its fanout edge `fanout_index`; `crossing` tells whether the
    // step crosses a region boundary. Zero and false when nothing was injected. Thread-safe.
    DSPF_DELAY get_redtax_by_dygr_index(int gid, int fanout_index, bool& crossing) const;

    DEV_SPEED_ENUM get_speed_grade() const { return m_speed_grade; }
    int get_millivolts() const { return m_millivolts; }
    int get_celsius() const { return m_celsius; }
    DEV_GRADE_REVISION_ENUM get_grade_revision() const { return m_grade_revision; }

private:
    DEV_SPEED_ENUM m_speed_grade = 0;
    int m_millivolts = 0;
    int m_celsius = 0;
    DEV_GRADE_REVISION_ENUM m_grade_revision = 0;
};

class DSPF_DELAY_CORNER_MANAGER
{
public:
    static DSPF_DELAY_CORNER_MANAGER* get_dspf_delay_corner_manager();

    // A corner for the conditions; null when corners are switched off (set_corners_available).
    std::unique_ptr<DSPF_DELAY_CORNER> get_corner(DEV_SPEED_ENUM speed_grade, int millivolts, int celsius,
                                                  DEV_GRADE_REVISION_ENUM grade_revision) const;

    // ---- test injections (process-wide; make them before routing, clear them after) ----
    static void set_corners_available(bool available);
    static void set_supported_data_modes(std::set<int> modes);
    static void inject_redtax(int gid, int fanout_index, const DSPF_DELAY& delay, bool crossing);
    // Corners available, no data mode supported, no redtax.
    static void clear_injections();
};
