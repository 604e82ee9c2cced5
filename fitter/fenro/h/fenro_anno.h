#pragma once
// Estimator of the interconnect delay of connections without routing, for one optimiser call. The
// source is chosen at construction: the host's table timing model (Pre APL-BLE only), else the host's
// delay-estimation model (switch fenro_pti_dem); a fixed-delay table loaded by the unit tester overrides
// the model for the coordinates it holds. The switches tell the timing facade's annotation operations how
// to apply an estimate.

#include "fitter/fenro/h/fenro_delay_hint.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/device/h/dev_constants.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CMP_FACADE;
class CSU_TABLE_TIMING_MODEL;
class PTI_DEM;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;

class FENRO_ANNO
{
public:
    // Fixed delays keyed by (x1, y1, x2, y2).
    using FDI_KEY = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;

    FENRO_ANNO(const CMP_FACADE* cmp, TDB_NETLIST* tdb_netlist, FENRO_STRATEGY_TYPE strategy);
    ~FENRO_ANNO();
    FENRO_ANNO(const FENRO_ANNO&) = delete;
    FENRO_ANNO& operator=(const FENRO_ANNO&) = delete;

    // Fills `delays` and returns the representative delay in ps: the table or fixed delay when one of those
    // answers, else the mean of the model's max rise and max fall.
    std::int32_t estimate_ic_delay(const FENRO_DELAY_HINT& hint, FENRO_4_DELAYS& delays) const;

    // The model's seconds {min rise, min fall, max rise, max fall} as edge delays: rise and fall maxima
    // copied into the minima with `anno_rf`, all four with `anno_4_delays`, else the mean four times.
    // Returns the mean of the maxima; every value is rounded half away from zero in single precision.
    static std::int32_t convert_model_delays(const std::array<float, 4>& seconds, bool anno_rf, bool anno_4_delays,
                                             FENRO_4_DELAYS& delays);

    // Unit tester: a fixed delay for the coordinates; a key already held keeps its first delay.
    void add_fdi_delay(const FDI_KEY& key, std::int32_t delay_ps) { m_fdi_delays.emplace(key, delay_ps); }

    // Every interconnect edge touching an unplaced atom (every edge in a placement fix-up run): writes the
    // estimate, or in the current-annotation mode keeps the host's delay and stores the delta instead.
    void annotate_all_edges();
    // Estimates the interconnect edges into the atom (only `only` when given) and writes them, corrected by
    // the load's delta in the current-annotation mode.
    void annotate_input_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* only) const;
    // The same for the edges out of the atom's outputs (only `only`; only the `loads` when given).
    void annotate_output_edges(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* only,
                               const std::vector<CDB_ATOM_ITERM*>* loads) const;
    // Writes one edge on the current corner and invalidates its destination; without rise/fall or
    // four-delay annotation the four values must be one.
    void set_edge_delays(TDB_EDGE* edge, std::int32_t max_rise, std::int32_t max_fall, std::int32_t min_rise,
                         std::int32_t min_fall) const;

    // The delay assumed for a connection inside one LAB (ps): the fixed delay of the coordinates (0, 0) to
    // (0, 0) when the unit tester loaded one, else the delay model's intra-LAB delay; 0 without either.
    std::int32_t get_intra_lab_delay() const;
    // ---- deltas (current-annotation mode) ----
    void set_node_delta(const TDB_NODE* node, const FENRO_4_DELAYS& delta);
    // Replaces the max members only; nothing outside the current-annotation mode.
    void set_node_max_delta(int node_id, std::int32_t max_rise, std::int32_t max_fall);
    // Zero deltas for the atom's input nodes (its connections were rebuilt).
    void clear_input_deltas(const CDB_ATOM_NODE* atom);
    // A copy of `original` takes its input deltas, input by input of the same port (nothing outside the
    // current-annotation mode or while either atom has no timing cell).
    void inherit_deltas(const CDB_ATOM_NODE* original, const CDB_ATOM_NODE* duplicate);
    // Zero for a node without a stored delta.
    FENRO_4_DELAYS get_node_delta(int node_id) const;

    TDB_NETLIST* get_tdb_netlist() const { return m_tdb_netlist; }
    const PTI_DEM* get_pti_dem() const { return m_pti_dem; }
    bool has_timing_model() const { return m_timing_model != nullptr; }
    DEV_FAMILY_ENUM get_family() const { return m_family; }
    std::int32_t get_tobel_lut_input() const { return m_tobel_lut_input; }
    bool use_curr_anno() const { return m_use_curr_anno; }
    bool use_table_model() const { return m_use_table_model; }
    bool show_anno() const { return m_show_anno; }
    bool preserve_kelo() const { return m_preserve_kelo; }
    bool anno_4_delays() const { return m_anno_4_delays; }
    bool use_min_delta() const { return m_use_min_delta; }
    bool anno_rf() const { return m_anno_rf; }

private:
    // Coordinates (unless the table model answers), LABs and ALEs of both ends; false when coordinates are
    // needed and an end has none.
    bool build_hint(const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* load, bool need_coordinates,
                    FENRO_DELAY_HINT& hint) const;
    FENRO_4_DELAYS adjusted_delays(const FENRO_4_DELAYS& estimate, const TDB_NODE& load) const;
    // Estimates, corrects and writes one edge; answers the count written.
    int annotate_edge(TDB_EDGE& edge, const FENRO_DELAY_HINT& hint) const;
    void check_delta(const FENRO_4_DELAYS& delta) const;
    void store_delta(int node_id, const FENRO_4_DELAYS& delta);
    std::int32_t estimate_from_table(const FENRO_DELAY_HINT& hint, FENRO_4_DELAYS& delays) const;
    // Whether the sink's ALE lists it among its dedicated connections (Post Quench), else `fallback`.
    bool is_dedicated_in_ale(const FENRO_DELAY_HINT& hint, bool fallback) const;

    TDB_NETLIST* m_tdb_netlist = nullptr;
    std::unique_ptr<CSU_TABLE_TIMING_MODEL> m_timing_model;
    PTI_DEM* m_pti_dem = nullptr;
    std::map<FDI_KEY, std::int32_t> m_fdi_delays;
    std::vector<FENRO_4_DELAYS> m_anno_deltas;
    DEV_FAMILY_ENUM m_family = DEV_FAMILY_INVALID;
    std::int32_t m_tobel_lut_input = -1;
    FENRO_STRATEGY_TYPE m_strategy;
    bool m_use_curr_anno = false;
    bool m_use_table_model = false;
    bool m_show_anno = false;
    bool m_preserve_kelo = false;
    bool m_anno_4_delays = false;
    bool m_use_min_delta = false;
    bool m_anno_rf = false;
};
