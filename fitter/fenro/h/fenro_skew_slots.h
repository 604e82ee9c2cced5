#pragma once
// The delayed clock lines of each placement location: a location offers a few slots, each carrying one
// skew index for the registers on it, and every register of the location is either on the undelayed clock
// (index 0) or on one slot. This table keeps the slots per location key, chooses the slot a register's
// next skew step goes to, and writes a committed move into them.

#include "fitter/fenro/h/fenro_skew_tables.h"
#include "kcore/h/ktl_hash_lite_sys.h"

#include <cstdint>
#include <vector>

// One slot: its skew index (0 = free) and a count word, the number of registers on it in the low byte and
// the location's LEIM index in the high byte. Writers replace the word as a whole.
struct SKEW_SLOT
{
    std::int8_t index = 0;
    std::uint16_t count_word = 0;

    int ref_cnt() const { return count_word & 0x00ff; }
    int leim_index() const { return count_word >> 8; }
    bool is_free() const { return index == 0; }
};

// Flags of a slot choice (bits 4 to 6).
constexpr std::uint8_t SKEW_SLOT_SHARED = 0x10; // the chosen slot keeps other users: the whole group moves
constexpr std::uint8_t SKEW_SLOT_LEIM = 0x20;   // the location's LEIM registers follow the move
constexpr std::uint8_t SKEW_SLOT_NEW = 0x40;    // the register takes a free slot

// Count-word operations of UpdateSkewSlot.
enum class SKEW_SLOT_OP
{
    WRITE,    // the word replaces the slot's
    ADD,      // the word's low byte is added to the count
    SUBTRACT, // the word's low byte is taken off the count
};

// A slot choice: the next index, the slot position (-1 = none) and the flags.
struct SKEW_SLOT_CHOICE
{
    int index = 0;
    int position = -1;
    std::uint8_t flags = 0;
};

using SKEW_SLOT_VECTOR = std::vector<SKEW_SLOT>;

class CDB_ATOM_NODE;

// The location key of an atom: x * 2^32 + y of its placement location; -1 when it is unplaced or either
// coordinate is unknown.
std::int64_t GetLocationKey(const CDB_ATOM_NODE* atom);

class FENRO_SKEW_SLOTS
{
public:
    // Creates the location's `num_slots` free slots; the location must not have slots yet.
    SKEW_SLOT_VECTOR& Create(std::int64_t key, int num_slots);
    bool Has(std::int64_t key) const { return m_clock_skew_type.find(key) != m_clock_skew_type.end(); }
    // The location's slots; a missing location is an internal error.
    SKEW_SLOT_VECTOR& Slots(std::int64_t key);
    void Clear() { m_clock_skew_type.clear(); }

    // The location's LEIM index: the first nonzero LEIM byte of its slots.
    static int LeimIndex(const SKEW_SLOT_VECTOR& slots);
    // The position of the last used slot with `index`, or -1.
    static int LastSlotWithIndex(const SKEW_SLOT_VECTOR& slots, int index);

    // Updates one slot (`update_clock_skew_type`): WRITE stores the word; ADD and SUBTRACT take the slot's
    // count plus or minus the word's low byte in 16-bit arithmetic and OR in the word's high byte, so the
    // slot's old LEIM byte is dropped and a carry lands in bit 8. With `set_index`, also the slot's index.
    void UpdateSkewSlot(std::int64_t key, int position, int index, std::uint16_t count_word, SKEW_SLOT_OP op,
                        bool set_index);

    // Where a register of cell mode `mode` at index `org` goes for its next step.
    SKEW_SLOT_CHOICE GetNextSkewSlot(std::int64_t key, int org, int mode);
    // The next step while local cascading is active: `group_size` registers move together.
    SKEW_SLOT_CHOICE GetNextCascadeSlot(std::int64_t key, int org, bool is_4skew, std::size_t group_size,
                                        const FENRO_SKEW_TABLES& tables);

    // Writes a tried move's outcome into the location's slots: `moved` registers went from `old_index` to
    // `new_index` on the slot at `position`. A partial group move whose old slot keeps users lands on slot
    // 1 when it left slot 0, else on slot 0. With `leim_moved` the location takes `new_leim` as its LEIM
    // index on every used slot, and free slots get a zero count word.
    void CommitMove(std::int64_t key, int moved, int old_index, int new_index, int position, bool partial_group_move,
                    bool leim_moved, int new_leim);

private:
    KTL_HASH_LITE<std::int64_t, SKEW_SLOT_VECTOR> m_clock_skew_type;
};
