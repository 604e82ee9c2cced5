#pragma once

#include <memory>
#include <set>

#include "host/device/h/dev_constants.h"

class TDB_TIMING_MODEL;

namespace TARVON {

// Scales delays between the device's slow timing model and another timing model (another corner or speed
// grade), by the ratios the host's device timing data gives for the two models. The host obtains an instance
// through `get` and holds it by shared pointer. Delays are integers in the host's delay unit.
class IR_DELAY_UTILS {
public:
    IR_DELAY_UTILS() = default;
    IR_DELAY_UTILS(const IR_DELAY_UTILS&) = default;
    IR_DELAY_UTILS& operator=(const IR_DELAY_UTILS&) = default;
    virtual ~IR_DELAY_UTILS() = 0;

    // Ratios of the slow model compared with itself.
    virtual float get_slow_self_ratio_a() const = 0;
    virtual float get_slow_self_ratio_b() const = 0;
    virtual const TDB_TIMING_MODEL& get_slow_timing_model() const = 0;
    // A slow-model delay as the model gives it, rounded down by the smallest ratio / up by the largest.
    virtual int scale_delay_down(int delay, const TDB_TIMING_MODEL& model) const = 0;
    virtual int scale_delay_up(int delay, const TDB_TIMING_MODEL& model) const = 0;
    // A delay of the model in slow-model terms: minimum delays rounded down, maximum delays truncated.
    virtual int scale_min_delay(int delay, const TDB_TIMING_MODEL& model) = 0;
    virtual int scale_max_delay(int delay, const TDB_TIMING_MODEL& model) = 0;
    // max(min(d1, d2) - scaled delta, 0) and max(max(d3, d4) + scaled delta, 0).
    virtual int adjust_min_delay(int d1, int d2, int d3, int d4, int delta, const TDB_TIMING_MODEL& model) = 0;
    virtual int adjust_max_delay(int d1, int d2, int d3, int d4, int delta, const TDB_TIMING_MODEL& model) = 0;

    // A new, independent service for the device's slow model; the factors of every model of `models` are
    // computed at once. `value` is taken for callers that pass one and not consulted.
    static std::shared_ptr<IR_DELAY_UTILS> get(DEV_DEVICE_ENUM device, int value,
                                               const std::set<TDB_TIMING_MODEL>& models);
};

}  // namespace TARVON
