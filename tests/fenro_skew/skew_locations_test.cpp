// The location tables of a skew run: the first candidate of a location records the location's clock sinks
// and fills its slots with the delays in use there; the group check decides which registers move with a
// step and whether their margins allow it; the legality check of the changed locations.

#include "fitter/fenro/h/fenro_rtm_flop.h"
#include "fitter/fenro/h/fenro_skew_group.h"
#include "fitter/fenro/h/fenro_skew_locations.h"
#include "fitter/fenro/h/fenro_strategy.h"
#include "host/core/h/msg_internal_error.h"
#include "host/netlist/h/db_port_types.h"
#include "tests/fenro_retime/retime_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {
// The registers hf, chain0, chain1 and chain2 share location (1, 0) of the pipe example, on the
// three-step register delays 0, 100, 225 and 350 ps.
class SKEW_LOCATION_TEST : public RETIME_TEST {
protected:
    // The fields are constructed before this body runs, so `tables` exists before start(); its
    // index maps and `key` are filled in only once the design is there.
    SKEW_LOCATION_TEST()
    {
        start(FENRO_STRATEGY_POST_QUENCH);
        tables.BuildSkewIndexMaps(FENRO_SKEW_MAP_FORM::DISCRETE);
        key = GetLocationKey(atom("chain0"));
        msg_clear_captured();
    }
    const CDB_ATOM_ITERM* clock(const char* name) { return atom(name)->get_input_term_by_type(DB_IPORT_CLK); }
    int mode_of(const char* name) { return values.GetCellMode(clock(name), *FENRO_DESIGN::Get(), context); }
    // Puts a register's clock on a delay before the location is first visited.
    void set_value(const char* name, std::int32_t value)
    {
        // The returned mode is dropped; the point is that the clock is looked up before its delay
        // is written. Tests that change a delay after admit() has visited the location call
        // SetClockSkewValue directly.
        mode_of(name);
        values.SetClockSkewValue(clock(name), value);
    }
    // A valid record of the register with the given margins.
    FENRO_RTM_FLOP& record(const char* name, int input_margin, int q_margin, int hold_slack = 1000)
    {
        // A second call for the same name destroys the earlier record, so references and pointers
        // to it, also those in `group` and `candidates`, must not be used afterwards.
        auto& made = records[atom(name)];
        made = std::make_unique<FENRO_RTM_FLOP>(atom(name), FENRO_RTM_FLOP::VALID);
        made->m_input_margin = input_margin;
        made->m_q_margin = q_margin;
        made->m_hold_slack = hold_slack;
        made->set_cell_mode(mode_of(name));
        return *made;
    }
    // What a run writes through the scope lands in the fixture's `slots` and `sinks`, so scopes
    // made one after another with different slot counts work on the same tables.
    FENRO_SKEW_LOCATION_SCOPE scope(int num_slots)
    {
        return {*FENRO_DESIGN::Get(), values, context, filter, slots, sinks, num_slots, false};
    }
    // Admits `flop` alone; the candidate when it qualified.
    const FENRO_SKEW_CANDIDATE* admit(FENRO_RTM_FLOP& flop, int num_slots = 1)
    {
        // The group keeps holding just this register after the call; tests pass it on to
        // CollectSkewGroup as the candidate's own group.
        group.assign(1, &flop);
        const std::size_t before = candidates.size();
        AddSkewCandidate(flop, group, {}, -1, key, {}, candidates, scope(num_slots));
        // The pointer goes into the `candidates` vector, so a later admission can invalidate it by
        // reallocation. A null result means that the register was refused and nothing was
        // appended.
        return candidates.size() > before ? &candidates.back() : nullptr;
    }
    FENRO_SKEW_GROUP_SCOPE group_scope(const FENRO_SKEW_LOCATION_SCOPE& location, bool check_hold_after_move = true)
    {
        return {location,
                delays,
                [this](CDB_ATOM_NODE* node) -> FENRO_RTM_FLOP* {
                    // A register without a record gives null, which is how a test presents a
                    // register that the group check cannot use.
                    const auto it = records.find(node);
                    return it == records.end() ? nullptr : it->second.get();
                },
                5,
                5,
                2,
                check_hold_after_move};
    }
    // The moved registers, as a set of atoms.
    static std::set<const CDB_ATOM_NODE*> moved(const FENRO_SKEW_GROUP& out)
    {
        // Comparing sets leaves out the order in which the group check gathered the registers.
        return {out.nodes.begin(), out.nodes.end()};
    }
    std::set<const CDB_ATOM_NODE*> atoms(std::initializer_list<const char*> names)
    {
        std::set<const CDB_ATOM_NODE*> out;
        for (const char* name : names) out.insert(atom(name));
        return out;
    }
    // Counts the recorded internal errors whose text matches exactly. Tests compare the count
    // before and after a call, so errors recorded earlier do not matter.
    static std::size_t reported(const std::string& text)
    {
        const auto errors = msg_recorded_internal_errors();
        return static_cast<std::size_t>(std::count_if(errors.begin(), errors.end(),
                                                      [&](const HOST_INTERNAL_ERROR& e) { return e.text() == text; }));
    }

