// The feature record of a candidate solution.

#include "fitter/fenro/h/fenro_ml_features.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"

// Indexed by feature id, so the order must follow the ids; the extra element gives
// FENRO_ML_MAX_FEATURES itself a slot.
const std::array<std::string_view, FENRO_ML_MAX_FEATURES + 1> fenro_ml_feature_names = {
    "NONE",          "MOVE_TYPE",   "SRC_CELL_TYPE", "SRC_H_CNT",       "SRC_V_CNT",   "DST_CELL_TYPE",
    "DST_WIRE_TYPE", "WIRE_LENGTH", "TLP",           "DISTANCE",        "MAX_DELAY",   "MIN_DELAY",
    "SLACK",         "GAIN",        "SRC_PIN_TYPE",  "DST_PIN_TYPE",    "UTILIZATION", "CONGESTION",
    "QUADRANT",      "LAB_IN",      "LAB_OUT",       "MOVE_ACCEPTANCE", "SRC_CONG",    "DST_CONG",
    "SRC_FANOUT",    "MAX_FEATURES"};

namespace
{
// An id outside the name table is shown as its number, so -1 gives "-1".
std::string feature_name(int id)
{
    return id >= 0 && id <= FENRO_ML_MAX_FEATURES ? std::string(fenro_ml_feature_names[static_cast<std::size_t>(id)])
                                                  : std::to_string(id);
}
} // namespace

// Items give each feature its column, in list order, and its divisor. Groups name the features
// whose codes are replaced by the code's position in the group's list when scaling is on.
FENRO_ML_FEATURES::FENRO_ML_FEATURES(const FENRO_ML_TYPE_GROUPS& groups, int scaling_mode)
    : m_scaling_mode(scaling_mode)
{
    for (std::size_t k = 0; k < groups.items.size(); ++k)
    {
        const FENRO_ML_TYPE_GROUPS::ITEM& item = groups.items[k];
        // A repeated id would leave two columns claiming one feature, so it is an internal error.
        if (!m_feature_map.emplace(item.id, COLUMN{k, item.scale}).second)
            FENRO_INTERNAL_ERROR("iter.second");
    }
    for (std::size_t g = 0; g < groups.groups.size(); ++g)
    {
        const FENRO_ML_TYPE_GROUPS::GROUP& group = groups.groups[g];
        // emplace keeps the first entry: an id named by two groups stays with the earlier one, and
        // a code repeated in a group keeps its first position.
        for (const int id : group.ids)
            m_smoothened_feat_map.emplace(id, g);
        for (std::size_t p = 0; p < group.codes.size(); ++p)
            m_code_positions.emplace(std::make_pair(g, group.codes[p]), p);
        m_group_sizes.push_back(group.codes.size());
    }
    reset();
}

void FENRO_ML_FEATURES::reset()
{
    m_feature_val.assign(num_features(), 0.0F);
}

std::size_t FENRO_ML_FEATURES::get_feature_index(int id) const
{
    const auto iter = m_feature_map.find(id);
    if (iter == m_feature_map.end())
        FENRO_INTERNAL_ERROR("iter != m_feature_map.end()");
    return iter->second.column;
}

// For a grouped feature the divisor is the number of codes in its group, and the scale given with
// its item is not used.
std::uint64_t FENRO_ML_FEATURES::get_feature_scale(int id) const
{
    if (is_smoothened(id))
        return m_group_sizes[get_smoothened_index(id)];
    const auto iter = m_feature_map.find(id);
    if (iter == m_feature_map.end())
        FENRO_INTERNAL_ERROR("iter != m_feature_map.end()");
    return static_cast<std::uint64_t>(iter->second.scale);
}

std::size_t FENRO_ML_FEATURES::get_smoothened_index(int id) const
{
    const auto iter = m_smoothened_feat_map.find(id);
    if (iter == m_smoothened_feat_map.end())
        FENRO_INTERNAL_ERROR("iter != m_smoothened_feat_map.end()");
    return iter->second;
}

// Stores a coded feature and returns its column. Without scaling the code is stored as it is. With
// scaling and a group of codes {4, 7, 9}, code 7 sits at position 1, becomes 2 and is stored as 2
// / 3, about 0.667; code 9 gives 1.
std::size_t FENRO_ML_FEATURES::set_feature(int id, std::uint64_t code)
{
    const std::size_t column = get_feature_index(id);
    float value = static_cast<float>(code);
    if (m_scaling_mode == FENRO_ML_SCALED)
    {
        if (is_smoothened(id))
        {
            const auto position =
                m_code_positions.find(std::make_pair(get_smoothened_index(id), static_cast<std::int64_t>(code)));
            // Positions are shifted up by one so that 0 is left for a code the group does not
            // list.
            value = position != m_code_positions.end() ? static_cast<float>(position->second + 1) : 0.0F;
        }
        value /= static_cast<float>(get_feature_scale(id));
    }
    m_feature_val[column] = value;
    return column;
}

// Takes a value that is not a code, so no group lookup is made; in scaled mode a grouped feature
// is still divided by its group's size.
std::size_t FENRO_ML_FEATURES::set_feature_float(int id, float value)
{
    const std::size_t column = get_feature_index(id);
    m_feature_val[column] =
        m_scaling_mode == FENRO_ML_SCALED ? value / static_cast<float>(get_feature_scale(id)) : value;
    return column;
}

// Addresses the record by position and not by feature id, and stores the value without scaling.
void FENRO_ML_FEATURES::set_raw_value(std::size_t i, float value)
{
    if (i >= m_feature_val.size())
        FENRO_INTERNAL_ERROR("i < m_feature_val.size()");
    m_feature_val[i] = value;
}

// Copies the record into a tensor of rows by features: 50 values with 25 features give the shape
// {2, 25}. The record must hold whole rows.
FENRO_ML_TENSOR FENRO_ML_FEATURES::to_tensor() const
{
    const std::size_t features = num_features();
    if (features == 0 || m_feature_val.size() % features != 0)
        FENRO_INTERNAL_ERROR("m_feature_val.size() % num_features() == 0");
    FENRO_ML_TENSOR tensor;
    tensor.shape = {static_cast<std::uint16_t>(m_feature_val.size() / features), static_cast<std::uint16_t>(features)};
    tensor.values = m_feature_val;
    return tensor;
}

// Lists the first num_features() stored values with their scales and names; row is only the label
// in the heading.
void FENRO_ML_FEATURES::print(std::size_t row) const
{
    // Turns the id-to-column map round, so that the lines come out in column order.
    std::vector<int> ids(num_features(), FENRO_ML_NONE);
    for (const auto& [id, column] : m_feature_map)
    {
        if (column.column >= num_features())
            FENRO_INTERNAL_ERROR("item.second.first < num_features()");
        ids[column.column] = id;
    }
    fenro_debug_printf("FEATURE[%-3zu] {", row);
    for (std::size_t i = 0; i < ids.size(); ++i)
        fenro_debug_printf("  [%-3zu]: %8.6f  %-12zu  %s", i, static_cast<double>(m_feature_val[i]),
                           static_cast<std::size_t>(get_feature_scale(ids[i])), feature_name(ids[i]));
    fenro_debug_printf("} // FEATURE");
}
