// ONNX model files, the learned filter's outside input: every input must end with a model the loader
// accepts or its own error, never a crash. A model it accepts is run once, when a sample is small, so that
// what the loader let through is what a prediction can use.
#include <fstream>
#include <vector>

#include "fitter/fenro/h/fenro_onnx.h"
#include "host/core/h/msg_capture.h"
#include "tests/support/onnx_runtime_lsan.h"

namespace {

// The run script starts each target in a scratch folder of its own.
constexpr const char* MODEL_FILE = "fuzz-model.onnx";
// Samples up to this many values are predicted (the optimiser's tensors count dimensions in 16 bits).
constexpr std::int64_t PREDICT_LIMIT = 4096;

void predict_once(FENRO_ONNX& model)
{
    if (model.input_size() > PREDICT_LIMIT || model.output_size() > PREDICT_LIMIT) return;
    const FENRO_ML_TENSOR input{std::vector<float>(static_cast<std::size_t>(model.input_size()), 0.5F),
                                {1, static_cast<std::uint16_t>(model.input_size())}};
    FENRO_ML_TENSOR output{{}, {1, static_cast<std::uint16_t>(model.output_size())}};
    model.predict(input, &output);
    if (static_cast<std::int64_t>(output.values.size()) != model.output_size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        msg_set_capture(false);
        return true;
    }();
    (void)quiet;
    {
        std::ofstream out(MODEL_FILE, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    FENRO_ONNX model;
    try {
        if (model.load(MODEL_FILE, FENRO_ML_MODEL_TF2ONNX)) predict_once(model);
    } catch (const FENRO_ONNX_ERROR&) {
    }
    return 0;
}