    // `context` is initialised from `tables`, and members are initialised in declaration order, so
    // `tables` has to stay above it.
    FENRO_SKEW_TABLES tables{{FENRO_STRATEGY_POST_ROUTE_SKEW_GREEDY, false, false, true, false}};
    FENRO_SKEW_CLOCK_VALUES values;
    FENRO_SKEW_VALUE_CONTEXT context{tables, nullptr, false};
    FENRO_SKEW_CELL_FILTER filter;
    FENRO_SKEW_SLOTS slots;
    FENRO_SKEW_LOCATION_SINKS sinks;
    FENRO_SKEW_DELAYS delays;
    // Owns the records; `group` and `candidates` only hold raw pointers to them, so a record must
    // outlive its use there.
    std::map<const CDB_ATOM_NODE*, std::unique_ptr<FENRO_RTM_FLOP>> records;
    std::vector<FENRO_RTM_FLOP*> group;
    std::vector<FENRO_SKEW_CANDIDATE> candidates;
    std::int64_t key = -1;
};
}  // namespace

TEST_F(SKEW_LOCATION_TEST, FirstCandidateRecordsTheLocationAndFillsItsSlots)
{
    // Both delays are set before the first admission because that is when the slots are filled.
    // chain0 and hf stay on 0, so 225 ps is the one delay that needs a slot.
    set_value("chain1", 225);
    set_value("chain2", 225);
    const FENRO_SKEW_CANDIDATE* candidate = admit(record("chain0", 20, 100));
    ASSERT_NE(candidate, nullptr);
    EXPECT_EQ(candidate->index, 0);
    // The gap is the output margin less the input margin, 100 - 20 = 80, and the smaller of the
    // two margins is 20.
    EXPECT_EQ(candidate->margin_gap, 80);
    EXPECT_EQ(candidate->min_margin, 20);
    EXPECT_EQ(candidate->loc_key, key);

    const FENRO_SKEW_SINK_LISTS* lists = sinks.Find(key);
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ((*lists)[0].size() + (*lists)[1].size(), 4u) << "hf, chain0, chain1 and chain2";
    const SKEW_SLOT_VECTOR& vec = slots.Slots(key);
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0].index, 2) << "225 ps is the second step";
    EXPECT_EQ(vec[0].ref_cnt(), 2);

    // A later register of the location reuses the tables; its own margins decide (gap 60 is too small).
    EXPECT_EQ(admit(record("chain1", 20, 80)), nullptr);
    ASSERT_NE(admit(record("chain2", 20, 100)), nullptr);
    // Read through back() because this admission may have moved the vector's elements and left
    // `candidate` dangling.
    EXPECT_EQ(candidates.back().index, 2);
    EXPECT_EQ(slots.Slots(key)[0].ref_cnt(), 2) << "the slots are filled once";
}

// Two delays other than 0 do not fit into one slot. The refusal leaves neither sinks nor slots
// behind, so the retry with two slots counts as a first visit and fills the tables from scratch.
TEST_F(SKEW_LOCATION_TEST, LocationWithMoreDelaysThanSlotsGivesNoCandidate)
{
    set_value("chain1", 100);
    set_value("chain2", 225);
    EXPECT_EQ(admit(record("chain0", 20, 100)), nullptr);
    EXPECT_EQ(sinks.Find(key), nullptr);
    EXPECT_FALSE(slots.Has(key));

    ASSERT_NE(admit(record("chain0", 20, 100), 2), nullptr) << "two slots hold both delays";
    EXPECT_EQ(slots.Slots(key)[0].index, 1);
    EXPECT_EQ(slots.Slots(key)[1].index, 2);
}

