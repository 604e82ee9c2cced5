// The ONNX model over ONNX Runtime's C API (function table version 9, fetched once).

#include "fitter/fenro/h/fenro_onnx.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"

#include <onnxruntime_c_api.h>

#include <cstdio>
#include <memory>

namespace
{
constexpr std::uint32_t ORT_TABLE_VERSION = 9;

const OrtApi& ort()
{
    static const OrtApi* const table = OrtGetApiBase()->GetApi(ORT_TABLE_VERSION);
    if (table == nullptr)
        throw FENRO_ONNX_ERROR(ORT_NOT_IMPLEMENTED, "ONNX Runtime does not offer its C API version 9");
    return *table;
}

// Turns a failing call's status into FENRO_ONNX_ERROR with the runtime's message.
void ort_check(OrtStatus* status)
{
    if (status == nullptr)
        return;
    const std::string message = ort().GetErrorMessage(status);
    const int code = ort().GetErrorCode(status);
    ort().ReleaseStatus(status);
    throw FENRO_ONNX_ERROR(code, message);
}

struct ORT_RELEASE
{
    void operator()(OrtTypeInfo* info) const { ort().ReleaseTypeInfo(info); }
    void operator()(OrtMemoryInfo* info) const { ort().ReleaseMemoryInfo(info); }
    void operator()(OrtValue* value) const { ort().ReleaseValue(value); }
    void operator()(OrtTensorTypeAndShapeInfo* info) const { ort().ReleaseTensorTypeAndShapeInfo(info); }
};
template <class T>
using ORT_OWNED = std::unique_ptr<T, ORT_RELEASE>;

// The runtime's calls and the listing's words for the model's inputs or its outputs.
struct ORT_PORT_KIND
{
    decltype(&OrtApi::SessionGetInputCount) count;
    decltype(&OrtApi::SessionGetInputName) name;
    decltype(&OrtApi::SessionGetInputTypeInfo) type_info;
    const char* count_line;
    const char* port_line;
};
const ORT_PORT_KIND ORT_INPUTS{&OrtApi::SessionGetInputCount, &OrtApi::SessionGetInputName,
                               &OrtApi::SessionGetInputTypeInfo, "Num-Inputs: %zu",
                               "  Input[%zu]: %-16s  Shape: [ %s ]"};
const ORT_PORT_KIND ORT_OUTPUTS{&OrtApi::SessionGetOutputCount, &OrtApi::SessionGetOutputName,
                                &OrtApi::SessionGetOutputTypeInfo, "Num-Outputs: %zu",
                                "  Output[%zu]: %-16s  Shape: [ %s ]"};

// The dimensions of a model input or output as its type information describes them (-1 for a free one).
std::vector<std::int64_t> tensor_dimensions(OrtTypeInfo* raw_info)
{
    const ORT_OWNED<OrtTypeInfo> info(raw_info);
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    ort_check(ort().CastTypeInfoToTensorInfo(info.get(), &tensor));
    std::size_t count = 0;
    ort_check(ort().GetDimensionsCount(tensor, &count));
    std::vector<std::int64_t> dims(count);
    ort_check(ort().GetDimensions(tensor, dims.data(), count));
    return dims;
}

std::string dimensions_text(const std::vector<std::int64_t>& dims)
{
    std::string text;
    for (const std::int64_t dim : dims)
        text += (text.empty() ? "" : " ") + std::to_string(dim);
    return text;
}

// The model's dimensions for one sample: the batch dimension set to 1.
std::vector<std::int64_t> one_sample(std::vector<std::int64_t> dims)
{
    if (!dims.empty())
        dims.front() = 1;
    return dims;
}

std::int64_t element_count(const std::vector<std::int64_t>& dims)
{
    std::int32_t size = 1;
    for (const std::int64_t dim : dims)
        size *= static_cast<std::int32_t>(dim);
    return size;
}

// Lists the model's inputs or outputs, keeps their names and answers the dimensions of the first.
std::vector<std::int64_t> describe_ports(OrtSession* session, OrtAllocator* allocator, const ORT_PORT_KIND& kind,
                                         std::vector<char*>& names)
{
    std::size_t count = 0;
    ort_check((ort().*kind.count)(session, &count));
    fenro_debug_printf(kind.count_line, count);
    std::vector<std::int64_t> first;
    for (std::size_t i = 0; i < count; ++i)
    {
        char* name = nullptr;
        ort_check((ort().*kind.name)(session, i, allocator, &name));
        names.push_back(name);
        OrtTypeInfo* info = nullptr;
        ort_check((ort().*kind.type_info)(session, i, &info));
        const std::vector<std::int64_t> dims = tensor_dimensions(info);
        fenro_debug_printf(kind.port_line, i, name, dimensions_text(dims));
        if (i == 0)
            first = dims;
    }
    return first;
}
} // namespace

