#pragma once
// Records the delay calculator exchanges with a slack allocator: per-edge delay limits and budgets, the
// interconnect delays of every edge at the slow and fast corners, delay scaling templates and the parameter
// record of a slack allocation. Their layouts are fixed: the allocator reads and writes them in place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// One record per timing-edge id. Delays in seconds.
struct TDC_EXTRA_EDGE_OPTIMIZATION_DATA
{
    float lower_delay_limit = 0.0f;
    float upper_delay_limit = 0.0f;
    float setup_slack_weight = 0.0f;
    std::int32_t leader_edge_id_of_associated_group = -1;
    float minDB = 0.0f;
    float true_minDB = 0.0f;
    float maxDB = 0.0f;
};
static_assert(sizeof(TDC_EXTRA_EDGE_OPTIMIZATION_DATA) == 28);

// The delay record of one interconnect edge: two delay fields (picoseconds) and its scaling-template index.
struct TDC_IC_EDGE_DELAY_DATA
{
    std::int32_t delay = 0;
    std::int32_t second_delay = 0;
    std::int32_t template_index = 0;
    std::int32_t reserved = 0;
};
static_assert(sizeof(TDC_IC_EDGE_DELAY_DATA) == 16);

// The interconnect delay of one edge at one corner, picoseconds; `extra` is the calculator's own.
struct TDC_CORNER_IC_DELAY
{
    std::int32_t min_rise = 0;
    std::int32_t max_rise = 0;
    std::int32_t min_fall = 0;
    std::int32_t max_fall = 0;
    std::int32_t extra = 0;
};
static_assert(sizeof(TDC_CORNER_IC_DELAY) == 20);

// Corners of the per-corner arrays.
constexpr int TDC_ACCESSORIES_DELAY_MAX_CORNER = 0; // slow
constexpr int TDC_ACCESSORIES_DELAY_MIN_CORNER = 1; // fast
constexpr int TDC_ACCESSORIES_NUM_DELAY_CORNERS = 3;

// The edge delay data: an index per timing-edge id (-1: no interconnect record), the interconnect records and
// one delay array per corner, allocated on first request. The accessories own the storage behind the pointers.
struct TDC_EDGE_DELAY_DATA
{
    std::int32_t num_edges = 0;
    std::int32_t num_ic_edges = 0;
    std::int32_t* edge_id_to_index = nullptr;
    TDC_IC_EDGE_DELAY_DATA* ic_edges = nullptr;
    std::array<TDC_CORNER_IC_DELAY*, TDC_ACCESSORIES_NUM_DELAY_CORNERS> ic_delays_at_corner{};
};
static_assert(sizeof(TDC_EDGE_DELAY_DATA) == 48);

// Twelve slow-to-fast scale factors (float position 3 x quantity + corner; quantities min rise, max rise, min
// fall, max fall), twelve further values and a flag.
struct TDC_DELAY_SCALING_TEMPLATE
{
    std::array<float, 12> scale{};
    std::array<float, 12> further{};
    bool flag = false;
    std::array<std::uint8_t, 3> padding{};

    float& factor(int quantity, int corner) { return scale[static_cast<std::size_t>(3 * quantity + corner)]; }
    float factor(int quantity, int corner) const { return scale[static_cast<std::size_t>(3 * quantity + corner)]; }
};
static_assert(sizeof(TDC_DELAY_SCALING_TEMPLATE) == 100);

// The templates registered with the calculator; an edge names one by index.
struct TDC_DELAY_SCALING_TEMPLATES
{
    std::vector<TDC_DELAY_SCALING_TEMPLATE> templates;
};

// The parameter record of a slack allocation: 224 bytes whose fields the calculator defines; a client copies
// the default record and writes fields at their byte offsets.
class TDC_TAN_PARAMETERS
{
public:
    static constexpr std::size_t SIZE = 224;

    template <class VALUE>
    VALUE get(std::size_t offset) const
    {
        static_assert(std::is_trivially_copyable_v<VALUE>);
        VALUE value;
        std::memcpy(&value, m_bytes.data() + offset, sizeof(VALUE));
        return value;
    }
    template <class VALUE>
    void set(std::size_t offset, VALUE value)
    {
        static_assert(std::is_trivially_copyable_v<VALUE>);
        std::memcpy(m_bytes.data() + offset, &value, sizeof(VALUE));
    }

private:
    alignas(8) std::array<std::byte, SIZE> m_bytes{};
};
static_assert(sizeof(TDC_TAN_PARAMETERS) == 224);

// Byte offsets of the fields the calculator's own slack allocation reads.
constexpr std::size_t TDC_TAN_NAME_OFFSET = 88;                    // const char*, null for none
constexpr std::size_t TDC_TAN_FOM_BASELINE_SLACKS_OFFSET = 112;    // const std::vector<float>*
constexpr std::size_t TDC_TAN_FOM_BASELINE_FOMS_OFFSET = 120;      // const std::vector<float>*
constexpr std::size_t TDC_TAN_RACAD_SCALING_FACTOR_OFFSET = 144;   // float
constexpr std::size_t TDC_TAN_RACAD_MIN_TIMING_RATIO_OFFSET = 164; // float
