// Random edit sequences: after every edit, the incremental update gives exactly what a full recomputation
// gives on every node, and both record the same changed registers.

#include "host/timing/h/sta.h"
#include "host/timing/h/sta_engine.h"
#include "host/timing/h/tdc_incr.h"
#include "tests/host_timing/timing_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace TIMING_TEST;

namespace {
// Checks incremental timing updates against full recomputation on a small random design. One atom
// netlist carries two timing netlists, and each edit changes the atoms once and then both timing
// netlists in the same way. The test updates one incrementally and the other in full, then
// compares arrivals, required times, slacks and changed registers. Two smaller tests cover hold
// slack reads from several threads and changed registers whose cells are deleted.
class RANDOM_DESIGN {
public:
    explicit RANDOM_DESIGN(unsigned seed) : m_random(seed)
    {
        m_clocks = {m_fixture.clock("clka", 900), m_fixture.clock("clkb", 1300)};
        for (int i = 0; i < 10; ++i) {
            m_registers.push_back(m_fixture.ff("r" + std::to_string(i)));
            // Registers alternate between the clocks, even ones on clka and odd ones on clkb, so
            // random paths can cross domains.
            m_fixture.clock_all(m_clocks[static_cast<std::size_t>(i % 2)], {m_registers.back()});
        }
        for (int i = 0; i < 16; ++i) {
            CDB_ATOM_NODE* lut = m_fixture.lut("l" + std::to_string(i), m_random());
            // Passing i as the limit lets a LUT read registers and earlier LUTs only, which keeps
            // the starting graph acyclic.
            for (int k = 0; k < 3; ++k) m_fixture.connect(pick_source(i), lut, DB_IPORT_DATAA + k);
            m_luts.push_back(lut);
        }
        // The stride of 5 over 16 LUTs gives the ten registers different drivers: 0, 5, 10, 15, 4,
        // 9, 14, 3, 8 and 13.
        for (std::size_t i = 0; i < m_registers.size(); ++i)
            m_fixture.connect(m_luts[(i * 5) % m_luts.size()], m_registers[i], DB_IPORT_DATA_IN);
        m_incremental = std::make_unique<TDB_NETLIST>(&m_fixture.atoms, nullptr, m_fixture.clocks);
        m_full = std::make_unique<TDB_NETLIST>(&m_fixture.atoms, nullptr, m_fixture.clocks);
        for (TDB_NETLIST* tdb : {m_incremental.get(), m_full.get()}) {
            tdb->get_sta().full_update();
            // Tracking starts after the first full update in both netlists, so their lists cover
            // the same edits.
            tdb->get_sta().track_changed_registers(true);
        }
    }

    // One random edit applied to the atom netlist and both timing netlists.
    std::string edit()
    {
        const int kind = static_cast<int>(m_random() % 6);
        CDB_ATOM_NODE* lut = m_luts[m_random() % m_luts.size()];
        switch (kind) {
        case 0: {
            const int index = static_cast<int>(m_random() % 3);
            // The values are drawn once, outside the loop, so both netlists get the same delays.
            // Each pair is then ordered: 120 and 350 become a maximum of 350 and a minimum of 120.
            const int d[4] = {delay(), delay(), delay(), delay()};
            for (TDB_NETLIST* tdb : both())
                if (TDB_EDGE* edge = tdb->get_ic_edge_to_iterm(lut->get_input_term_by_type(DB_IPORT_DATAA + index)))
                    edge->set_4_delays(std::max(d[0], d[1]), std::min(d[0], d[1]), std::max(d[2], d[3]),
                                       std::min(d[2], d[3]));
            return "delays into " + lut->get_string_hpath();
        }
        case 1: {
            CDB_ATOM_ITERM* input = lut->get_input_term_by_type(DB_IPORT_DATAA + static_cast<int>(m_random() % 3));
            // The old driver has to be read before the atom netlist is changed, as a refused edit
            // needs it to go back.
            CDB_ATOM_OTERM* former = input->get_source();
            // The limit now covers the whole LUT list, so the new source may lie downstream of
            // this LUT and close a loop.
            CDB_ATOM_NODE* source = pick_source(static_cast<int>(m_luts.size()));
            m_fixture.atoms.connect(source->oterms().front(), input);
            try {
                for (TDB_NETLIST* tdb : both())
                    TDC_INCR(&m_fixture.atoms, tdb).connect(source->oterms().front(), input);
            } catch (const TDB_ERROR&) {
                // Both graphs have the same connections, so a loop is refused by the first one
                // before the second is touched. The atom netlist was already rewired and must be
                // put back by hand, or it would no longer agree with the timing graphs.
                restore(input, former);
                return "refused loop";
            }
            return "reconnect " + lut->get_string_hpath();
        }
        case 2:
            // The mask belongs to the shared atom and is set once, but each timing netlist has to
            // rebuild its own cell from it.
            lut->set_lutmask(m_random());
            for (TDB_NETLIST* tdb : both()) TDC_INCR(&m_fixture.atoms, tdb).rebuild_atom(lut);
            return "new function of " + lut->get_string_hpath();
        case 3:
            // Only the timing cells go; the atom stays in the netlist so that a later edit can
            // insert it again. Moving it from one list to the other keeps later edits from picking
            // a LUT that has no cell.
            for (TDB_NETLIST* tdb : both()) TDC_INCR(&m_fixture.atoms, tdb).delete_atom(lut);
            m_deleted.push_back(lut);
            std::erase(m_luts, lut);
            return "delete " + lut->get_string_hpath();
        case 4: {
            if (m_deleted.empty()) return "nothing to reinsert";
            // The LUT deleted last comes back first.
            CDB_ATOM_NODE* back = m_deleted.back();
            m_deleted.pop_back();
            for (TDB_NETLIST* tdb : both()) TDC_INCR(&m_fixture.atoms, tdb).insert_atom(back->oterms().front());
            m_luts.push_back(back);
            return "reinsert " + back->get_string_hpath();
        }
        default: {
            CDB_ATOM_NODE* reg = m_registers[m_random() % m_registers.size()];
            CDB_ATOM_ITERM* clock_input = reg->get_input_term_by_type(DB_IPORT_CLK);
            // The draw may give the clock the register already has, in which case the edit
            // reconnects the same driver.
            CDB_ATOM_NODE* clock = m_clocks[m_random() % 2];
            m_fixture.atoms.connect(clock->oterms().front(), clock_input);
            for (TDB_NETLIST* tdb : both())
                TDC_INCR(&m_fixture.atoms, tdb).connect(clock->oterms().front(), clock_input);
            return "reclock " + reg->get_string_hpath();
        }
        }
    }

