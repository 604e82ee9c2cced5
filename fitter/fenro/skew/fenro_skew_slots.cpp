/*
 * Keeps count, for each location, of which delay index a slot holds and how many registers use it.
 * A key from GetLocationKey selects the slot vector, which Create must set up before it can be
 * looked up. GetNextSkewSlot and GetNextCascadeSlot just propose an index and a position, and
 * CommitMove later changes the counts through UpdateSkewSlot. Each count word packs the LEIM index
 * in its high byte and the number of users in its low byte.
 */
#include "fitter/fenro/h/fenro_skew_slots.h"

#include "fitter/fenro/h/fenro_cell_mode.h"
#include "fitter/fenro/h/fenro_internal_error.h"
#include "host/netlist/h/cdb_atom_node.h"
#include "host/place/h/place_db.h"

namespace
{
// LEIM index 3 with two users packs to 0x0302. Both parts are cut to eight bits, so a count of 256
// would read back as 0.
std::uint16_t slot_count_word(int leim_index, int ref_cnt)
{
    return static_cast<std::uint16_t>(((leim_index & 0xff) << 8) | (ref_cnt & 0xff));
}
} // namespace

// Puts x in the upper 32 bits and adds y, so (5, 7) gives 5 * 2^32 + 7 and different non-negative
// coordinates can't collide. The result -1 means the atom has no usable location.
std::int64_t GetLocationKey(const CDB_ATOM_NODE* atom)
{
    int x = -1;
    int y = -1;
    const int gid = atom->get_location_index();
    const PLACE_DB* place_db = PLACE_DB::get();
    if (gid == CDB_ATOM_UNPLACED || place_db == nullptr || !place_db->get_xy_from_gid(gid, x, y) || x == -1 || y == -1)
        return -1;
    return (static_cast<std::int64_t>(x) << 32) + y;
}

SKEW_SLOT_VECTOR& FENRO_SKEW_SLOTS::Create(std::int64_t key, int num_slots)
{
    // The key must be new, since the assign below would wipe the counts of registers already
    // recorded there.
    if (Has(key))
        FENRO_INTERNAL_ERROR("iter_type == m_clock_skew_type.end()");
    SKEW_SLOT_VECTOR& slots = m_clock_skew_type[key];
    slots.assign(static_cast<std::size_t>(num_slots), SKEW_SLOT{});
    return slots;
}

SKEW_SLOT_VECTOR& FENRO_SKEW_SLOTS::Slots(std::int64_t key)
{
    const auto it = m_clock_skew_type.find(key);
    if (it == m_clock_skew_type.end())
        FENRO_INTERNAL_ERROR("iter_type != m_clock_skew_type.end()");
    return it->second;
}

// The first non-zero LEIM index speaks for the whole location, because CommitMove gives the slots
// in use the same one. Zero means the location has none.
int FENRO_SKEW_SLOTS::LeimIndex(const SKEW_SLOT_VECTOR& slots)
{
    for (const SKEW_SLOT& slot : slots)
        if (slot.leim_index() != 0)
            return slot.leim_index();
    return 0;
}

int FENRO_SKEW_SLOTS::LastSlotWithIndex(const SKEW_SLOT_VECTOR& slots, int index)
{
    for (int position = static_cast<int>(slots.size()) - 1; position >= 0; --position)
        if (!slots[static_cast<std::size_t>(position)].is_free() &&
            slots[static_cast<std::size_t>(position)].index == index)
            return position;
    return -1;
}

void FENRO_SKEW_SLOTS::UpdateSkewSlot(std::int64_t key, int position, int index, std::uint16_t word, SKEW_SLOT_OP op,
                                      bool set_index)
{
    SKEW_SLOT_VECTOR& slots = Slots(key);
    if (position < 0 || position >= static_cast<int>(slots.size()))
        FENRO_INTERNAL_ERROR("vec_index >= 0 && vec_index < clk_skew_vec.size()");
    SKEW_SLOT& slot = slots[static_cast<std::size_t>(position)];
    // The count is worked out in 16 bits: a carry (or borrow) reaches the high byte, which is ORed with the
    // word's.
    const int low = word & 0xff;
    // The slot's own high byte is dropped, so callers must pass the LEIM index they want kept:
    // 0x0302 plus 0x0301 gives 0x0303, but plus 0x0001 gives 0x0003.
    const int high = word & 0xff00;
    switch (op)
    {
    case SKEW_SLOT_OP::WRITE: slot.count_word = word; break;
    case SKEW_SLOT_OP::ADD:
        slot.count_word = static_cast<std::uint16_t>(((slot.ref_cnt() + low) & 0xffff) | high);
        break;
    case SKEW_SLOT_OP::SUBTRACT:
        slot.count_word = static_cast<std::uint16_t>(((slot.ref_cnt() - low) & 0xffff) | high);
        break;
    }
    if (set_index)
        slot.index = static_cast<std::int8_t>(index);
}

