// The ONNX model over ONNX Runtime's C API (function table version 9, fetched once).

#include "fitter/fenro/h/fenro_onnx.h"

#include "fitter/fenro/h/fenro_internal_error.h"
#include "fitter/fenro/h/fenro_msg_debug.h"

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t ORT_TABLE_VERSION = 9;

const OrtApi& ort()
{
    // GetApi answers null when the runtime is too old for the requested version. The result is
    // kept after the first call, so a missing table makes each later call throw as well.
    static const OrtApi* const table = OrtGetApiBase()->GetApi(ORT_TABLE_VERSION);
    if (table == nullptr)
        throw FENRO_ONNX_ERROR(ORT_NOT_IMPLEMENTED, "ONNX Runtime does not offer its C API version 9");
    return *table;
}

// Turns a failing call's status into FENRO_ONNX_ERROR with the runtime's message.
void ort_check(OrtStatus* status)
{
    // The runtime reports success as a null status.
    if (status == nullptr)
        return;
    // The message text belongs to the status, so it is copied and the code read before the status
    // is released.
    const std::string message = ort().GetErrorMessage(status);
    const int code = ort().GetErrorCode(status);
    ort().ReleaseStatus(status);
    throw FENRO_ONNX_ERROR(code, message);
}

// One deleter with an overload for each handle type, so ORT_OWNED can free any of them through the
// matching runtime call.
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
    // These are pointers to members of the runtime's function table. The output calls have the
    // same signatures as the input ones, so one set of field types serves both, and describe_ports
    // needs no separate code for outputs.
    decltype(&OrtApi::SessionGetInputCount) count;
    decltype(&OrtApi::SessionGetInputName) name;
    decltype(&OrtApi::SessionGetInputTypeInfo) type_info;
    const char* word;
    const char* count_line;
    const char* port_line;
};
const ORT_PORT_KIND ORT_INPUTS{&OrtApi::SessionGetInputCount,
                               &OrtApi::SessionGetInputName,
                               &OrtApi::SessionGetInputTypeInfo,
                               "input",
                               "Num-Inputs: %zu",
                               "  Input[%zu]: %-16s  Shape: [ %s ]"};
const ORT_PORT_KIND ORT_OUTPUTS{&OrtApi::SessionGetOutputCount,
                                &OrtApi::SessionGetOutputName,
                                &OrtApi::SessionGetOutputTypeInfo,
                                "output",
                                "Num-Outputs: %zu",
                                "  Output[%zu]: %-16s  Shape: [ %s ]"};

// A model the optimiser cannot run: refused at load, before any prediction.
FENRO_ONNX_ERROR model_error(const std::string& reason)
{
    // Only builds the error; callers throw it, and load() then adds the model's path to the text.
    return FENRO_ONNX_ERROR(ORT_INVALID_GRAPH, reason);
}

const char* onnx_type_name(ONNXType type)
{
    // Indexed by the enumeration's value, so the order must follow ONNXType.
    static const char* const names[] = {"unknown", "tensor", "sequence", "map", "opaque", "sparse tensor", "optional"};
    return static_cast<std::size_t>(type) < std::size(names) ? names[type] : "unknown";
}

std::string element_type_name(ONNXTensorElementDataType type)
{
    static const char* const names[] = {"undefined", "float",  "uint8",     "int8",       "uint16",  "int16",
                                        "int32",     "int64",  "string",    "bool",       "float16", "double",
                                        "uint32",    "uint64", "complex64", "complex128", "bfloat16"};
    // A type beyond the table keeps its number in the text: 17 gives "type 17".
    return static_cast<std::size_t>(type) < std::size(names) ? names[type] : "type " + std::to_string(type);
}

// What the model declares for one of its inputs or outputs.
struct ORT_PORT
{
    std::string label; // "input 0 'features'", for messages
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<std::int64_t> dims; // -1 for a free dimension
};

// A port's element type and dimensions; a port that is not a tensor is refused.
ORT_PORT tensor_port(OrtTypeInfo* raw_info, std::string label)
{
    // Takes ownership before the first check, so the type information is freed however the
    // function is left.
    const ORT_OWNED<OrtTypeInfo> info(raw_info);
    ONNXType type = ONNX_TYPE_UNKNOWN;
    ort_check(ort().GetOnnxTypeFromTypeInfo(info.get(), &type));
    if (type != ONNX_TYPE_TENSOR)
        throw model_error(label + " is not a tensor but of type " + onnx_type_name(type));
    // Points into the type information and is not released separately; it is valid only while info
    // lives.
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    ort_check(ort().CastTypeInfoToTensorInfo(info.get(), &tensor));
    ORT_PORT port{std::move(label), ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED, {}};
    ort_check(ort().GetTensorElementType(tensor, &port.element));
    std::size_t count = 0;
    ort_check(ort().GetDimensionsCount(tensor, &count));
    // The vector must have its full length before GetDimensions writes into it. A scalar has no
    // dimensions and leaves it empty.
    port.dims.resize(count);
    ort_check(ort().GetDimensions(tensor, port.dims.data(), count));
    return port;
}

