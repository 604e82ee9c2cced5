#pragma once
// The numeric features that describe one candidate solution to a learned model, and the model's answer:
// a fixed column per feature id, raw values scaled into comparable ranges, categorical codes replaced by
// their position in a known code list, a tensor for the model and a debug listing.

#include "fitter/fenro/h/fenro_ml.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

enum FENRO_ML_FEATURE_ID : int
{
    FENRO_ML_NONE = 0,
    FENRO_ML_MOVE_TYPE = 1,
    FENRO_ML_SRC_CELL_TYPE = 2,
    FENRO_ML_SRC_H_CNT = 3,
    FENRO_ML_SRC_V_CNT = 4,
    FENRO_ML_DST_CELL_TYPE = 5,
    FENRO_ML_DST_WIRE_TYPE = 6,
    FENRO_ML_WIRE_LENGTH = 7,
    FENRO_ML_TLP = 8,
    FENRO_ML_DISTANCE = 9,
    FENRO_ML_MAX_DELAY = 10,
    FENRO_ML_MIN_DELAY = 11,
    FENRO_ML_SLACK = 12,
    FENRO_ML_GAIN = 13,
    FENRO_ML_SRC_PIN_TYPE = 14,
    FENRO_ML_DST_PIN_TYPE = 15,
    FENRO_ML_UTILIZATION = 16,
    FENRO_ML_CONGESTION = 17,
    FENRO_ML_QUADRANT = 18,
    FENRO_ML_LAB_IN = 19,
    FENRO_ML_LAB_OUT = 20,
    FENRO_ML_MOVE_ACCEPTANCE = 21,
    FENRO_ML_SRC_CONG = 22,
    FENRO_ML_DST_CONG = 23,
    FENRO_ML_SRC_FANOUT = 24,
    FENRO_ML_MAX_FEATURES = 25,
};

// The names the listing shows, indexed by feature id.
extern const std::array<std::string_view, FENRO_ML_MAX_FEATURES + 1> fenro_ml_feature_names;

// What a features object is built from.
struct FENRO_ML_TYPE_GROUPS
{
    struct ITEM
    {
        int id;
        std::int64_t scale; // raw values are divided by it; 0 for a feature only used as a categorical one
    };
    struct GROUP
    {
        std::vector<int> ids;            // categorical features sharing one code list
        std::vector<std::int64_t> codes; // the known codes, in order
    };
    std::vector<ITEM> items; // in column order
    std::vector<GROUP> groups;
};

// Scaling mode under which setters normalise their values.
inline constexpr int FENRO_ML_SCALED = 1;

class FENRO_ML_FEATURES
{
public:
    // Internal error "iter.second" when an id is listed twice among the items.
    FENRO_ML_FEATURES(const FENRO_ML_TYPE_GROUPS& groups, int scaling_mode);

    std::size_t num_features() const { return m_feature_map.size(); }
    // Back to one row of zeros.
    void reset();
    std::size_t get_feature_index(int id) const;
    // The size of its code list for a categorical feature, else its scale.
    std::uint64_t get_feature_scale(int id) const;
    std::size_t get_smoothened_index(int id) const;
    bool is_smoothened(int id) const { return m_smoothened_feat_map.contains(id); }

    // Store into the first row and answer the column. A float is divided by the feature's scale; a code of a
    // categorical feature becomes (its position + 1, 0 when not listed) / the list's size, any other code
    // code / scale. Values are stored raw unless the scaling mode is FENRO_ML_SCALED.
    std::size_t set_feature(int id, std::uint64_t code);
    std::size_t set_feature_float(int id, float value);

    // The first row's value of a feature.
    float get_value(int id) const { return m_feature_val[get_feature_index(id)]; }
    // Value `i` of the storage as it stands, unscaled (a model's answer is stored this way).
    void set_raw_value(std::size_t i, float value);
    const std::vector<float>& values() const { return m_feature_val; }

    // Shape {rows, num_features()} over a copy of the values.
    FENRO_ML_TENSOR to_tensor() const;
    // Debug listing (level 2) of the first row, labelled `row`.
    void print(std::size_t row) const;

private:
    struct COLUMN
    {
        std::uint64_t column;
        std::int64_t scale;
    };
    struct CODE_KEY_HASH
    {
        std::size_t operator()(const std::pair<std::size_t, std::int64_t>& key) const
        {
            return std::hash<std::int64_t>()(key.second) * 31 + key.first;
        }
    };

    std::unordered_map<int, COLUMN> m_feature_map;
    std::vector<float> m_feature_val;
    std::unordered_map<int, std::size_t> m_smoothened_feat_map;
    std::unordered_map<std::pair<std::size_t, std::int64_t>, std::size_t, CODE_KEY_HASH> m_code_positions;
    std::vector<std::uint64_t> m_group_sizes;
    int m_scaling_mode;
};
