#pragma once
// Crosstalk pushout of a victim path: how much the active coupling capacitance of its aggressors
// changes the path's delay, either as additive pushouts or as scale factors. Without an injected
// pushout the stand-in answers an additive pushout that grows with the active capacitance.

#include "host/timing/h/dspf_delay_corner.h"

#include <optional>

class DSPF_CROSSTALK_PUSHOUT
{
public:
    static constexpr int TYPE_SCALE = 0;
    static constexpr int TYPE_ADDITIVE = 1;

    DSPF_CROSSTALK_PUSHOUT() = default;
    // Additive pushouts in seconds.
    static DSPF_CROSSTALK_PUSHOUT additive(float min_rise, float min_fall, float max_rise, float max_fall);
    static DSPF_CROSSTALK_PUSHOUT scale(float min_scale, float max_scale);
    // Any type number, for callers that must cope with unknown types.
    static DSPF_CROSSTALK_PUSHOUT of_type(int type);

    int get_pushout_type() const { return m_type; }
    float get_min_scale() const { return m_min_scale; }
    float get_max_scale() const { return m_max_scale; }
    float get_min_rise_pushout() const { return m_min_rise; }
    float get_min_fall_pushout() const { return m_min_fall; }
    float get_max_rise_pushout() const { return m_max_rise; }
    float get_max_fall_pushout() const { return m_max_fall; }

private:
    int m_type = TYPE_ADDITIVE;
    float m_min_scale = 1.0f;
    float m_max_scale = 1.0f;
    float m_min_rise = 0.0f;
    float m_min_fall = 0.0f;
    float m_max_rise = 0.0f;
    float m_max_fall = 0.0f;
};

// What the last pushout request asked, for tests.
struct DSPF_PUSHOUT_REQUEST
{
    int source_gid = -1;
    int destination_gid = -1;
    float active_capacitance = 0.0f;
    float min_a_seconds = 0.0f;
    float min_b_seconds = 0.0f;
};

struct DSPF_XTALK_API
{
    // Default pushout: additive, both maximum pushouts PS_PER_CAPACITANCE picoseconds per unit of
    // active capacitance, minimum pushouts zero.
    static constexpr double PS_PER_CAPACITANCE = 2.0;

    // Thread-safe.
    static DSPF_CROSSTALK_PUSHOUT get_pushout_for_victim_path(int source_gid, int destination_gid,
                                                              const DSPF_DELAY_CORNER& corner, float active_capacitance,
                                                              float min_a_seconds, float min_b_seconds);

    // ---- test injections (process-wide) ----
    static void inject_pushout(int source_gid, const DSPF_CROSSTALK_PUSHOUT& pushout);
    static void clear_injections();
    static std::optional<DSPF_PUSHOUT_REQUEST> last_request();
};
