#pragma once
// AIC inference: LUTs whose function fits the ALM's AIC logic module (a tree of at most three levels of
// two-input ANDs) are realised there. Post APL-BLE picks per LAB the least critical such LUTs and rewrites
// them (one LUT, a merged pair of small LUTs, or a LUT with the LUT it absorbs); Post Route only marks
// per ALM the LUTs the module would take, annotates their AIC delay and reports the ALM usage.

#include "fitter/fenro/h/fenro_algorithm_base.h"
#include "fitter/fenro/h/fenro_wns.h"
#include "host/netlist/h/db_port_types.h"
#include "host/place/h/lab_sublocation_info.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct AIC;
struct AIC_INFO;
class AIC_MANAGER;
class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class HDB_CAP_ASSIGNMENT_MAKER;
template <class T>
class AMM_ATOM_ATTR_SPARSE;

// Input port types of the module's eight data inputs, by module input index.
inline constexpr std::array<int, 8> AIC_INPUT_PORT_TYPES = DB_IPORT_AIC_DATA;
inline constexpr int AIC_OPORT_AIC8 = DB_OPORT_AIC8;     // the eight-input function of an "aic8" module
inline constexpr int AIC_OPORT_AIC4_A = DB_OPORT_AIC4_A; // the "aic4" function, and the first one of a merged pair
inline constexpr int AIC_OPORT_AIC4_B = DB_OPORT_AIC4_B; // the second function of a merged pair
// The assignment variable of the AIC sites and its site values.
inline constexpr int AIC_SITE_VARIABLE = 1297;
inline constexpr const char* AIC_SITE_LOGIC_MODULE = "LCB_AIC_LOGIC_MODULE";
inline constexpr const char* AIC_SITE_OUTPUT_FF1 = "LCB_AIC_OUTPUT_FF1";
inline constexpr const char* AIC_SITE_OUTPUT_FF2 = "LCB_AIC_OUTPUT_FF2";
inline constexpr const char* AIC_SITE_OUTPUT_FF3 = "LCB_AIC_OUTPUT_FF3";
// The module mask of an eight-input module whose inputs 6 and 7 carry the outer AND.
inline constexpr std::uint64_t AIC_MASK_FULL_AIC8 = 0xEEE00000EEE00000ULL;
inline constexpr std::uint64_t AIC_MASK_AIC8_NO_INPUT7 = 0xEEE00000E0E00000ULL;

// Module input index -> input port type; any other index is an internal error.
int aic_input_port_type(int index);
// A LUT whose atom bit 44 (set by the strict in-place mapping) is on.
bool is_lut_with_bit_44(const CDB_ATOM_NODE* atom);
// The atom's placer coordinates, each rounded to the nearest integer (halves away from zero).
std::pair<int, int> aic_rounded_placer_xy(const CDB_ATOM_NODE* atom);
// The atom's instance carries an AIC site assignment: any site, or the given one.
bool has_aic_site_assignment(const CDB_ATOM_NODE* atom, const char* site = nullptr);
// The LUT part of a LUT mask rewritten in place: f with input b fixed to `value`, repeated over 64 bits.
std::uint64_t aic_cofactor_word(std::uint64_t mask, int b, bool value);

// The signals of a load LUT and the LUT it absorbs, numbered 0..7, and the tree of the collapsed function.
struct AIC_COLLAPSE_INFO
{
    std::map<CDB_ATOM_OTERM*, int> signals;
    AIC* tree = nullptr;
};

class FENRO_AIC final : public FENRO_ALGORITHM_BASE
{
public:
    struct SETTINGS
    {
        int verbose = 0;
        int min_margin = 0;
        int min_pack_margin = 800;
        int max_per_lab = 1000;
        int max_ram_per_lab = 0;
        int max_dsp_per_lab = 0;
        bool to_lut_121 = false;
        bool ignore_ff_pack = false;
        bool best_lab_area = true;
        bool map_to_lut = true;
        bool strict_lut = false;
        int aic4_delay = 65;
        int aic8_delay = 30;
    };
    struct LAB_INFO
    {
        int x = 0;
        int y = 0;
        int z = 0;
        float occupancy = 0.0f;
        int aic_count = 0;
        std::vector<int> atom_ids;
    };
    struct LUT_CANDIDATE
    {
        CDB_ATOM_NODE* atom = nullptr;
        int margin = 0;
        int merge_input = -1;
    };
    struct AIC_PAIR
    {
        CDB_ATOM_NODE* m_a = nullptr;
        CDB_ATOM_NODE* m_b = nullptr;
        int shared = 0;
        int fanin_a = 0;
        int fanin_b = 0;
        int merge_input = -1;
    };
    // Per half: the LUT, the first and the second register.
    struct ALM_SLOTS
    {
        std::array<std::array<CDB_ATOM_NODE*, 3>, 2> halves{};
        int alm_index = -1;

        CDB_ATOM_NODE* lut(int half) const { return halves[static_cast<std::size_t>(half)][0]; }
        int num_registers(int half) const;
        // The first register of the half present; null when none.
        CDB_ATOM_NODE* first_register(int half) const;
    };
    struct ALM_AIC_GROUP
    {
        int alm_index = -1;
        std::vector<CDB_ATOM_NODE*> luts;
        int area_score = 0;
    };
    using LAB_KEY = std::tuple<int, int, int>;

