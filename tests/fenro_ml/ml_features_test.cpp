/*
 * Checks how a feature vector is laid out, filled and printed. Items take columns in their listed
 * order, a group of codes turns a raw code into its position, and FENRO_ML_SCALED divides each
 * value by its column's scale. Most tests share one layout of two columns, and the fixture's
 * captured debug lines let the printed form be compared.
 */
#include "fitter/fenro/h/fenro_ml_features.h"
#include "tests/fenro_ml/ml_test_support.h"
#include "tests/support/internal_error_expect.h"

#include <gmock/gmock.h>

namespace {
using ::testing::ElementsAre;

class MlFeatures : public MlDebugLines {};

FENRO_ML_TYPE_GROUPS move_type_and_fanout()
{
    FENRO_ML_TYPE_GROUPS groups;
    // The scale of 0 is replaced by the size of the group, 3 codes here, while the fanout keeps
    // its own 100.
    groups.items = {{FENRO_ML_MOVE_TYPE, 0}, {FENRO_ML_SRC_FANOUT, 100}};
    groups.groups = {{{FENRO_ML_MOVE_TYPE}, {1, 2, 3}}};
    return groups;
}

TEST_F(MlFeatures, CodesBecomePositionsAndValuesAreScaled)
{
    FENRO_ML_FEATURES features(move_type_and_fanout(), FENRO_ML_SCALED);
    EXPECT_EQ(features.num_features(), 2U);
    EXPECT_EQ(features.get_feature_scale(FENRO_ML_MOVE_TYPE), 3U);
    EXPECT_EQ(features.get_feature_scale(FENRO_ML_SRC_FANOUT), 100U);

    // Positions count from 1, so code 2 in {1, 2, 3} is stored as 2 / 3 and 0 is left for unknown
    // codes. The setter returns the column index.
    EXPECT_EQ(features.set_feature(FENRO_ML_MOVE_TYPE, 2), 0U);
    EXPECT_FLOAT_EQ(features.values()[0], 2.0F / 3.0F);
    features.set_feature(FENRO_ML_MOVE_TYPE, 9);  // not a known code
    EXPECT_FLOAT_EQ(features.values()[0], 0.0F);
    EXPECT_EQ(features.set_feature_float(FENRO_ML_SRC_FANOUT, 50.0F), 1U);
    EXPECT_FLOAT_EQ(features.values()[1], 0.5F);
    features.set_feature(FENRO_ML_SRC_FANOUT, 25);
    EXPECT_FLOAT_EQ(features.values()[1], 0.25F);

    // Without the flag nothing is divided. Code 2 is also at position 2, so this case does not
    // tell a code from its position.
    FENRO_ML_FEATURES raw(move_type_and_fanout(), 0);
    raw.set_feature(FENRO_ML_MOVE_TYPE, 2);
    raw.set_feature_float(FENRO_ML_SRC_FANOUT, 50.0F);
    EXPECT_THAT(raw.values(), ElementsAre(2.0F, 50.0F));

    // Clears the values but keeps both columns, so the tensor is still one sample of two features.
    features.reset();
    const FENRO_ML_TENSOR tensor = features.to_tensor();
    EXPECT_THAT(tensor.shape, ElementsAre(1, 2));
    EXPECT_THAT(tensor.values, ElementsAre(0.0F, 0.0F));
}

TEST_F(MlFeatures, MisusesAreInternalErrors)
{
    FENRO_ML_TYPE_GROUPS twice = move_type_and_fanout();
    // A repeated feature is refused at construction even though its scale differs.
    twice.items.push_back({FENRO_ML_SRC_FANOUT, 10});
    TEST_SUPPORT::expect_internal_error([&] { FENRO_ML_FEATURES features(twice, FENRO_ML_SCALED); }, "iter.second",
                                        "FENRO");
    FENRO_ML_FEATURES features(move_type_and_fanout(), FENRO_ML_SCALED);
    TEST_SUPPORT::expect_internal_error([&] { features.set_feature(FENRO_ML_TLP, 1); }, "iter != m_feature_map.end()",
                                        "FENRO");
    // The fanout has a column but no entry in the separate map of smoothened features.
    TEST_SUPPORT::expect_internal_error([&] { features.get_smoothened_index(FENRO_ML_SRC_FANOUT); },
                                        "iter != m_smoothened_feat_map.end()", "FENRO");
}

TEST_F(MlFeatures, PrintListsEveryColumnWithValueScaleAndName)
{
    FENRO_ML_TYPE_GROUPS label;
    label.items = {{FENRO_ML_MOVE_ACCEPTANCE, 1}};
    FENRO_ML_FEATURES features(label, FENRO_ML_SCALED);
    features.set_feature(FENRO_ML_MOVE_ACCEPTANCE, 1);
    features.print(0);
    EXPECT_THAT(debug_lines(),
                ElementsAre("FEATURE[0  ] {", "  [0  ]: 1.000000  1             MOVE_ACCEPTANCE", "} // FEATURE"));
}
}  // namespace