TEST_F(SKEW_LOCATION_TEST, LocationDelayCounts)
{
    const FENRO_SKEW_LOCATION_SCOPE location = scope(1);
    FENRO_SKEW_SINK_LISTS lists;
    // The sink list is filled by hand, so the delay count is checked without an admission and
    // without any slots.
    for (const char* name : {"hf", "chain0", "chain1", "chain2"}) lists[1].push_back(clock(name));
    const std::string text = "skew_values.size() == 1 || skew_values.size() == 2 || skew_values.size() == 3";
    const std::size_t before = reported(text);
    set_value("chain1", 100);
    set_value("chain2", 225);
    // hf and chain0 are both on 0, so the four clocks have three distinct delays: 0, 100 and 225
    // ps. Moving hf to 350 ps below makes it four.
    CheckLocationSkewValues(lists, false, location);
    EXPECT_EQ(reported(text), before) << "three delays with 0";

    set_value("hf", 350);
    CheckLocationSkewValues(lists, false, location);
    EXPECT_EQ(reported(text), before + 1) << "four delays are reported, the run goes on";

    // With the flag set, a single delay is the only count accepted, and the four still in use
    // break that.
    TEST_SUPPORT::expect_internal_error([&] { CheckLocationSkewValues(lists, true, location); },
                                        "skew_values.size() == 1", "FENRO");
}

TEST_F(SKEW_LOCATION_TEST, GroupCheckAmountsAndViolations)
{
    const FENRO_SKEW_LOCATION_SCOPE location = scope(1);
    FENRO_SKEW_CANDIDATE candidate;
    // The candidate is put together by hand instead of through admit(), so the location has no
    // slots and the margins alone decide. The hold slack of 120 is chosen close to the 100 ps
    // step.
    candidate.flop = &record("chain0", 20, 100, 120);
    candidate.mode = candidate.flop->cell_mode();
    candidate.loc_key = key;
    std::vector<FENRO_RTM_FLOP*> own{candidate.flop};
    FENRO_SKEW_GROUP out;
    // Index 1, position 0 and no flags: only the own group moves. The same choice serves the step
    // to 225 ps below, since the amount is worked out from the two delays or the override, not
    // from the index.
    const SKEW_SLOT_CHOICE alone{1, 0, 0};

    // Step 0 -> 100 ps: hold 120 - 5 - 100 >= 0 and output 100 >= 50.
    EXPECT_EQ(CollectSkewGroup(candidate, own, alone, 0, 100, 0, out, group_scope(location)), SKEW_GROUP_GO);
    EXPECT_EQ(out.amount, 100);
    EXPECT_EQ(moved(out), atoms({"chain0"}));
    // An override of 1 or more is the amount itself.
    EXPECT_EQ(CollectSkewGroup(candidate, own, alone, 0, 100, 116, out, group_scope(location)),
              SKEW_GROUP_HOLD_VIOLATED);
    // 116 ps is the first amount to fail hold: 120 - 5 - 116 = -1, while 115 would leave 0. Setup
    // still passes, as the output margin of 100 covers half the amount, 58.
    EXPECT_EQ(out.amount, 116);
    EXPECT_EQ(moved(out), atoms({"chain0"})) << "the group is gathered all the same";
    // Without the hold check after the move the own hold failure returns at once.
    EXPECT_EQ(CollectSkewGroup(candidate, own, alone, 0, 100, 116, out, group_scope(location, false)),
              SKEW_GROUP_HOLD_VIOLATED);
    // `out` still held chain0 from the call before, so this also shows that each call starts by
    // emptying the group.
    EXPECT_TRUE(out.nodes.empty());
    // 0 -> 225 ps: hold and setup (100 < 112) both fail: setup wins.
    EXPECT_EQ(CollectSkewGroup(candidate, own, alone, 0, 225, 0, out, group_scope(location)),
              SKEW_GROUP_SETUP_VIOLATED);
    // Hold is short by 110 ps (120 - 5 - 225), and the amount is filled in although the step is
    // refused.
    EXPECT_EQ(out.amount, 225);
}