    explicit FENRO_AIC(FENRO_STGY* stgy);
    ~FENRO_AIC() override;
    FENRO_AIC(const FENRO_AIC&) = delete;
    FENRO_AIC& operator=(const FENRO_AIC&) = delete;

    int GetAlgType() const override { return 21; }
    // Always true: a disabled key, another family or phase does nothing.
    bool Run() override;

    const SETTINGS& settings() const { return m_settings; }
    AIC_MANAGER& manager() { return *m_manager; }

    // ---- selection (Post APL-BLE) ----
    bool run_aic_inference();
    void prepare_labs();
    bool is_aic_candidate(const CDB_ATOM_NODE* atom, bool skip_dont_touch);
    void add_lab_size(LAB_INFO& lab);
    void select_lab_candidates(const std::vector<LUT_CANDIDATE>& sorted, std::vector<AIC_PAIR>& selected,
                               int& lab_aic_count);
    bool regpack_aic_outputs(CDB_ATOM_NODE* aic, const FENRO_WNS_MAP& map);
    // Keyed by (x, y, 0), in key order.
    const std::map<LAB_KEY, LAB_INFO>& labs() const { return m_labs; }
    const std::vector<int>& lab_size_histogram() const { return m_lab_sizes; }

    // ---- rewrites ----
    bool find_collapse_input(CDB_ATOM_NODE* load, CDB_ATOM_ITERM*& out);
    bool can_collapse_to_aic8(const CDB_ATOM_ITERM* load_input, AIC_COLLAPSE_INFO* info);
    CDB_ATOM_NODE* collapse_to_aic8(CDB_ATOM_NODE* load, int index);
    CDB_ATOM_NODE* convert_lut(CDB_ATOM_NODE* lut);
    CDB_ATOM_NODE* merge_luts(const AIC_PAIR& pair);
    void assign_aic_location(const CDB_ATOM_NODE* atom, const char* value);
    std::uint64_t module_lutmask(const AIC_INFO& info) const;
    // A module made from the tree holds its function: always in map-to-LUT mode (the LUT stays); else unless the
    // tree reaches module inputs 6 or 7, for which the module's mask is a fixed one.
    bool module_mask_holds_function(const AIC_INFO& info) const;

    // ---- post-route selection and report ----
    bool run_post_route_aic();
    int get_ram_dsp_aic_limit(int x, int y, bool& is_ram) const;
    bool get_alm_slots(ALM_SLOTS& slots, const CDB_ATOM_NODE* atom) const;
    bool collect_alm_aic_luts(const ALM_SLOTS& slots, std::vector<CDB_ATOM_NODE*>& out, const FENRO_WNS_MAP& map);
    std::pair<int, int> count_alm_aic(const ALM_SLOTS& slots) const;
    void annotate_aic_delay(const CDB_ATOM_NODE* lut, int size) const;
    int get_aic_size(const CDB_ATOM_NODE* atom) const;
    int report_statistics();
    // The ALM half needs an AIC4 of its own: it holds no register, or one its LUT does not feed.
    static bool alm_half_needs_aic4(const ALM_SLOTS& slots, int half);
    AMM_ATOM_ATTR_SPARSE<int>& is_aic_attr() { return *m_is_aic; }
    AMM_ATOM_ATTR_SPARSE<int>& ram_dsp_aic_attr() { return *m_ram_dsp_aic; }

private:
    void connect_module_input(CDB_ATOM_NODE* module, int module_input, CDB_ATOM_ITERM* from_lut_input);
    void connect_from_oterm(CDB_ATOM_NODE* atom, int port_type, CDB_ATOM_OTERM* driver);
    // Loads move from the old output to the new one, recorded for undo.
    void move_loads(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    void place_like(CDB_ATOM_NODE* module, const CDB_ATOM_NODE* lut);
    CDB_ATOM_NODE* map_lut_in_place(CDB_ATOM_NODE* lut);
    CDB_ATOM_NODE* map_pair_member_in_place(CDB_ATOM_NODE* lut);
    void dedupe_merged_inputs(CDB_ATOM_NODE* module);
    bool get_info_or_fail(const CDB_ATOM_NODE* lut, AIC_INFO& info);
    // The LAB sublocation of the atom's placement; false when it is not placed in a LAB tile.
    bool sublocation_of(const CDB_ATOM_NODE* atom, LAB::LAB_SUBLOCATION_INFO& info) const;

    SETTINGS m_settings;
    std::unique_ptr<AIC_MANAGER> m_manager;
    std::unique_ptr<HDB_CAP_ASSIGNMENT_MAKER> m_assignment_maker;
    std::vector<int> m_lab_sizes;
    std::map<LAB_KEY, LAB_INFO> m_labs;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> m_is_aic;
    std::unique_ptr<AMM_ATOM_ATTR_SPARSE<int>> m_ram_dsp_aic;
    // Free RAM and DSP sites: (x, y) -> element code.
    std::map<std::pair<int, int>, int> m_sites;
    // The device's LAB sublocations by block z, read on first use.
    mutable std::map<int, LAB::LAB_SUBLOCATION_INFO> m_sublocations;
};
