#pragma once
// The ideal clock-edge model of the global and skew-based RACAD kinds: instead of discrete settings, a skew
// is a picosecond offset on all four delays of a clock edge. Before such a run the delays of every clock edge
// it may change are saved (optionally shifted); after it, the skew each edge ended with (the change of the
// first corner's max_rise) is collected for the RACAD analysis and, in the normal skew mode, the saved delays
// are written back.

#include "fitter/fenro/h/fenro_racad_mgr.h"
#include "fitter/fenro/h/fenro_skew_delays.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <cstdint>
#include <vector>

class CDB_ATOM_ITERM;
class FENRO_TDB_API;
class TDB_EDGE;

// An edge's delays after an ideal skew of `amount` ps: each corner moves by its standard delta where
// `std_delta` holds one for the corner, else by `amount` on all four values.
FENRO_DELAY_VECTOR ShiftedEdgeDelays(const FENRO_DELAY_VECTOR& present, std::int32_t amount,
                                     const FENRO_DELAY_VECTOR* std_delta);
// Moves the clock edge of a register's clock input by an ideal skew step (`ShiftedEdgeDelays`); with `saved`
// the delays before the change are appended to it. Answers the edge so that the caller can put the saved
// delays back. A clock input without a clock edge is the internal error "clk_edge".
TDB_EDGE* ApplyIdealClockSkew(FENRO_TDB_API& tdb, const CDB_ATOM_ITERM* clock, std::int32_t amount,
                              const FENRO_DELAY_VECTOR* std_delta, FENRO_DELAY_VECTOR* saved);

class FENRO_SKEW_IDEAL_EDGES
{
public:
    // The shift the run preparation passes; with the default options the edges are only saved.
    static constexpr int PREPARATION_SHIFT = 500;

    // The saved edges of the plan's skew runs: the run that prepares them and the step that finishes the
    // plan's skew work may be different objects (one per domain). Single-threaded, like every skew run.
    static FENRO_SKEW_IDEAL_EDGES& shared();

    // Saves the delays of `edges` (first occurrence wins) when `store` is on, and with `apply` adds `shift`
    // to every value of every edge, then fully re-times. Saved delays left from an earlier run are the
    // internal error "m_org_4delay_map.empty()".
    void SaveAndShiftClockEdges(FENRO_TDB_API& tdb, const std::vector<TDB_EDGE*>& edges, int shift, bool apply,
                                bool store);
    // Adds, for every edge of `edges` whose first corner's max_rise moved from its saved value, that change to
    // the edge's entry of `skews`; with `restore` writes the saved delays back and fully re-times. A
    // non-empty `skews` is the internal error "m_tdb_edge_skew_map.empty()". An edge without saved delays ends
    // the collection there (the remaining edges keep their present delays) after a full timing update.
    void CollectEdgeSkews(FENRO_TDB_API& tdb, const std::vector<TDB_EDGE*>& edges, FENRO_EDGE_SKEW_MAP& skews,
                          bool restore) const;

    // Writes the saved delays back on those of `edges` that have them (the modelled skews come off; no
    // re-timing).
    void RestoreSavedEdges(FENRO_TDB_API& tdb, const std::vector<TDB_EDGE*>& edges) const;
    // The delays saved for an edge; null when none were.
    const FENRO_DELAY_VECTOR* saved_delays(const TDB_EDGE* edge) const;
    bool empty() const { return m_org_4delay_map.empty(); }
    void Clear() { m_org_4delay_map.clear(); }

private:
    KTL_HASH_LITE<const TDB_EDGE*, FENRO_DELAY_VECTOR> m_org_4delay_map;
};
