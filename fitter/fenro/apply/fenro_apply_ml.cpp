// The learned filter of the apply engine: its construction from the settings, the model's verdict and
// the training label.

#include "fitter/fenro/h/fenro_apply_ml.h"

#include "fitter/fenro/h/fenro_design.h"
#include "fitter/fenro/h/fenro_onnx.h"
#include "fitter/fenro/h/fenro_settings.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/core/h/msg_capture.h"

namespace
{
// Categorical codes: solution type ids, and device element kinds of locations and route wires.
const std::vector<std::int64_t> ML_MOVE_TYPE_CODES = {1, 2, 3, 4, 5, 6, 11, 7, 8, 9, 12, 13, 14, 15};
const std::vector<std::int64_t> ML_ELEMENT_CODES = {643, 644, 645,  25,  226,  264,  1336, 279, 3238, 3239, 271, 273,
                                                    274, 276, 3240, 278, 2923, 3237, 292,  293, 294,  297,  300, 2924};

FENRO_ML_TYPE_GROUPS apply_feature_groups()
{
    FENRO_ML_TYPE_GROUPS groups;
    groups.items = {{FENRO_ML_MOVE_TYPE, 0},     {FENRO_ML_SRC_CELL_TYPE, 0}, {FENRO_ML_SRC_FANOUT, 100},
                    {FENRO_ML_DST_CELL_TYPE, 0}, {FENRO_ML_DST_WIRE_TYPE, 0}, {FENRO_ML_TLP, 40},
                    {FENRO_ML_DISTANCE, 1000},   {FENRO_ML_QUADRANT, 16},     {FENRO_ML_SRC_CONG, 1},
                    {FENRO_ML_DST_CONG, 1},      {FENRO_ML_MAX_DELAY, 4000}};
    groups.groups = {{{FENRO_ML_MOVE_TYPE}, ML_MOVE_TYPE_CODES},
                     {{FENRO_ML_SRC_CELL_TYPE, FENRO_ML_DST_CELL_TYPE, FENRO_ML_DST_WIRE_TYPE}, ML_ELEMENT_CODES}};
    return groups;
}

FENRO_ML_TYPE_GROUPS apply_label_groups()
{
    FENRO_ML_TYPE_GROUPS groups;
    groups.items = {{FENRO_ML_MOVE_ACCEPTANCE, 1}};
    return groups;
}

// The process-wide thresholds: each read once, on first use (later changes of the settings are not seen).
struct ML_SCORE_THRESHOLDS
{
    float min_acceptance;
    float min_valid;
};
const ML_SCORE_THRESHOLDS& ml_score_thresholds()
{
    static const ML_SCORE_THRESHOLDS thresholds{static_cast<float>(FENRO_KEYS::ML_MIN_ACCEPTANCE.read()),
                                                static_cast<float>(FENRO_KEYS::ML_MIN_VALID.read())};
    return thresholds;
}
int ml_ignore_max_false_cnt()
{
    static const int count = FENRO_KEYS::ML_IGNORE_MAX_FALSE_COUNT.read();
    return count;
}
} // namespace

FENRO_APPLY_ML::FENRO_APPLY_ML(const FENRO_DESIGN& design) : m_design(design)
{
    if (design.get_strategy() != FENRO_STRATEGY_POST_ROUTE_KELO || !FENRO_KEYS::APPLY_TRICKS_ML.read())
        return;
    m_enabled = true;
    m_features = std::make_unique<FENRO_ML_FEATURES>(apply_feature_groups(), FENRO_ML_SCALED);
    m_result = std::make_unique<FENRO_ML_FEATURES>(apply_label_groups(), FENRO_ML_SCALED);
    const std::string path = FENRO_KEYS::APPLY_TRICKS_ML_MODEL.read();
    if (path.empty())
        return;
    auto model = std::make_unique<FENRO_ONNX>();
    try
    {
        m_use_model = model->load(path, FENRO_ML_MODEL_TF2ONNX);
    }
    catch (const FENRO_ONNX_ERROR& error)
    {
        // An unreadable or rejected model file must not end the flow: candidates are tried unfiltered.
        filter_off(error.what());
    }
    // The model must read one feature record and answer one score.
    if (m_use_model && (model->input_size() != static_cast<std::int64_t>(m_features->num_features()) ||
                        model->output_size() != static_cast<std::int64_t>(m_result->num_features())))
        filter_off("model '" + path + "' reads " + std::to_string(model->input_size()) + " values and answers " +
                   std::to_string(model->output_size()) + "; the filter feeds " +
                   std::to_string(m_features->num_features()) + " features and reads " +
                   std::to_string(m_result->num_features()) + " score");
    m_model = std::move(model);
}

void FENRO_APPLY_ML::filter_off(const std::string& reason)
{
    m_use_model = false;
    msg_post_warning("FENRO",
                     "fenro_apply_tricks_ml_model: " + reason + "; solutions are tried without the learned filter");
}

FENRO_APPLY_ML::~FENRO_APPLY_ML() = default;

bool FENRO_APPLY_ML::accept()
{
    FENRO_ML_TENSOR output;
    output.shape = {1, 1};
    try
    {
        if (!m_model->predict(m_features->to_tensor(), &output))
            return true;
    }
    catch (const FENRO_ONNX_ERROR& error)
    {
        // A model that fails while it runs is switched off; this candidate and the later ones are tried.
        filter_off(error.what());
        return true;
    }
    m_result->reset();
    for (std::size_t i = 0; i < output.values.size(); ++i)
        m_result->set_raw_value(i, output.values[i]);
    m_result->print(0);
    const ML_SCORE_THRESHOLDS& thresholds = ml_score_thresholds();
    return fenro_ml_tries_candidate(m_result->get_value(FENRO_ML_MOVE_ACCEPTANCE), thresholds.min_acceptance,
                                    thresholds.min_valid, m_false_cnt, ml_ignore_max_false_cnt);
}

void FENRO_APPLY_ML::record_label(bool accepted)
{
    m_result->set_feature(FENRO_ML_MOVE_ACCEPTANCE, accepted ? 1 : 0);
}
