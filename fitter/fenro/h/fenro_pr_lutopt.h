#pragma once
// Small rewrites of critical LUTs on the routed design, one timing domain at a time: each rewrite is made
// through the connection manager, rerouted, re-timed, and kept or undone on the spot. The base runs the
// passes over the domain's critical LUTs and judges every trial; the variants (input rotation, resynthesis
// of a LUT pair, inverter removal) say which LUTs they take and what they try on one.

#include "fitter/fenro/h/fenro_algorithm_base.h"
#include "fitter/fenro/h/fenro_apply_post_route_soln.h"

#include <array>
#include <climits>
#include <cstdint>
#include <set>
#include <vector>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FENRO_TDB_API;
struct VCM_IMPLEMENT_ARGS;

// A driver of an analysed LUT and the smallest slack seen at the LUT inputs it drives.
struct FENRO_LUT_SOURCE
{
    CDB_ATOM_OTERM* source;
    std::int32_t slack;
};
using FENRO_LUT_SOURCES = std::vector<FENRO_LUT_SOURCE>;

// Source index of a port that is not a driver.
inline constexpr int FENRO_LUT_PORT_VCC = -1;
inline constexpr int FENRO_LUT_PORT_GND = -2;
inline constexpr int FENRO_LUT_PORT_UNUSED = -3;
inline constexpr int FENRO_LUT_PORTS = 8;

// One analysed LUT: its mask and, per data port (DATAA to DATAH), the index of its driver in the sources
// (or one of the values above) and its programmable inversion.
struct FENRO_LUT_ANALYSIS
{
    std::uint64_t mask = 0;
    std::array<int, FENRO_LUT_PORTS> src{};
    std::array<bool, FENRO_LUT_PORTS> inverted{};

    // Port 6 or 7 in use: the two 32-bit halves of the mask are separate functions.
    bool extended_mode() const { return src[6] != FENRO_LUT_PORT_UNUSED || src[7] != FENRO_LUT_PORT_UNUSED; }
    // The port whose driver has the smallest slack, the earlier port on ties; -1 when no port has a driver.
    int critical_port(const FENRO_LUT_SOURCES& sources) const;
};

// The settings of one variant, read by its constructor.
struct FENRO_LUTOPT_SETTINGS
{
    int passes;
    int near_critical;
    int margin;
    int hold_margin;
    bool exit_on_no_improvement;
    bool avoid_kelos;
    bool fake_taint;
    int max_non_critical_ops;
};

class FENRO_PR_LUTOPT : public FENRO_ALGORITHM_BASE
{
public:
    // An undefined slack of the timing analysis.
    static constexpr std::int32_t SLACK_UNDEFINED = INT_MIN + 1;

    FENRO_PR_LUTOPT(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain, const char* name,
                    const FENRO_LUTOPT_SETTINGS& settings);

    // Does nothing unless the variant's enable key (its name) is on; by default on the kelo families and
    // family 52.
    bool Run() override;

    // Whether the variant works on this atom.
    virtual bool is_candidate(const CDB_ATOM_NODE* atom) const = 0;
    // Tries the variant's rewrites on the LUT of `output`; true when one was kept.
    virtual bool optimize_lut(CDB_ATOM_OTERM* output) = 0;
    // Domain runs that reached the statistics line, per variant over the whole process.
    virtual int get_num_runs() const = 0;
    virtual void increment_num_runs() = 0;

    // The passes over the algorithm's domain.
    bool optimize_domain();
    // One pass over the LUTs whose output slack is below domain_wns + near-critical (0 at most); answers
    // the number of kept trials.
    int optimize_domain_critical_luts(int domain_wns);
    // Implements the trial a variant has just made after save_checkpoint and keeps it (true) or returns the
    // netlist to the checkpoint (false).
    bool accept_or_reject(const VCM_IMPLEMENT_ARGS* args);
    // Takes the connection-manager checkpoint and the costs the trial is judged against.
    void save_checkpoint() { m_costing.save_timing_state(true); }

    // Fills `lut` and appends the LUT's drivers to `sources` (kept from an earlier call); answers a hash of
    // the atom id and the input slacks.
    unsigned analyze_lut_inputs(const CDB_ATOM_NODE* atom, FENRO_LUT_ANALYSIS& lut, unsigned seed,
                                FENRO_LUT_SOURCES& sources) const;
    static void print_lut(const char* prefix, const FENRO_LUT_ANALYSIS& lut, const FENRO_LUT_SOURCES& sources);