FENRO_ONNX::FENRO_ONNX()
{
    ort_check(ort().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "test_session", &m_env));
    ort_check(ort().GetAllocatorWithDefaultOptions(&m_allocator));
}

FENRO_ONNX::~FENRO_ONNX()
{
    ort().ReleaseSession(m_session);
    // A destructor cannot report a failing free: its status is dropped.
    for (char* name : m_input_names)
        ort().ReleaseStatus(ort().AllocatorFree(m_allocator, name));
    for (char* name : m_output_names)
        ort().ReleaseStatus(ort().AllocatorFree(m_allocator, name));
    ort().ReleaseEnv(m_env);
    ort().ReleaseRunOptions(m_run_options);
    ort().ReleaseSessionOptions(m_session_options);
}

bool FENRO_ONNX::load(const std::string& path, int type)
{
    if (type != FENRO_ML_MODEL_TF2ONNX)
        FENRO_INTERNAL_ERROR("TF2ONNX == type");
    ort_check(ort().CreateSession(m_env, path.c_str(), m_session_options, &m_session));
    if (m_session == nullptr)
    {
        std::perror("Error: Failed to create session\n");
        return false;
    }
    fenro_debug_printf("Model: %s", path);

    const std::vector<std::int64_t> first_input = describe_ports(m_session, m_allocator, ORT_INPUTS, m_input_names);
    const std::vector<std::int64_t> first_output = describe_ports(m_session, m_allocator, ORT_OUTPUTS, m_output_names);
    m_input_shape = one_sample(first_input);
    m_output_shape = one_sample(first_output);
    m_input_size = element_count(m_input_shape);
    m_output_size = element_count(m_output_shape);
    return true;
}

bool FENRO_ONNX::predict(const FENRO_ML_TENSOR& input, FENRO_ML_TENSOR* output)
{
    const std::int32_t n = input.shape_size();
    if (n < 0 || static_cast<std::size_t>(n) > input.values.size())
        FENRO_INTERNAL_ERROR("input_tensor.values.size() >= input_tensor.shape_size()");
    std::vector<float> work(input.values.begin(), input.values.begin() + n);
    const std::vector<float> result = run(work);
    if (static_cast<std::int64_t>(result.size()) != output->shape_size())
        FENRO_INTERNAL_ERROR("result.size() == output_tensor->shape_size()");
    output->values.insert(output->values.end(), result.begin(), result.end());
    return true;
}

std::vector<float> FENRO_ONNX::run(std::vector<float>& values)
{
    // The runtime would read past the caller's values for a model that wants more of them.
    if (m_session == nullptr || static_cast<std::int64_t>(values.size()) != m_input_size)
        FENRO_INTERNAL_ERROR("values.size() == m_input_size");
    OrtMemoryInfo* raw_memory = nullptr;
    ort_check(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory));
    const ORT_OWNED<OrtMemoryInfo> memory(raw_memory);
    OrtValue* raw_input = nullptr;
    ort_check(ort().CreateTensorWithDataAsOrtValue(memory.get(), values.data(), values.size() * sizeof(float),
                                                   m_input_shape.data(), m_input_shape.size(),
                                                   ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_input));
    const ORT_OWNED<OrtValue> input(raw_input);

    std::vector<OrtValue*> raw_outputs(m_output_names.size(), nullptr);
    const OrtValue* inputs[] = {input.get()};
    OrtStatus* status = ort().Run(m_session, m_run_options, m_input_names.data(), inputs, 1, m_output_names.data(),
                                  m_output_names.size(), raw_outputs.data());
    std::vector<ORT_OWNED<OrtValue>> outputs;
    for (OrtValue* value : raw_outputs)
        outputs.emplace_back(value);
    ort_check(status);

    OrtTensorTypeAndShapeInfo* raw_shape = nullptr;
    ort_check(ort().GetTensorTypeAndShape(outputs.front().get(), &raw_shape));
    const ORT_OWNED<OrtTensorTypeAndShapeInfo> shape(raw_shape);
    std::size_t available = 0;
    ort_check(ort().GetTensorShapeElementCount(shape.get(), &available));
    float* data = nullptr;
    ort_check(ort().GetTensorMutableData(outputs.front().get(), reinterpret_cast<void**>(&data)));
    const std::size_t count = std::min<std::size_t>(available, static_cast<std::size_t>(std::max<std::int64_t>(m_output_size, 0)));
    return std::vector<float>(data, data + count);
}
