/*
 * Loads small ONNX models, runs predictions and checks how failures are reported. Misuse by the
 * caller raises an internal error, while a model that cannot be loaded or run as declared throws
 * FENRO_ONNX_ERROR. The caller sets the shape of the output tensor beforehand and predict appends
 * the values to it. What load finds out about inputs and outputs is checked both through the
 * accessors and through the captured debug lines.
 */
#include "fitter/fenro/h/fenro_onnx.h"
#include "tests/fenro_ml/ml_test_support.h"
#include "tests/support/internal_error_expect.h"

#include <gmock/gmock.h>

namespace {
using ::testing::ElementsAre;

class OnnxModel : public MlDebugLines {};

TEST_F(OnnxModel, OnlyConvertedModelsAreLoadedAndTheFileIsNotTouchedOtherwise)
{
    FENRO_ONNX model;
    // The file does not exist, so getting the assertion instead of FENRO_ONNX_ERROR shows that the
    // type is checked before the file is opened.
    TEST_SUPPORT::expect_internal_error([&] { model.load("/no/such/model.onnx", 1); }, "TF2ONNX == type", "FENRO");
    EXPECT_THROW(model.load("/no/such/model.onnx", FENRO_ML_MODEL_TF2ONNX), FENRO_ONNX_ERROR);
}

TEST_F(OnnxModel, LoadDescribesInputsAndOutputsWithOneSampleShapes)
{
    FENRO_ONNX model;
    const std::string path = ml_test_model("acceptance_by_move_type.onnx");
    ASSERT_TRUE(model.load(path, FENRO_ML_MODEL_TF2ONNX));
    // The free batch dimension counts as 1: the declared [ -1 11 ] becomes {1, 11}, 11 values in
    // all. The debug lines keep the declared -1.
    EXPECT_THAT(model.input_shape(), ElementsAre(1, 11));
    EXPECT_EQ(model.input_size(), 11);
    EXPECT_THAT(model.output_shape(), ElementsAre(1, 1));
    EXPECT_EQ(model.output_size(), 1);
    EXPECT_THAT(debug_lines(),
                ElementsAre("Model: " + path, "Num-Inputs: 1", "  Input[0]: features          Shape: [ -1 11 ]",
                            "Num-Outputs: 1", "  Output[0]: acceptance        Shape: [ -1 1 ]"));
}

TEST_F(OnnxModel, EveryOutputIsListedButOnlyTheFirstIsRead)
{
    FENRO_ONNX model;
    ASSERT_TRUE(model.load(ml_test_model("two_outputs.onnx"), FENRO_ML_MODEL_TF2ONNX));
    const std::vector<std::string> lines = debug_lines();
    // One line for the model, one for each of the two counts, one for the input and two for the
    // outputs.
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[3], "Num-Outputs: 2");
    EXPECT_EQ(lines[4], "  Output[0]: acceptance        Shape: [ -1 1 ]");
    EXPECT_EQ(lines[5], "  Output[1]: first_three       Shape: [ -1 3 ]");
    EXPECT_THAT(model.output_shape(), ElementsAre(1, 1));

    // The first output echoes the first feature. Had the second output been read as well, its
    // three values would follow the 0.25.
    FENRO_ML_TENSOR input{{0.25F, 0.5F, 0.75F, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 11}};
    FENRO_ML_TENSOR output{{}, {1, 1}};
    ASSERT_TRUE(model.predict(input, &output));
    EXPECT_THAT(output.values, ElementsAre(0.25F));
}

TEST_F(OnnxModel, PredictAppendsExactlyTheModelsAnswer)
{
    FENRO_ONNX model;
    ASSERT_TRUE(model.load(ml_test_model("acceptance_by_move_type.onnx"), FENRO_ML_MODEL_TF2ONNX));
    // 0.375 has an exact binary form, so the answer can be compared without a tolerance.
    FENRO_ML_TENSOR input{{0.375F, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 11}};
    FENRO_ML_TENSOR output{{}, {1, 1}};
    ASSERT_TRUE(model.predict(input, &output));
    // The second run adds to the first one's value while the shape stays {1, 1}, so a caller
    // reusing a tensor must empty its values to get a single answer.
    ASSERT_TRUE(model.predict(input, &output));
    EXPECT_THAT(output.values, ElementsAre(0.375F, 0.375F));

    // This shape asks for 2 values where the model gives 1. The sizes are compared before anything
    // is appended, so the tensor stays empty.
    FENRO_ML_TENSOR wrong_shape{{}, {1, 2}};
    TEST_SUPPORT::expect_internal_error([&] { model.predict(input, &wrong_shape); },
                                        "result.size() == output_tensor->shape_size()", "FENRO");
    EXPECT_TRUE(wrong_shape.values.empty());
}

