#pragma once
// The device-family rules that a retiming move asks of a LUT: how an inversion on one input folds into the
// mask, how the twin inputs of an extended LUT are exchanged, and what an extended or arithmetic LUT gives
// when every input it reads is a constant. Plain six-input LUTs need no rules (EvalPlainLut).
//
// Evaluation rule of every evaluation here: the mask index has bit i set when input i is not VCC (GND and
// DONT_CARE give 1); the result is the complement of the addressed mask bit. Carry and share states are read
// as 1 when VCC and written back as VCC or GND. A read input still MUTABLE is an internal error.

#include <cstdint>
#include <memory>
#include <set>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

enum RTM_INPUT_STATE : std::int32_t
{
    GND = 0,
    VCC = 1,
    MUTABLE = 2,   // driven by a signal
    DONT_CARE = 3, // no input, or an output whose value does not matter
};

// One LUT data input, indexed A to H (port types 12 to 19).
struct FENRO_RTM_LUT_INPUT
{
    CDB_ATOM_ITERM* iterm = nullptr;
    CDB_ATOM_OTERM* source = nullptr;
    RTM_INPUT_STATE state = DONT_CARE;
    std::uint16_t reserved = 0;
    // Used only by the backward initial-state assignment.
    bool driver_shared = false;
    bool driver_fixed = false;
};

using FENRO_RTM_LUT_INPUTS = FENRO_RTM_LUT_INPUT[8];
using FENRO_RTM_ITERM_SET = std::set<CDB_ATOM_ITERM*>;

// Complement of the addressed bit of a plain LUT: inputs A to F are index bits 0 to 5.
int EvalPlainLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs);

class FENRO_RTM_DEVICE
{
public:
    explicit FENRO_RTM_DEVICE(int family) : m_family(family) {}
    virtual ~FENRO_RTM_DEVICE() = default;
    FENRO_RTM_DEVICE(const FENRO_RTM_DEVICE&) = delete;
    FENRO_RTM_DEVICE& operator=(const FENRO_RTM_DEVICE&) = delete;

    // The family's rules ("Unsupported family in FENRO_RETIME." for a family no rule set serves).
    static std::unique_ptr<FENRO_RTM_DEVICE> create(int family);

    // Folds the inversion of the input into `mask`; `swap_twins` asks the caller for SwapTwinInputs.
    virtual bool AbsorbInputInversion(CDB_ATOM_ITERM* iterm, bool& swap_twins, std::uint64_t& mask) const = 0;
    // Exchanges the signals (and the A2C data) of the twin inputs of an extended LUT; a tracked set keeps
    // pointing at the same signals.
    virtual void SwapTwinInputs(CDB_ATOM_NODE* lut, FENRO_RTM_ITERM_SET* tracked) const = 0;
    virtual int EvalExtendedLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs) const = 0;
    // The sum of an arithmetic LUT; writes the new carry and share states.
    virtual int EvalArithLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs, bool shared,
                             RTM_INPUT_STATE* carry, RTM_INPUT_STATE* share) const = 0;

    int family() const { return m_family; }

private:
    int m_family;
};

// Families 15 and 54: the seven-input extended LUT (twins C and G).
class FENRO_RTM_DEVICE_JV : public FENRO_RTM_DEVICE
{
public:
    explicit FENRO_RTM_DEVICE_JV(int family);
    bool AbsorbInputInversion(CDB_ATOM_ITERM* iterm, bool& swap_twins, std::uint64_t& mask) const override;
    void SwapTwinInputs(CDB_ATOM_NODE* lut, FENRO_RTM_ITERM_SET* tracked) const override;
    int EvalExtendedLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs) const override;
    int EvalArithLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs, bool shared, RTM_INPUT_STATE* carry,
                     RTM_INPUT_STATE* share) const override;
};

// Families 28, 29, 44, 52 and 67: the eight-input extended LUT (twins C and F, D and G).
class FENRO_RTM_DEVICE_JX : public FENRO_RTM_DEVICE
{
public:
    explicit FENRO_RTM_DEVICE_JX(int family);
    bool AbsorbInputInversion(CDB_ATOM_ITERM* iterm, bool& swap_twins, std::uint64_t& mask) const override;
    void SwapTwinInputs(CDB_ATOM_NODE* lut, FENRO_RTM_ITERM_SET* tracked) const override;
    int EvalExtendedLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs) const override;
    int EvalArithLut(std::uint64_t mask, const FENRO_RTM_LUT_INPUTS& inputs, bool shared, RTM_INPUT_STATE* carry,
                     RTM_INPUT_STATE* share) const override;

    bool arith_physical_lutmask() const { return m_arith_physical_lutmask; }
    void set_arith_physical_lutmask(bool physical) { m_arith_physical_lutmask = physical; }

private:
    bool m_arith_physical_lutmask;
};
