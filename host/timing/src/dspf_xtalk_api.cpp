/*
 * Supplies the crosstalk pushout for a victim path, preferring a value injected for its source and
 * otherwise estimating one from the active capacitance. Each query is also remembered, so
 * last_request can report what was asked most recently. Both the injections and that record live
 * in one process-wide store behind a shared mutex.
 */
#include "host/timing/h/dspf_xtalk_api.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace
{
struct PUSHOUT_DATA
{
    std::shared_mutex mutex;
    std::map<int, DSPF_CROSSTALK_PUSHOUT> pushouts;
    std::optional<DSPF_PUSHOUT_REQUEST> last_request;
};

PUSHOUT_DATA& pushout_data()
{
    static PUSHOUT_DATA instance;
    return instance;
}
} // namespace

DSPF_CROSSTALK_PUSHOUT DSPF_CROSSTALK_PUSHOUT::additive(float min_rise, float min_fall, float max_rise, float max_fall)
{
    DSPF_CROSSTALK_PUSHOUT pushout;
    // The type tells a reader which fields count; the scale fields keep their defaults here.
    pushout.m_type = TYPE_ADDITIVE;
    pushout.m_min_rise = min_rise;
    pushout.m_min_fall = min_fall;
    pushout.m_max_rise = max_rise;
    pushout.m_max_fall = max_fall;
    return pushout;
}

DSPF_CROSSTALK_PUSHOUT DSPF_CROSSTALK_PUSHOUT::scale(float min_scale, float max_scale)
{
    DSPF_CROSSTALK_PUSHOUT pushout;
    pushout.m_type = TYPE_SCALE;
    pushout.m_min_scale = min_scale;
    pushout.m_max_scale = max_scale;
    return pushout;
}

DSPF_CROSSTALK_PUSHOUT DSPF_CROSSTALK_PUSHOUT::of_type(int type)
{
    DSPF_CROSSTALK_PUSHOUT pushout;
    pushout.m_type = type;
    return pushout;
}

DSPF_CROSSTALK_PUSHOUT DSPF_XTALK_API::get_pushout_for_victim_path(int source_gid, int destination_gid,
                                                                   const DSPF_DELAY_CORNER&, float active_capacitance,
                                                                   float min_a_seconds, float min_b_seconds)
{
    PUSHOUT_DATA& data = pushout_data();
    // Although this is a lookup, it needs the exclusive lock because it overwrites last_request.
    std::unique_lock lock(data.mutex);
    data.last_request =
        DSPF_PUSHOUT_REQUEST{source_gid, destination_gid, active_capacitance, min_a_seconds, min_b_seconds};
    // Injections are keyed by source alone, so one entry serves every destination of that source.
    const auto it = data.pushouts.find(source_gid);
    if (it != data.pushouts.end())
        return it->second;
    // The product is in picoseconds and 1e-12 turns it into seconds. Only the max edges are pushed
    // out; a product of 5 gives 5e-12 on both and leaves the min edges at zero.
    const auto max_pushout = static_cast<float>(active_capacitance * PS_PER_CAPACITANCE * 1e-12);
    return DSPF_CROSSTALK_PUSHOUT::additive(0.0f, 0.0f, max_pushout, max_pushout);
}

void DSPF_XTALK_API::inject_pushout(int source_gid, const DSPF_CROSSTALK_PUSHOUT& pushout)
{
    PUSHOUT_DATA& data = pushout_data();
    std::unique_lock lock(data.mutex);
    data.pushouts[source_gid] = pushout;
}

void DSPF_XTALK_API::clear_injections()
{
    PUSHOUT_DATA& data = pushout_data();
    std::unique_lock lock(data.mutex);
    data.pushouts.clear();
    data.last_request.reset();
}

std::optional<DSPF_PUSHOUT_REQUEST> DSPF_XTALK_API::last_request()
{
    PUSHOUT_DATA& data = pushout_data();
    std::shared_lock lock(data.mutex);
    // Returns a copy made under the lock, empty when nothing was asked since the last clear.
    return data.last_request;
}
