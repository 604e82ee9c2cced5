#pragma once
// The apply engine's learned filter: in the Post Route phase on kelo devices it can describe every
// candidate solution by its features, ask a model whether the candidate would be kept and skip those the
// model rejects, and record each try's outcome as the training label. Single-threaded, like the apply step.

#include "fitter/fenro/h/fenro_ml.h"
#include "fitter/fenro/h/fenro_ml_features.h"

#include <cstdint>
#include <memory>
#include <string>

class FENRO_APPLY_SOLN;
class FENRO_DESIGN;

// Whether a candidate with the model's `score` is tried. A score below `min_acceptance` counts in
// `false_cnt`; it skips the candidate only when it is above `min_valid` (a trusted score) and more than
// `ignore_max_false_cnt()` low scores have come. The count limit is asked only for a low score.
template <class IGNORE_MAX>
bool fenro_ml_tries_candidate(float score, float min_acceptance, float min_valid, std::int32_t& false_cnt,
                              IGNORE_MAX&& ignore_max_false_cnt)
{
    if (!(score < min_acceptance))
        return true;
    ++false_cnt;
    if (score > min_valid)
        return false_cnt <= ignore_max_false_cnt();
    return true;
}

class FENRO_APPLY_ML
{
public:
    // Off unless the design runs the Post Route phase on kelo devices and fenro_apply_tricks_ml is on; then
    // the feature records exist and, when fenro_apply_tricks_ml_model names a model that loads and reads
    // the feature record and answers one score, inference is on. Any other model is reported as a warning
    // naming the file and leaves inference off.
    explicit FENRO_APPLY_ML(const FENRO_DESIGN& design);
    ~FENRO_APPLY_ML();
    FENRO_APPLY_ML(const FENRO_APPLY_ML&) = delete;
    FENRO_APPLY_ML& operator=(const FENRO_APPLY_ML&) = delete;

    bool inference() const { return m_use_model; }
    bool training() const { return m_enabled; }

    // Fills and prints the feature record of a solution; false when its driver or pin atom has no location.
    bool record_features(const FENRO_APPLY_SOLN& soln);
    // The model's verdict on the recorded features: false skips the candidate. A model that fails while it
    // runs is reported as a warning and turns inference off; the candidate is then tried.
    bool accept();
    // Stores a try's outcome as the label (1 kept, 0 not kept).
    void record_label(bool accepted);

    const FENRO_ML_FEATURES* features() const { return m_features.get(); }
    const FENRO_ML_FEATURES* result() const { return m_result.get(); }
    std::int32_t false_count() const { return m_false_cnt; }

private:
    // Turns inference off with a warning giving the reason.
    void filter_off(const std::string& reason);

    const FENRO_DESIGN& m_design;
    std::unique_ptr<FENRO_ML> m_model;
    std::unique_ptr<FENRO_ML_FEATURES> m_features;
    std::unique_ptr<FENRO_ML_FEATURES> m_result;
    bool m_use_model = false;
    bool m_enabled = false;
    std::int32_t m_false_cnt = 0;
};