// A model file is outside input: one the optimiser cannot run is refused at load, naming the file and the
// fault, and stays unloaded.
TEST_F(OnnxModel, ModelsTheOptimiserCannotRunAreRefusedAtLoad)
{
    struct BAD_MODEL {
        const char* file;
        // The text expected after the path; the whole message is compared, so rewording an error
        // in the loader means changing it here too.
        const char* reason;
    };
    // In the huge case 65536 * 65536 is 4294967296, more than an int can hold, so the size has to
    // be refused before it is stored as one.
    const BAD_MODEL models[] = {
        {"bad_sequence_input.onnx", "input 0 'features' is not a tensor but of type sequence"},
        {"bad_no_inputs.onnx", "it has 0 inputs; the optimiser feeds exactly one"},
        {"bad_two_inputs.onnx", "it has 2 inputs; the optimiser feeds exactly one"},
        {"bad_huge_input.onnx",
         "input 0 'features' has dimensions [ -1 65536 65536 ]: more than 2147483647 values in one sample"},
        {"bad_free_features.onnx",
         "input 0 'features' has dimension 1 free; only the first (batch) dimension may be free"},
        {"bad_bool_output.onnx", "output 0 'acceptance' holds bool elements, not float"},
        {"bad_int8_output.onnx", "output 0 'acceptance' holds int8 elements, not float"},
    };
    for (const BAD_MODEL& bad : models) {
        FENRO_ONNX model;
        const std::string path = ml_test_model(bad.file);
        try {
            model.load(path, FENRO_ML_MODEL_TF2ONNX);
            // Reached only when load returns without throwing, whether it gave true or false.
            ADD_FAILURE() << bad.file << " was loaded";
        } catch (const FENRO_ONNX_ERROR& error) {
            EXPECT_EQ(error.what(), "model '" + path + "': " + bad.reason);
        }
    }
}

// The declared output size is the model's word only: a model that computes fewer values is an error of
// the model, not of the optimiser.
TEST_F(OnnxModel, AModelComputingFewerValuesThanItDeclaresFailsItsPrediction)
{
    FENRO_ONNX model;
    const std::string path = ml_test_model("bad_short_output.onnx");
    // Loading succeeds because the declared shape is valid; the shortfall shows only once the
    // model has run.
    ASSERT_TRUE(model.load(path, FENRO_ML_MODEL_TF2ONNX));
    FENRO_ML_TENSOR input{std::vector<float>(11, 0.0F), {1, 11}};
    FENRO_ML_TENSOR output{{}, {1, 1}};
    try {
        model.predict(input, &output);
        ADD_FAILURE() << "the prediction succeeded";
    } catch (const FENRO_ONNX_ERROR& error) {
        EXPECT_EQ(error.what(), "model '" + path + "': output 0 holds 0 values, not the 1 it declares");
    }
    // A failed prediction leaves no partial answer behind.
    EXPECT_TRUE(output.values.empty());
}

TEST_F(OnnxModel, TheBaseModelNeitherLoadsNorPredicts)
{
    FENRO_ML model;
    // The same file loads through FENRO_ONNX in the tests above, so the refusal comes from
    // FENRO_ML and not from the file.
    EXPECT_FALSE(model.load(ml_test_model("acceptance_by_move_type.onnx"), FENRO_ML_MODEL_TF2ONNX));
    FENRO_ML_TENSOR input{{1}, {1, 1}};
    // The 7 is a marker: it must still be the only value after the refused prediction.
    FENRO_ML_TENSOR output{{7}, {1, 1}};
    EXPECT_FALSE(model.predict(input, &output));
    EXPECT_THAT(output.values, ElementsAre(7));
}
}  // namespace
