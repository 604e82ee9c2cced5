#pragma once
// A learned model in an ONNX file, evaluated on the host's processor by ONNX Runtime through its C API.
// Names, shapes and sizes are read once at load; a prediction only lays a tensor over the input values and
// copies the first output back. Used by one thread at a time.

#include "fitter/fenro/h/fenro_ml.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtAllocator;

// A failing runtime call, with the runtime's error code and message.
class FENRO_ONNX_ERROR : public std::runtime_error
{
public:
    FENRO_ONNX_ERROR(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

class FENRO_ONNX : public FENRO_ML
{
public:
    // Creates the runtime environment (warnings and worse, log id "test_session"); touches no file.
    FENRO_ONNX();
    ~FENRO_ONNX() override;

    // Internal error "TF2ONNX == type" for any other kind. A file the runtime cannot read or rejects, and a
    // model the optimiser cannot run, raise FENRO_ONNX_ERROR naming the file; false (and a perror line) only
    // when the runtime gave no session. A model runs when it has exactly one input, a float tensor, and a
    // float tensor as its first output, each with a free or unit batch dimension first, fixed dimensions
    // after it and at most 2^31 - 1 values in one sample. A refused model stays unloaded.
    bool load(const std::string& path, int type) override;
    // Runs the model on the first shape_size() input values; internal error when the model's output does
    // not have the size of `output->shape`, FENRO_ONNX_ERROR when the model computes fewer values than it
    // declares.
    bool predict(const FENRO_ML_TENSOR& input, FENRO_ML_TENSOR* output) override;

    const std::vector<std::int64_t>& input_shape() const { return m_input_shape; }
    const std::vector<std::int64_t>& output_shape() const { return m_output_shape; }
    std::int64_t input_size() const { return m_input_size; }
    std::int64_t output_size() const { return m_output_size; }

private:
    // Evaluates the model on exactly input_size() values; answers the first output_size() values of output 0.
    std::vector<float> run(std::vector<float>& values);

    OrtSession* m_session = nullptr;
    OrtSessionOptions* m_session_options = nullptr; // empty: the runtime's defaults
    OrtRunOptions* m_run_options = nullptr;         // empty: the runtime's defaults
    OrtEnv* m_env = nullptr;
    OrtAllocator* m_allocator = nullptr;      // the runtime's default allocator, not owned
    std::vector<std::int64_t> m_input_shape;  // input 0, batch dimension 1
    std::vector<std::int64_t> m_output_shape; // output 0, batch dimension 1
    std::vector<char*> m_input_names;         // from m_allocator, freed by the destructor
    std::vector<char*> m_output_names;
    std::int64_t m_input_size = 0;
    std::int64_t m_output_size = 0;
    std::string m_path; // the loaded model's file, for messages
};
