#pragma once
// The objects post-route incremental retiming works on: one per register it considers and one per input pin
// it handles as a hold-fix target. A register caches its terminal slacks and refreshes them on request; a
// pin asks timing each time. The manager's registry creates, looks up and frees them.

#include "host/netlist/h/cdb_atom_logical_port.h"
#include "host/netlist/h/cdb_atom_types.h"

#include <climits>
#include <cstdint>
#include <string>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// The kind of a retiming move; the values also index the per-object kind masks.
enum class IRTM_MOVE_KIND : std::uint8_t
{
    NONE = 0,
    FORWARD = 1,  // the register stage moves towards the loads
    BACKWARD = 2, // towards the driver
    WIRELUT = 3,  // a one-input LUT inserted on a pin
    REROUTE = 4,  // a pin rerouted with delay budgets
};
const char* irtm_move_kind_name(IRTM_MOVE_KIND kind);
constexpr std::uint32_t irtm_kind_bit(IRTM_MOVE_KIND kind)
{
    return std::uint32_t{1} << static_cast<unsigned>(kind);
}
// Every kind failed: the object is not worth another trial.
constexpr std::uint32_t IRTM_ALL_KINDS_FAILED = 31;

// Slacks in timing-database units: unknown (no timing node) and unconstrained (a node with no domain).
constexpr int IRTM_SLACK_UNKNOWN = INT_MIN + 1;
constexpr int IRTM_SLACK_UNCONSTRAINED = INT_MAX;
// The smaller of two slacks, ignoring an unknown one (unknown only when both are).
constexpr int irtm_min_known_slack(int a, int b)
{
    if (a == IRTM_SLACK_UNKNOWN)
        return b;
    if (b == IRTM_SLACK_UNKNOWN)
        return a;
    return a < b ? a : b;
}

class IRTM_OBJ
{
public:
    enum TYPE : std::uint8_t
    {
        FF = 0,
        PIN = 1,
    };

    explicit IRTM_OBJ(TYPE type) : m_type(type) {}
    virtual ~IRTM_OBJ() = default;
    IRTM_OBJ(const IRTM_OBJ&) = delete;
    IRTM_OBJ& operator=(const IRTM_OBJ&) = delete;

    virtual CDB_ATOM_NODE* get_atom() const = 0;
    virtual int get_output_slack() const = 0;
    virtual int get_input_slack() const = 0;
    virtual bool is_deleted() const = 0;
    virtual bool is_bypassed() const = 0;
    // Re-reads the slacks from timing; true when a cached value changed.
    virtual bool update_slacks(bool recompute) = 0;
    // The preferred move direction: towards the worse side.
    virtual IRTM_MOVE_KIND get_direction() const = 0;

    // The smaller known of the input and output slack.
    int get_slack() const { return irtm_min_known_slack(get_input_slack(), get_output_slack()); }
    // The requested kind (or the preferred direction when none is requested), " (HOLD)" for a hold move.
    std::string move_kind_name() const;

    TYPE type() const { return m_type; }
    IRTM_MOVE_KIND requested_kind() const { return m_requested_kind; }
    void set_requested_kind(IRTM_MOVE_KIND kind) { m_requested_kind = kind; }
    bool hold_flag() const { return m_hold; }
    void set_hold_flag(bool hold) { m_hold = hold; }
    // A hold move: the hold flag with a requested kind.
    bool is_hold_move() const { return m_hold && m_requested_kind != IRTM_MOVE_KIND::NONE; }
    std::uint32_t failed_kinds() const { return m_failed_kinds; }
    void set_failed_kinds(std::uint32_t kinds) { m_failed_kinds = kinds; }
    void mark_failed(IRTM_MOVE_KIND kind) { m_failed_kinds |= irtm_kind_bit(kind); }
    void clear_failed(IRTM_MOVE_KIND kind) { m_failed_kinds &= ~irtm_kind_bit(kind); }
    std::uint32_t hold_fix_kinds() const { return m_hold_fix_kinds; }
    void set_hold_fix_kinds(std::uint32_t kinds) { m_hold_fix_kinds = kinds; }

protected:
    // The registry revives an object for a returning atom: type and both masks stay.
    void reset_request()
    {
        m_requested_kind = IRTM_MOVE_KIND::NONE;
        m_hold = false;
    }

private:
    TYPE m_type;
    IRTM_MOVE_KIND m_requested_kind = IRTM_MOVE_KIND::NONE;
    bool m_hold = false;
    std::uint32_t m_failed_kinds = 0;
    std::uint32_t m_hold_fix_kinds = 0;
};