    // A LUT whose inputs are all local data inputs and whose outputs are all COMBOUT, which may be edited.
    static bool is_modifiable_lut(const CDB_ATOM_NODE* atom);
    // The input port type of data port 0 to 7; internal error for any other port.
    static int lut_port_symbol(int port);
    static CDB_ATOM_ITERM* lut_port_iterm(const CDB_ATOM_NODE* lut, int port);
    // The design's worst slack in one domain; INT_MAX when the analysis has no such domain.
    static int get_domain_wns(FENRO_TDB_API& tdb, const TDC_INCR_WNS_DOMAIN& domain);

    const FENRO_LUTOPT_SETTINGS& settings() const { return m_settings; }
    int num_tries() const { return m_num_tries; }
    int num_better() const { return m_num_better; }
    int num_worse() const { return m_num_worse; }
    int num_fail() const { return m_num_fail; }

protected:
    // The slack of a timing node of the design at the terminal, in the algorithm's domain.
    int iterm_domain_slack(const CDB_ATOM_ITERM* iterm) const;
    int oterm_domain_slack(const CDB_ATOM_OTERM* oterm, bool update) const;

    FENRO_POST_ROUTE_COSTING m_costing;
    std::int32_t m_num_tries = 0;
    std::int32_t m_num_better = 0;
    std::int32_t m_num_worse = 0;
    std::int32_t m_num_fail = 0;
    const FENRO_LUTOPT_SETTINGS m_settings;
};

// Moves the most critical input of a critical LUT to a higher-numbered port, exchanging it with the signal
// there or into an unused port, and rewrites the mask so that the LUT computes the same function.
class FENRO_LUT_ROT final : public FENRO_PR_LUTOPT
{
public:
    static constexpr int TYPE_ID = 16;
    FENRO_LUT_ROT(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);

    int GetAlgType() const override { return TYPE_ID; }
    bool is_candidate(const CDB_ATOM_NODE* atom) const override { return is_modifiable_lut(atom); }
    bool optimize_lut(CDB_ATOM_OTERM* output) override;
    int get_num_runs() const override { return s_num_runs; }
    void increment_num_runs() override { ++s_num_runs; }

    // The ports the critical port `e` may move to, in port order.
    static std::vector<int> target_ports(const FENRO_LUT_ANALYSIS& lut, int e);
    // The mask after the signals of ports e and t are exchanged.
    static std::uint64_t rotated_mask(const FENRO_LUT_ANALYSIS& lut, int e, int t);

private:
    static inline int s_num_runs = 0;
    FENRO_LUT_SOURCES m_sources;
    std::set<unsigned> m_tried_configs;
};

// Two cascaded LUTs exchange a signal: the late input of the driving LUT B moves into the critical LUT A,
// and an input of A that is symmetric with it in the pair's combined function moves into B.
class FENRO_PR_RESYN final : public FENRO_PR_LUTOPT
{
public:
    static constexpr int TYPE_ID = 17;
    FENRO_PR_RESYN(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);

    int GetAlgType() const override { return TYPE_ID; }
    bool is_candidate(const CDB_ATOM_NODE* atom) const override;
    bool optimize_lut(CDB_ATOM_OTERM* output) override;
    int get_num_runs() const override { return s_num_runs; }
    void increment_num_runs() override { ++s_num_runs; }

    // A candidate port P of lut A for lut B's variable V (inverted: both signals must be inverted).
    struct SYMMETRY
    {
        int port;
        bool inverted;
    };
    // The ports of lut A other than `c` that are symmetric with lut B's variable `v` in the function of
    // lut B feeding lut A's port `c`; ports with no driver or driven by `skip_source` are not examined.
    static std::vector<SYMMETRY> find_symmetries(const FENRO_LUT_ANALYSIS& a, int c, const FENRO_LUT_ANALYSIS& b, int v,
                                                 int skip_source);

private:
    static inline int s_num_runs = 0;
    FENRO_LUT_SOURCES m_sources;
    std::set<unsigned> m_tried_configs;
};

// Folds a critical inverter LUT into the inputs it drives: its fanouts move to its driver with their
// inversion toggled, and the LUT goes once nothing is left on it.
class FENRO_PR_RMINV final : public FENRO_PR_LUTOPT
{
public:
    static constexpr int TYPE_ID = 18;
    FENRO_PR_RMINV(FENRO_STGY* stgy, const TDC_INCR_WNS_DOMAIN& domain);

    int GetAlgType() const override { return TYPE_ID; }
    bool is_candidate(const CDB_ATOM_NODE* atom) const override;
    bool optimize_lut(CDB_ATOM_OTERM* output) override;
    int get_num_runs() const override { return s_num_runs; }
    void increment_num_runs() override { ++s_num_runs; }

    // One connected input, a data input DATAA..DATAF, whose mask reads as its complement.
    static bool is_inverter_lut(const CDB_ATOM_NODE* atom);

private:
    static inline int s_num_runs = 0;
};
