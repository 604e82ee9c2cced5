/*
 * Converts delays between a given timing model and the default slow model of a device. The factory
 * returns an implementation that fetches the slow model, takes its ratios against itself and
 * prepares factors for the models it is given. Scaling down or up multiplies by freshly fetched
 * ratios, while the min and max scaling uses inverted ratios from a table that grows on first use,
 * which is why those methods are not const. The adjust methods build on the latter and never
 * return less than zero.
 */
#include "fitter/tarvon/h/tarvon_ir_delay_utils.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fitter/tarvon/h/tarvon_internal_error.h"
#include "fitter/tarvon/h/tarvon_msg_debug.h"
#include "host/timing/h/fdi_timing_model.h"
#include "host/timing/h/tdb_timing_model.h"

namespace TARVON {

IR_DELAY_UTILS::~IR_DELAY_UTILS() = default;

namespace {

// Factors that bring a delay of one timing model into slow-model terms.
struct MODEL_FACTORS {
    TDB_TIMING_MODEL model;
    float min_pos = 1.0f;
    float min_neg = 1.0f;
    float max_pos = 1.0f;
    float max_neg = 1.0f;
};

class IR_DELAY_UTILS_IMPL final : public IR_DELAY_UTILS {
public:
    IR_DELAY_UTILS_IMPL(DEV_DEVICE_ENUM device, const std::set<TDB_TIMING_MODEL>& models)
        : m_device(device), m_tdb_slow_model(*TDB_TIMING_MODEL::create_default_timing_model(nullptr, 0, false))
    {
        if (!m_tdb_slow_model.is_initialized()) TARVON_INTERNAL_ERROR("m_tdb_slow_model.is_initialized()");
        m_slow_fdi_model = FDI_TIMING_MODEL::get_timing_model(m_device, 0, m_tdb_slow_model.get_corner());
        const std::array<float, 4> self = m_slow_fdi_model->get_scaling_ratios(*m_slow_fdi_model, 2, 0, 0);
        m_self_ratio_a = self[0];
        m_self_ratio_b = self[1];
        // Must come last: computing the factors needs the slow model and both self ratios.
        for (const TDB_TIMING_MODEL& model : models) factors_of(model);
    }

    float get_slow_self_ratio_a() const override { return m_self_ratio_a; }
    float get_slow_self_ratio_b() const override { return m_self_ratio_b; }
    const TDB_TIMING_MODEL& get_slow_timing_model() const override { return m_tdb_slow_model; }

    int scale_delay_down(int delay, const TDB_TIMING_MODEL& model) const override
    {
        const auto fdi = fdi_model_of(model);
        // Compares the pointers, not the contents: the slow model itself needs no scaling.
        if (fdi == m_slow_fdi_model) return delay;
        const std::array<float, 4> r = m_slow_fdi_model->get_scaling_ratios(*fdi, 2, 0, 0);
        // Takes the smallest of the four ratios and rounds down, so 101 with a smallest ratio of
        // 0.5 gives 50.
        return static_cast<int>(std::floor(static_cast<float>(delay) * *std::min_element(r.begin(), r.end())));
    }

    int scale_delay_up(int delay, const TDB_TIMING_MODEL& model) const override
    {
        const auto fdi = fdi_model_of(model);
        if (fdi == m_slow_fdi_model) return delay;
        const std::array<float, 4> r = m_slow_fdi_model->get_scaling_ratios(*fdi, 2, 0, 0);
        // The counterpart takes the largest ratio and rounds up: 101 at 0.75 gives 76.
        return static_cast<int>(std::ceil(static_cast<float>(delay) * *std::max_element(r.begin(), r.end())));
    }

    int scale_min_delay(int delay, const TDB_TIMING_MODEL& model) override
    {
        const MODEL_FACTORS& f = factors_of(model);
        return static_cast<int>(std::floor(static_cast<float>(delay) * (delay >= 0 ? f.min_pos : f.min_neg)));
    }

    int scale_max_delay(int delay, const TDB_TIMING_MODEL& model) override
    {
        const MODEL_FACTORS& f = factors_of(model);
        return static_cast<int>(static_cast<float>(delay) * (delay >= 0 ? f.max_pos : f.max_neg));
    }

    int adjust_min_delay(int d1, int d2, int /*d3*/, int /*d4*/, int delta, const TDB_TIMING_MODEL& model) override
    {
        // With d1 = 30, d2 = 40 and a delta that scales to 10 the result is 20; a delta scaling to
        // 50 gives 0.
        return std::max(std::min(d1, d2) - scale_min_delay(delta, model), 0);
    }

    int adjust_max_delay(int /*d1*/, int /*d2*/, int d3, int d4, int delta, const TDB_TIMING_MODEL& model) override
    {
        // With d3 = 60, d4 = 70 and a delta that scales to 10 the result is 80.
        return std::max(std::max(d3, d4) + scale_max_delay(delta, model), 0);
    }

private:
    std::shared_ptr<const FDI_TIMING_MODEL> fdi_model_of(const TDB_TIMING_MODEL& model) const
    {
        return FDI_TIMING_MODEL::get_timing_model(m_device, model.get_timing_model_enum(), model.get_corner());
    }

    // The model's entry of the factor table, computed and appended on first use.
    const MODEL_FACTORS& factors_of(const TDB_TIMING_MODEL& model)
    {
        for (const MODEL_FACTORS& f : m_factors)
            if (f.model == model) return f;
        // Factors stay at 1 when the model resolves to the slow one.
        MODEL_FACTORS f{model};
        const auto fdi = fdi_model_of(model);
        if (fdi != m_slow_fdi_model) {
            const std::array<float, 4> r = m_slow_fdi_model->get_scaling_ratios(*fdi, 2, 0, 0);
            const float a = 1.0f / r[0] * m_self_ratio_a;
            const float b = 1.0f / r[1] * m_self_ratio_b;
            const float c = 1.0f / r[2];
            const float e = 1.0f / r[3];
            // For factors 0.8 and 0.9, a delay of 100 becomes 80 and -100 becomes -90: the lower
            // result in both cases.
            f.min_pos = std::min(a, b);
            f.min_neg = std::max(a, b);
            f.max_pos = std::min(c, e);
            f.max_neg = std::max(c, e);
        }
        tarvon_debug_print("Scaling factors for %s: min_neg %f min_pos %f max_neg %f max_pos %f",
                           model.get_debug_string().c_str(), f.min_neg, f.min_pos, f.max_neg, f.max_pos);
        m_factors.push_back(f);
        // The reference is good only until the next append, which may move the table, so callers
        // use it at once.
        return m_factors.back();
    }

    std::vector<MODEL_FACTORS> m_factors;
    DEV_DEVICE_ENUM m_device;
    std::shared_ptr<const FDI_TIMING_MODEL> m_slow_fdi_model;
    TDB_TIMING_MODEL m_tdb_slow_model;
    float m_self_ratio_a = 1.0f;
    float m_self_ratio_b = 1.0f;
};

}  // namespace

// Each call builds a new object with its own factor table; the integer argument has no effect.
std::shared_ptr<IR_DELAY_UTILS> IR_DELAY_UTILS::get(DEV_DEVICE_ENUM device, int /*value*/,
                                                    const std::set<TDB_TIMING_MODEL>& models)
{
    return std::make_shared<IR_DELAY_UTILS_IMPL>(device, models);
}

}  // namespace TARVON