    std::array<TDB_NETLIST*, 2> both() { return {m_incremental.get(), m_full.get()}; }
    TDB_NETLIST& incremental() { return *m_incremental; }
    TDB_NETLIST& full() { return *m_full; }

private:
    // A register, or a LUT before `limit` (keeps the initial netlist free of loops).
    CDB_ATOM_NODE* pick_source(int limit)
    {
        // The limit is clamped to the LUTs still in the list. With ten registers and a limit of 3
        // the pool is 13, and a pick of 11 means the second LUT.
        const std::size_t pool =
            m_registers.size() + static_cast<std::size_t>(std::min<int>(limit, static_cast<int>(m_luts.size())));
        const std::size_t pick = m_random() % pool;
        return pick < m_registers.size() ? m_registers[pick] : m_luts[pick - m_registers.size()];
    }
    int delay() { return static_cast<int>(m_random() % 400); }
    void restore(CDB_ATOM_ITERM* input, CDB_ATOM_OTERM* former)
    {
        // A null former driver means the input was unconnected before the edit, so going back
        // means disconnecting it.
        if (former != nullptr)
            m_fixture.atoms.connect(former, input);
        else
            m_fixture.atoms.disconnect(input);
    }

    std::mt19937 m_random;
    // Declared before the timing netlists, which hold pointers to its atoms and so must be
    // destroyed first.
    FIXTURE m_fixture;
    std::vector<CDB_ATOM_NODE*> m_clocks;
    std::vector<CDB_ATOM_NODE*> m_registers;
    std::vector<CDB_ATOM_NODE*> m_luts;
    std::vector<CDB_ATOM_NODE*> m_deleted;
    std::unique_ptr<TDB_NETLIST> m_incremental;
    std::unique_ptr<TDB_NETLIST> m_full;
};

void expect_same_values(const TDB_NETLIST& a, const TDB_NETLIST& b, const std::string& step)
{
    // Nodes are compared by number, which makes sense only if both netlists number them alike. An
    // ASSERT here leaves this helper but not the calling test.
    ASSERT_EQ(a.get_node_bound(), b.get_node_bound()) << step;
    const STA_ENGINE& x = a.get_sta();
    const STA_ENGINE& y = b.get_sta();
    for (int node = 0; node < a.get_node_bound(); ++node) {
        // Deleted cells can leave gaps in the numbering.
        if (a.get_node(node) == nullptr) continue;
        for (int launch = 0; launch < x.num_clocks(); ++launch) {
            for (int t = 0; t < 2; ++t)
                for (bool latest : {true, false})
                    ASSERT_EQ(x.get_arrival(node, launch, t, latest), y.get_arrival(node, launch, t, latest))
                        << step << " node " << a.get_node(node)->get_string_name();
            for (int latch = 0; latch < x.num_clocks(); ++latch) {
                // Times are whole picoseconds, so the comparison is exact and needs no tolerance.
                ASSERT_EQ(x.get_setup_slack(node, launch, latch), y.get_setup_slack(node, launch, latch)) << step;
                ASSERT_EQ(x.get_hold_slack(node, launch, latch), y.get_hold_slack(node, launch, latch)) << step;
                for (int t = 0; t < 2; ++t)
                    for (bool setup : {true, false})
                        ASSERT_EQ(x.get_required(node, launch, latch, t, setup),
                                  y.get_required(node, launch, latch, t, setup))
                            << step << " node " << a.get_node(node)->get_string_name();
            }
        }
    }
}
}  // namespace