// Proposes a slot for a register now at index org and changes nothing itself. After the LEIM and
// kelo cases it tries a slot with a larger index, a slot at org with at most one user, a free
// slot, and last a shared slot at org. A position of -1 means none was found.
SKEW_SLOT_CHOICE FENRO_SKEW_SLOTS::GetNextSkewSlot(std::int64_t key, int org, int mode)
{
    const SKEW_SLOT_VECTOR& slots = Slots(key);
    SKEW_SLOT_CHOICE choice{org + 1, -1, SKEW_SLOT_SHARED};
    const int leim = fenro_is_leim_mode(mode) ? LeimIndex(slots) : 0;
    if (fenro_is_leim_mode(mode))
    {
        if (org == 0 && leim != 0)
        {
            // The register joins the location's LEIM slot.
            choice.position = LastSlotWithIndex(slots, leim);
            if (choice.position < 0)
                FENRO_INTERNAL_ERROR("vec_index >= 0");
            return {leim, choice.position, 0};
        }
        // A location has one LEIM index, so a register that already has an index in this mode must
        // be on it.
        if (org != 0 && org != leim)
            FENRO_INTERNAL_ERROR("org_index == leim_index");
    }

    const int num_slots = static_cast<int>(slots.size());
    if (mode == LAB_KELO && num_slots > 1)
    {
        int in_use = 0;
        int last_index = -1;
        int last_position = -1;
        for (int k = 0; k < num_slots; ++k)
        {
            const SKEW_SLOT& slot = slots[static_cast<std::size_t>(k)];
            if (slot.is_free())
                continue;
            ++in_use;
            if (slot.index != slot.leim_index())
                last_index = slot.index, last_position = k;
        }
        // Once two slots are in use, a kelo register can move just to the last index that isn't
        // its slot's LEIM index. The position stays -1 when that index is not above org, as it
        // would be no step up.
        if (in_use > 1 && last_position >= 0)
        {
            choice.index = last_index;
            if (last_index > org)
                choice.position = last_position;
            return choice;
        }
    }

    // Reuse: join a slot that already has an equal or larger delay.
    for (int k = 0; k < num_slots; ++k)
        if (slots[static_cast<std::size_t>(k)].index >= choice.index)
            return {slots[static_cast<std::size_t>(k)].index, k, leim != 0 ? SKEW_SLOT_LEIM : std::uint8_t{0}};

    // Past the reuse loop no slot lies above org. With slots at 1 and 3 and org 1, that loop has
    // already returned index 3 at position 1, skipping index 2.
    const bool one_slot = num_slots == 1;
    bool all_free = true;
    for (const SKEW_SLOT& slot : slots)
        all_free = all_free && slot.is_free();
    // With one slot per location a free slot qualifies only when every slot is free.
    const auto usable = [&](const SKEW_SLOT& slot) { return !one_slot || !slot.is_free() || all_free; };

    int found = -1;
    // Kind 0 steps the slot in place, kind 1 opens a free slot as NEW, and kind 2 keeps the SHARED
    // flag set at the start.
    int kind = 0;
    for (int k = 0; k < num_slots && found < 0; ++k)
    {
        const SKEW_SLOT& slot = slots[static_cast<std::size_t>(k)];
        // CommitMove leaves index 0 in a slot it frees, so for org 0 this test accepts free slots
        // too when the location has several.
        if ((one_slot || slot.ref_cnt() < 2) && slot.index >= org && usable(slot))
        {
            found = k;
            kind = slot.index == org && slot.ref_cnt() < 2 ? 0 : (one_slot ? 2 : 1);
        }
    }
    // Taking a free slot splits the register off from others at org, whose delay then stays as it
    // is.
    if (found < 0 && !one_slot && org != 0)
        for (int k = 0; k < num_slots && found < 0; ++k)
            if (slots[static_cast<std::size_t>(k)].is_free())
                found = k, kind = 1;
    if (found < 0)
        for (int k = 0; k < num_slots && found < 0; ++k)
            if (slots[static_cast<std::size_t>(k)].index == org && usable(slots[static_cast<std::size_t>(k)]))
                found = k, kind = 2;
    if (found >= 0)
    {
        choice.position = found;
        if (kind == 1)
            choice.flags = SKEW_SLOT_NEW;
        else if (kind == 0)
            choice.flags = leim != 0 ? SKEW_SLOT_LEIM : 0;
        return choice;
    }

    // The nearest existing larger index.
    int bound = 99;
    for (int k = 0; k < num_slots; ++k)
    {
        const int index = slots[static_cast<std::size_t>(k)].index;
        if (index > 0 && index < bound && index > org)
            bound = index, choice.position = k;
    }
    if (choice.position >= 0)
        choice.index = bound;
    return choice;
}