// Dimensions separated by spaces, with a free one shown as -1: {-1, 25} gives "-1 25".
std::string dimensions_text(const std::vector<std::int64_t>& dims)
{
    std::string text;
    for (const std::int64_t dim : dims)
        text += (text.empty() ? "" : " ") + std::to_string(dim);
    return text;
}

// The port's dimensions for one sample (the batch dimension set to 1) and their product. The optimiser
// feeds and reads one sample of floats: the batch dimension must be free or 1, every other one fixed, and
// a sample must fit the int32 sizes of the optimiser's tensors.
std::vector<std::int64_t> one_sample(const ORT_PORT& port, std::int64_t& size)
{
    if (port.element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw model_error(port.label + " holds " + element_type_name(port.element) + " elements, not float");
    // Works on a copy, so that messages can still show the dimensions as declared.
    std::vector<std::int64_t> dims = port.dims;
    if (!dims.empty())
    {
        if (dims.front() != -1 && dims.front() != 1)
            throw model_error(port.label + " has a batch dimension of " + std::to_string(dims.front()) +
                              "; it must be free or 1");
        dims.front() = 1;
    }
    // The product starts at 1, so a scalar counts as one value. Declared dimensions {-1, 25} give
    // {1, 25} and a size of 25.
    size = 1;
    for (std::size_t i = 0; i < dims.size(); ++i)
    {
        // Refusing dimensions below 1 also keeps size at 1 or more, so the division that follows
        // never divides by zero.
        if (dims[i] < 1)
            throw model_error(port.label + " has dimension " + std::to_string(i) + " " + (dims[i] < 0 ? "free" : "0") +
                              "; only the first (batch) dimension may be free");
        // Dividing first finds an excess before the multiplication. For {1, 50000, 50000}, size is
        // 50000 at the last step and INT32_MAX / 50000 is 42949, less than 50000, so the model is
        // refused.
        if (dims[i] > INT32_MAX / size)
            throw model_error(port.label + " has dimensions [ " + dimensions_text(port.dims) + " ]: more than " +
                              std::to_string(INT32_MAX) + " values in one sample");
        size *= dims[i];
    }
    return dims;
}

// Lists the model's inputs or outputs, keeps their names and answers what each declares.
std::vector<ORT_PORT> describe_ports(OrtSession* session, OrtAllocator* allocator, const ORT_PORT_KIND& kind,
                                     std::vector<char*>& names)
{
    std::size_t count = 0;
    // Picks the function pointer out of the runtime's table through the member pointer in kind,
    // then calls it.
    ort_check((ort().*kind.count)(session, &count));
    fenro_debug_printf(kind.count_line, count);
    std::vector<ORT_PORT> ports;
    for (std::size_t i = 0; i < count; ++i)
    {
        char* name = nullptr;
        ort_check((ort().*kind.name)(session, i, allocator, &name));
        // The name is allocated by the runtime's allocator. It is recorded at once so that the
        // destructor can free it even if a later step throws.
        names.push_back(name);
        OrtTypeInfo* info = nullptr;
        ort_check((ort().*kind.type_info)(session, i, &info));
        // tensor_port takes over info and frees it; name stays owned by the names list.
        ports.push_back(tensor_port(info, std::string(kind.word) + " " + std::to_string(i) + " '" + name + "'"));
        fenro_debug_printf(kind.port_line, i, name, dimensions_text(ports.back().dims));
    }
    return ports;
}
} // namespace

FENRO_ONNX::FENRO_ONNX()
{
    ort_check(ort().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "test_session", &m_env));
    // The default allocator belongs to the runtime, which is why the destructor uses it but does
    // not release it.
    ort_check(ort().GetAllocatorWithDefaultOptions(&m_allocator));
}