TEST(StaIncremental, RandomEditSequencesMatchFullRecomputationOnEveryNode)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        RANDOM_DESIGN design(seed);
        std::int64_t incremental_visits = 0;
        std::int64_t full_visits = 0;
        for (int step = 0; step < 60; ++step) {
            // The edit happens while this text is built, and the text names the seed, step and
            // edit so that a failure can be replayed.
            const std::string what =
                "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + design.edit();
            design.incremental().get_sta().incremental_update();
            design.full().get_sta().full_update();
            incremental_visits += design.incremental().get_sta().get_last_visit_count();
            full_visits += design.full().get_sta().get_last_visit_count();
            std::string difference;
            // The incremental engine is also checked against its own recomputation, independently
            // of the second netlist.
            ASSERT_TRUE(design.incremental().get_sta().matches_full_computation(&difference))
                << what << ": " << difference;
            expect_same_values(design.incremental(), design.full(), what);
            ASSERT_EQ(design.incremental().get_sta().get_changed_registers(),
                      design.full().get_sta().get_changed_registers())
                << what;
            // Resetting only on steps 0, 7, 14 and so on lets changes from up to seven edits pile
            // up, which tests accumulation as well as single updates.
            if (step % 7 == 0)
                for (TDB_NETLIST* tdb : design.both()) tdb->get_sta().reset_changed_registers();
        }
        // Visits are compared over the whole sequence, so one edit with wide effects may cost as
        // much as a full pass.
        EXPECT_LT(incremental_visits, full_visits) << "seed " << seed;
    }
}

TEST(StaIncremental, HoldSlackReadsFromSeveralThreadsMatchSequentialReads)
{
    RANDOM_DESIGN design(11);
    TDB_NETLIST& tdb = design.incremental();
    tdb.get_sta().incremental_update();
    std::vector<TDB_NODE*> endpoints;
    sta_get_timing_endpoints(&tdb, endpoints);
    ASSERT_FALSE(endpoints.empty());
    std::vector<int> sequential;
    for (const TDB_NODE* node : endpoints) sequential.push_back(sta_get_node_worst_hold_slack(node, false));
    // Each reader writes to its own vector, sized beforehand, so the readers share nothing they
    // write and need no lock.
    std::vector<std::vector<int>> parallel(4, std::vector<int>(endpoints.size()));
    std::vector<std::thread> readers;
    for (std::size_t r = 0; r < parallel.size(); ++r)
        readers.emplace_back([&, r] {
            for (std::size_t i = 0; i < endpoints.size(); ++i)
                parallel[r][i] = sta_get_node_worst_hold_slack(endpoints[i], false);
        });
    // The results may be read only after every reader has finished.
    for (std::thread& reader : readers) reader.join();
    for (const std::vector<int>& read : parallel) EXPECT_EQ(read, sequential);
}

// A register whose timing cell is deleted leaves the changed registers, those listed now and those a reset set
// aside: the atom is freed next, and a reader of either list would find a dangling pointer.
TEST(StaIncremental, ARegisterWhoseCellIsDeletedLeavesTheChangedRegisters)
{
    FIXTURE f;
    CDB_ATOM_NODE* clk = f.clock("clk", 1000);
    CDB_ATOM_NODE* r1 = f.ff("r1");
    CDB_ATOM_NODE* r2 = f.ff("r2");
    CDB_ATOM_NODE* r3 = f.ff("r3");
    f.connect(r1, r2, DB_IPORT_DATA_IN);
    f.connect(r1, r3, DB_IPORT_DATA_IN);
    f.clock_all(clk, {r1, r2, r3});
    TDB_NETLIST& tdb = f.build();
    STA_ENGINE& sta = tdb.get_sta();
    sta.full_update();
    sta.track_changed_registers(true);
    // Rewriting the delay into the data input must put the register on the changed list. That
    // confirms the setup before anything is deleted.
    const auto slow_down = [&](CDB_ATOM_NODE* reg) {
        f.ic_edge(reg, DB_IPORT_DATA_IN)->set_4_delays(300, 250, 300, 250);
        sta.incremental_update();
        ASSERT_TRUE(sta.get_changed_registers().contains(static_cast<int>(reg->get_id())));
    };
    slow_down(r2);
    // The reset sets r2 aside, so r3 alone is then added to the current list and each deletion
    // below exercises a different one.
    sta.reset_changed_registers();
    slow_down(r3);
    tdb.delete_atom(r2->get_id());
    tdb.delete_atom(r3->get_id());
    sta.incremental_update();
    EXPECT_FALSE(sta.get_changed_registers().contains(static_cast<int>(r3->get_id())));
    // Restoring brings back what the reset set aside, which is how the test sees whether r2 was
    // removed from there too.
    sta.restore_changed_registers();
    EXPECT_FALSE(sta.get_changed_registers().contains(static_cast<int>(r2->get_id())));
}
