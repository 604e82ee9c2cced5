#pragma once
// The interface of a learned model the optimiser consults: plain float tensors in and out, so that callers
// know nothing of the runtime that evaluates the model.

#include <cstdint>
#include <string>
#include <vector>

struct FENRO_ML_TENSOR
{
    std::vector<float> values;        // row-major
    std::vector<std::uint16_t> shape; // dimensions

    // Product of the dimensions (1 for an empty shape).
    std::int32_t shape_size() const
    {
        std::int32_t size = 1;
        for (const std::uint16_t dim : shape)
            size *= dim;
        return size;
    }
};

// The kind of model file; a model converted to ONNX is the only kind known.
enum FENRO_ML_MODEL_TYPE : int
{
    FENRO_ML_MODEL_TF2ONNX = 2,
};

// A model without an implementation: loads nothing and predicts nothing.
class FENRO_ML
{
public:
    FENRO_ML() = default;
    FENRO_ML(const FENRO_ML&) = delete;
    FENRO_ML& operator=(const FENRO_ML&) = delete;
    virtual ~FENRO_ML() = default;

    // Reads the model file at `path` (used unchanged); true when the model can be evaluated.
    virtual bool load(const std::string& path, int type);
    // Evaluates the model on `input` and appends the result to `output->values`; the caller sets
    // `output->shape` to the shape it expects.
    virtual bool predict(const FENRO_ML_TENSOR& input, FENRO_ML_TENSOR* output);
};