FENRO_ONNX::~FENRO_ONNX()
{
    // The session goes before the environment it was created in, and the names are freed while the
    // allocator is still usable.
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

// Creates the session, lists the ports, and accepts the model only if one float sample can be fed
// and read. Another model type is an internal error; a runtime failure or an unsuitable model
// throws FENRO_ONNX_ERROR. False is left for a creation call that reports success but gives no
// session.
bool FENRO_ONNX::load(const std::string& path, int type)
{
    if (type != FENRO_ML_MODEL_TF2ONNX)
        FENRO_INTERNAL_ERROR("TF2ONNX == type");
    try
    {
        ort_check(ort().CreateSession(m_env, path.c_str(), m_session_options, &m_session));
        if (m_session == nullptr)
        {
            std::perror("Error: Failed to create session\n");
            return false;
        }
        fenro_debug_printf("Model: %s", path);

        const std::vector<ORT_PORT> inputs = describe_ports(m_session, m_allocator, ORT_INPUTS, m_input_names);
        const std::vector<ORT_PORT> outputs = describe_ports(m_session, m_allocator, ORT_OUTPUTS, m_output_names);
        // A run feeds one tensor and reads the first output.
        if (inputs.size() != 1)
            throw model_error("it has " + std::to_string(inputs.size()) + " inputs; the optimiser feeds exactly one");
        // run() reads the front output without a further check, so at least one must exist.
        if (outputs.empty())
            throw model_error("it has no outputs");
        // The shape for one sample and its value count are kept together: run() hands the shape to
        // the runtime and checks the caller's values against the count.
        m_input_shape = one_sample(inputs.front(), m_input_size);
        m_output_shape = one_sample(outputs.front(), m_output_size);
        m_path = path;
        return true;
    }
    catch (const FENRO_ONNX_ERROR& error)
    {
        // A refused model is never run.
        ort().ReleaseSession(m_session);
        // Cleared after the release so that the destructor does not release the session again and
        // run() refuses to use it.
        m_session = nullptr;
        // Keeps the error code and puts the path in front, since the inner messages name only a
        // port or a runtime fault.
        throw FENRO_ONNX_ERROR(error.code(), "model '" + path + "': " + error.what());
    }
}

// The caller must set the output's shape beforehand, because the number of results is checked
// against it. The results are appended to the output's values and do not replace what is already
// there.
bool FENRO_ONNX::predict(const FENRO_ML_TENSOR& input, FENRO_ML_TENSOR* output)
{
    const std::int32_t n = input.shape_size();
    // The sign is tested first, because a negative count cast to size_t would become a huge
    // number.
    if (n < 0 || static_cast<std::size_t>(n) > input.values.size())
        FENRO_INTERNAL_ERROR("input_tensor.values.size() >= input_tensor.shape_size()");
    // Only the first n values are fed; further ones are ignored. The copy is needed because run()
    // takes a vector it may modify, while the input is const.
    std::vector<float> work(input.values.begin(), input.values.begin() + n);
    const std::vector<float> result = run(work);
    if (static_cast<std::int64_t>(result.size()) != output->shape_size())
        FENRO_INTERNAL_ERROR("result.size() == output_tensor->shape_size()");
    output->values.insert(output->values.end(), result.begin(), result.end());
    return true;
}

// Feeds one sample and returns exactly m_output_size floats from the first output. The runtime's
// objects are held in owning handles as soon as they are received, so a failing check on the way
// frees them.
std::vector<float> FENRO_ONNX::run(std::vector<float>& values)
{
    // The runtime would read past the caller's values for a model that wants more of them.
    if (m_session == nullptr || static_cast<std::int64_t>(values.size()) != m_input_size)
        FENRO_INTERNAL_ERROR("values.size() == m_input_size");
    OrtMemoryInfo* raw_memory = nullptr;
    // Describes ordinary CPU memory, which is where the caller's vector lives.
    ort_check(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory));
    const ORT_OWNED<OrtMemoryInfo> memory(raw_memory);
    OrtValue* raw_input = nullptr;
    // The tensor refers to the vector's memory without copying it, so values must stay alive and
    // keep its size until Run is over. The length is given in bytes: 25 floats are 100.
    ort_check(ort().CreateTensorWithDataAsOrtValue(memory.get(), values.data(), values.size() * sizeof(float),
                                                   m_input_shape.data(), m_input_shape.size(),
                                                   ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_input));
    const ORT_OWNED<OrtValue> input(raw_input);

    // Null entries ask the runtime to allocate the outputs itself. All outputs are requested,
    // though only the first is read.
    std::vector<OrtValue*> raw_outputs(m_output_names.size(), nullptr);
    const OrtValue* inputs[] = {input.get()};
    OrtStatus* status = ort().Run(m_session, m_run_options, m_input_names.data(), inputs, 1, m_output_names.data(),
                                  m_output_names.size(), raw_outputs.data());
    // The outputs are taken over before the status is checked, so whatever a failed run left
    // behind is still freed when ort_check throws.
    std::vector<ORT_OWNED<OrtValue>> outputs;
    for (OrtValue* value : raw_outputs)
        outputs.emplace_back(value);
    ort_check(status);

    OrtTensorTypeAndShapeInfo* raw_shape = nullptr;
    ort_check(ort().GetTensorTypeAndShape(outputs.front().get(), &raw_shape));
    const ORT_OWNED<OrtTensorTypeAndShapeInfo> shape(raw_shape);
    // The number of values this run really produced, taken from the result and not from the
    // model's declaration.
    std::size_t available = 0;
    ort_check(ort().GetTensorShapeElementCount(shape.get(), &available));
    // The data stays owned by the output tensor, which is freed on return.
    float* data = nullptr;
    ort_check(ort().GetTensorMutableData(outputs.front().get(), reinterpret_cast<void**>(&data)));
    // The declared shape is the model's word only: a graph may compute fewer values than it declares.
    if (available < static_cast<std::size_t>(m_output_size))
        throw FENRO_ONNX_ERROR(ORT_FAIL, "model '" + m_path + "': output 0 holds " + std::to_string(available) +
                                             " values, not the " + std::to_string(m_output_size) + " it declares");
    // Copies the values out before their tensor goes; any beyond the declared size are left out.
    return std::vector<float>(data, data + m_output_size);
}