TEST_F(SKEW_LOCATION_TEST, SharedSlotMovesTheRegistersOnItsDelay)
{
    set_value("chain1", 100);
    set_value("chain2", 100);
    const FENRO_SKEW_LOCATION_SCOPE location = scope(1);
    record("chain1", 20, 100);
    record("chain2", 20, 300);
    // hf gets a valid record with ample margin, so its staying behind can only come from its delay
    // of 0, not from a missing record.
    record("hf", 20, 300);
    const FENRO_SKEW_CANDIDATE* candidate = admit(*records.at(atom("chain1")));
    ASSERT_NE(candidate, nullptr);
    EXPECT_EQ(slots.Slots(key)[0].ref_cnt(), 2);
    // The only slot already carries the 100 ps line, so the next step has to take that slot along
    // with every register on it.
    const SKEW_SLOT_CHOICE shared = slots.GetNextSkewSlot(key, 1, candidate->mode);
    ASSERT_EQ(shared.flags, SKEW_SLOT_SHARED);

    FENRO_SKEW_GROUP out;
    // `group` holds chain1 alone; chain2 is found through the location's sinks. For the 125 ps
    // step both outputs cover half the amount, 62: chain1 with 100 and chain2 with 300.
    EXPECT_EQ(CollectSkewGroup(*candidate, group, shared, 100, 225, 0, out, group_scope(location)), SKEW_GROUP_GO);
    EXPECT_EQ(moved(out), atoms({"chain1", "chain2"})) << "hf stays on the undelayed clock";
    EXPECT_FALSE(out.partial_group_move);

    // A register of the line without a valid record abandons the step.
    records.erase(atom("chain2"));
    EXPECT_EQ(CollectSkewGroup(*candidate, group, shared, 100, 225, 0, out, group_scope(location)), SKEW_GROUP_ABANDON);
}

TEST_F(SKEW_LOCATION_TEST, NewSlotFallsBackToTheOwnGroupWhenTheLineCannotMove)
{
    set_value("chain1", 100);
    set_value("chain2", 100);
    const FENRO_SKEW_LOCATION_SCOPE location = scope(2);
    record("chain1", 20, 300);
    // Half of the 125 ps step is 62, far above chain2's output margin of 10, while chain1's 300 is
    // enough.
    record("chain2", 20, 10);  // its output cannot absorb 125 ps
    const FENRO_SKEW_CANDIDATE* candidate = admit(*records.at(atom("chain1")), 2);
    ASSERT_NE(candidate, nullptr);
    const SKEW_SLOT_CHOICE fresh = slots.GetNextSkewSlot(key, 1, candidate->mode);
    ASSERT_EQ(fresh.flags, SKEW_SLOT_NEW);
    // Position 0 is held by the 100 ps line, so the new delay goes into the second slot and the
    // old line can stay where it is.
    ASSERT_EQ(fresh.position, 1);

    FENRO_SKEW_GROUP out;
    // Carries the same index, position and flag as `fresh`, whose flag was just asserted to be
    // SKEW_SLOT_NEW.
    const SKEW_SLOT_CHOICE as_shared{fresh.index, fresh.position, SKEW_SLOT_NEW};
    EXPECT_EQ(CollectSkewGroup(*candidate, group, as_shared, 100, 225, 0, out, group_scope(location)), SKEW_GROUP_GO);
    EXPECT_EQ(moved(out), atoms({"chain1"}));
    EXPECT_TRUE(out.partial_group_move) << "chain2 stays on the old line";
}

TEST_F(SKEW_LOCATION_TEST, LegalityOfChangedLocations)
{
    set_value("chain1", 100);
    const FENRO_SKEW_LOCATION_SCOPE location = scope(1);
    // The admission fills the location's single slot with chain1's 100 ps, the delay the legality
    // check then looks for.
    ASSERT_NE(admit(record("chain0", 20, 100)), nullptr);
    KTL_HASH_LITE<std::int64_t, bool> changed;
    changed.insert(key, true);
    CheckSkewLegality(changed, 2, location);
    // A location that passes is taken out of the map, so the key has to be inserted again before
    // the next check.
    EXPECT_TRUE(changed.empty());

    // A delay no slot carries.
    values.SetClockSkewValue(clock("chain2"), 225);
    changed.insert(key, true);
    TEST_SUPPORT::expect_internal_error(
        [&] { CheckSkewLegality(changed, 2, location); },
        "index == 0 || cell_mode == DIM_FF || SkewVecGetValidSlopIdx(clk_skew_vec, index, CHECK_LEGALITY, dummy) >= 0",
        "FENRO");
    // More delays than the LAB clock limit.
    values.SetClockSkewValue(clock("chain2"), 100);
    // Back on 100 ps, chain2 matches the slot again and only the limit of 0 can fail. The key is
    // still in `changed`, because the failed check above did not get as far as removing it.
    TEST_SUPPORT::expect_internal_error([&] { CheckSkewLegality(changed, 0, location); },
                                        "skew_values.size() <= skew_limit", "FENRO");
}