// Proposes a slot for a group of group_size registers stepping from org to org + 1. A location
// with a single slot gets index 0 and position -1, so no step is offered.
SKEW_SLOT_CHOICE FENRO_SKEW_SLOTS::GetNextCascadeSlot(std::int64_t key, int org, bool is_4skew, std::size_t group_size,
                                                      const FENRO_SKEW_TABLES& tables)
{
    const SKEW_SLOT_VECTOR& slots = Slots(key);
    SKEW_SLOT_CHOICE choice{0, -1, 0};
    if (slots.size() == 1)
        return choice;
    choice.index = org + 1;
    const std::vector<std::int32_t>& steps = is_4skew ? tables.flop_4skew_values() : tables.flop_3skew_values();
    const FENRO_SKEW_INDEX_MAP& cascade = tables.cascade_value_index_map();
    // A step cascades when its delay is a key of the cascade map. With the CASCADE values loaded,
    // index 5 of the extended four-skew list (310) does and index 4 (250) does not.
    const auto has_cascade = [&](int index) {
        return index >= 0 && index < static_cast<int>(steps.size()) &&
               cascade.find(steps[static_cast<std::size_t>(index)]) != cascade.end();
    };
    const bool org_cascaded = has_cascade(org);
    int free_position = -1;
    int next_position = -1;
    int shared_position = -1;
    for (int k = 0; k < static_cast<int>(slots.size()); ++k)
    {
        const SKEW_SLOT& slot = slots[static_cast<std::size_t>(k)];
        if (slot.is_free())
            free_position = k;
        const bool whole_group = static_cast<std::size_t>(slot.ref_cnt()) == group_size;
        // If the group accounts for every user of a cascaded org slot, that slot can be re-indexed
        // in place without touching other registers.
        if (slot.index == choice.index || (slot.index == org && org_cascaded && whole_group))
            next_position = k;
        if (slot.index == org && org_cascaded && !whole_group)
            shared_position = k;
    }
    choice.position = free_position;
    // A slot at the target, or one the group fills, beats a free slot only when the target itself
    // cascades. Sharing the org slot is the last resort, once nothing is free.
    if (next_position >= 0 && has_cascade(choice.index))
        choice.position = next_position;
    else if (free_position < 0 && shared_position >= 0)
    {
        choice.position = shared_position;
        choice.flags = SKEW_SLOT_SHARED;
    }
    return choice;
}

// Releases the old slot before charging the new one, so position may name the same slot: three
// users at index 2 moving to index 3 clear it to 0 and then add 3. An old_index of 0 means there
// is no slot to release.
void FENRO_SKEW_SLOTS::CommitMove(std::int64_t key, int moved, int old_index, int new_index, int position,
                                  bool partial_group_move, bool leim_moved, int new_leim)
{
    SKEW_SLOT_VECTOR& slots = Slots(key);
    // This must be read before the old slot is cleared, as that slot may be the only one carrying
    // the LEIM index.
    const int leim = leim_moved ? new_leim : LeimIndex(slots);
    int old_position = -1;
    bool old_keeps_users = false;
    if (old_index != 0)
    {
        old_position = LastSlotWithIndex(slots, old_index);
        if (old_position < 0)
            FENRO_INTERNAL_ERROR("vec_index >= 0");
        const SKEW_SLOT& old_slot = slots[static_cast<std::size_t>(old_position)];
        if (old_slot.ref_cnt() == moved)
            UpdateSkewSlot(key, old_position, 0, 0, SKEW_SLOT_OP::WRITE, true);
        else
        {
            // Passing the slot's own LEIM index keeps its high byte for the users that stay
            // behind.
            UpdateSkewSlot(key, old_position, old_index, slot_count_word(old_slot.leim_index(), moved),
                           SKEW_SLOT_OP::SUBTRACT, false);
            old_keeps_users = true;
        }
    }
    // The users left behind still need the old delay, so the moved part goes to the other of the
    // first two slots, whatever position the caller gave.
    if (partial_group_move && old_keeps_users)
        position = old_position == 0 ? 1 : 0;
    UpdateSkewSlot(key, position, new_index, slot_count_word(leim, moved), SKEW_SLOT_OP::ADD, true);
    // A changed LEIM index has to reach each slot in use, or LeimIndex could return the old one
    // from an earlier slot.
    if (leim_moved)
        for (SKEW_SLOT& slot : slots)
            slot.count_word = slot.is_free() ? std::uint16_t{0} : slot_count_word(new_leim, slot.ref_cnt());
}