class IRTM_FF final : public IRTM_OBJ
{
public:
    explicit IRTM_FF(CDB_ATOM_NODE* atom);

    CDB_ATOM_NODE* get_atom() const override { return m_atom; }
    int get_output_slack() const override { return m_output_slack; }
    // The smallest known of the two control-input slacks and the data-input slack.
    int get_input_slack() const override
    {
        return irtm_min_known_slack(irtm_min_known_slack(m_ena_slack, m_sclr_slack), m_data_slack);
    }
    bool is_deleted() const override { return m_deleted; }
    bool is_bypassed() const override;
    bool update_slacks(bool recompute) override;
    IRTM_MOVE_KIND get_direction() const override;

    int data_input_slack() const { return m_data_slack; }
    // The atom id the object was made for: it keys the maps after the atom is gone.
    std::uint32_t atom_id() const { return m_atom_id; }
    IRTM_MOVE_KIND last_accepted_kind() const { return m_last_accepted; }
    void set_last_accepted_kind(IRTM_MOVE_KIND kind) { m_last_accepted = kind; }

    // The registry: the atom is gone (slacks unknown at the next update), or it came back with the same id.
    void mark_deleted();
    void revive(CDB_ATOM_NODE* atom);
    // ---- the tests register moves ask ----
    // Every driven input is a clock, data or control input (false without an atom).
    bool has_only_register_inputs() const;
    // The data input when it exists and is driven (or regardless with `even_when_undriven`); else null.
    CDB_ATOM_ITERM* data_input(bool even_when_undriven) const;
    // The two registers' inputs of the port type come from the same output under the traversal, with the
    // same inversion; an absent terminal matches an absent or unconnected one.
    bool same_input_source(const IRTM_FF& other, int port_type, CDB_TRAVERSE traversal) const;

    // Direct slack values, for callers that know them without timing (tests of the ordering rules).
    void set_slacks(int data_input, int output, int ena = IRTM_SLACK_UNKNOWN, int sclr = IRTM_SLACK_UNKNOWN);

private:
    CDB_ATOM_NODE* m_atom;
    int m_data_slack = IRTM_SLACK_UNKNOWN;
    int m_output_slack = IRTM_SLACK_UNKNOWN;
    int m_ena_slack = IRTM_SLACK_UNKNOWN;
    int m_sclr_slack = IRTM_SLACK_UNKNOWN;
    bool m_deleted = false;
    IRTM_MOVE_KIND m_last_accepted = IRTM_MOVE_KIND::NONE;
    std::uint32_t m_atom_id;
};

class IRTM_PIN final : public IRTM_OBJ
{
public:
    explicit IRTM_PIN(const CDB_ATOM_LOGICAL_PORT& port) : IRTM_OBJ(PIN), m_port(port) {}

    CDB_ATOM_NODE* get_atom() const override;
    // The slack of the pin's input terminal, both sides alike.
    int get_output_slack() const override;
    int get_input_slack() const override { return get_output_slack(); }
    bool is_deleted() const override { return get_atom() == nullptr; }
    bool is_bypassed() const override { return false; }
    bool update_slacks(bool /*recompute*/) override { return false; }
    IRTM_MOVE_KIND get_direction() const override { return IRTM_MOVE_KIND::NONE; }

    const CDB_ATOM_LOGICAL_PORT& port() const { return m_port; }

private:
    CDB_ATOM_LOGICAL_PORT m_port;
};
