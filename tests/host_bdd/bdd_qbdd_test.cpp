/*
 * Checks the decision diagram manager through the values it hands out: Boolean operators,
 * evaluation, composition and support, and then the lifetime rules between managers and values.
 * Diagrams are built from ithvar and compared with ==, so two different constructions of one
 * function must come out equal. Each test creates its own manager, because a second one on the
 * same thread is an internal error.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/bdd/h/bdd_qbdd.h"
#include "tests/support/internal_error_expect.h"

namespace {

TEST(BDD_QBDD_TEST, OperatorsBuildCanonicalFunctions)
{
    BDD_QBDD_MGR mgr(8, 1000, 100);
    EXPECT_FALSE(mgr.reorder_enabled());
    const BDD_QBDD a = mgr.ithvar(0);
    const BDD_QBDD b = mgr.ithvar(1);
    const BDD_QBDD not_a = !a;
    const BDD_QBDD not_b = !b;
    const BDD_QBDD nand = !(a & b);
    EXPECT_TRUE((a | not_a).is_true());
    EXPECT_TRUE((a & not_a).is_false());
    // De Morgan: equal functions are equal diagrams.
    EXPECT_TRUE(nand == (not_a | not_b));
    EXPECT_FALSE((a & b) == (a | b));
    EXPECT_TRUE((a ^ b) == ((a & not_b) | (not_a & b)));
    EXPECT_EQ((a & b).variable(), 0);
    // A constant tests no variable, so it reports -1, which cannot be mistaken for index 0.
    EXPECT_EQ(mgr.true_bdd().variable(), -1);
    // The diagram of a & b tests variable 0 first: with a = 0 the result is false, with a = 1 it
    // is whatever b is.
    EXPECT_TRUE((a & b).low_child().is_false());
    EXPECT_TRUE((a & b).high_child() == b);
}

TEST(BDD_QBDD_TEST, EvaluateComposeAndSupport)
{
    BDD_QBDD_MGR mgr(8, 1000, 100);
    const BDD_QBDD f = mgr.ithvar(0) & mgr.ithvar(5);
    struct CASE {
        std::uint64_t assignment;
        bool value;
    };
    // Bit i of the assignment is the value of variable i. f needs bits 0 and 5, so 0x01 + 0x20 =
    // 0x21 is true, and the extra bits of 0xFF change nothing.
    for (const CASE& c : {CASE{0, false}, CASE{1, false}, CASE{0x20, false}, CASE{0x21, true}, CASE{0xFF, true}})
        EXPECT_EQ(f.evaluate(c.assignment), c.value) << c.assignment;
    // f with variable 5 replaced by (v2 | v3).
    const BDD_QBDD g = mgr.compose(f, mgr.ithvar(2) | mgr.ithvar(3), 5);
    EXPECT_TRUE(g == (mgr.ithvar(0) & (mgr.ithvar(2) | mgr.ithvar(3))));
    std::vector<int> support;
    mgr.build_support(g, support);
    EXPECT_EQ(support, (std::vector<int>{0, 2, 3}));
    // The vector still holds {0, 2, 3} here, so the empty result shows that build_support replaces
    // the old content.
    mgr.build_support(mgr.true_bdd(), support);
    EXPECT_TRUE(support.empty());
}

TEST(BDD_QBDD_TEST, OneLiveManagerPerProcess)
{
    {
        BDD_QBDD_MGR mgr(4, 1000, 100);
        EXPECT_NE(
            TEST_SUPPORT::internal_error_text([] { BDD_QBDD_MGR second(4, 1000, 100); }, "BDD").find("second manager"),
            std::string::npos);
        // Four variables have the indices 0 to 3, which makes 4 the first one refused.
        EXPECT_NE(TEST_SUPPORT::internal_error_text([&] { (void)mgr.ithvar(4); }, "BDD").find("out of range"),
                  std::string::npos);
    }
    // A manager on another thread waits for the live one and then works on its own.
    BDD_QBDD_MGR* first = new BDD_QBDD_MGR(4, 1000, 100);
    bool other_ok = false;
    std::thread other([&] {
        BDD_QBDD_MGR mgr(4, 1000, 100);
        other_ok = (mgr.ithvar(1) & mgr.ithvar(2)).variable() == 1;
    });
    // The pause gives the other thread time to meet the live manager. The outcome does not depend
    // on it, since a later start simply finds the first manager gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delete first;
    other.join();
    EXPECT_TRUE(other_ok);
}

TEST(BDD_QBDD_TEST, ValueOutlivingItsManagerIsOnlyReleased)
{
    BDD_QBDD kept;
    {
        BDD_QBDD_MGR mgr(4, 1000, 100);
        kept = mgr.ithvar(1);
        EXPECT_FALSE(kept.is_true());
    }
    EXPECT_NE(TEST_SUPPORT::internal_error_text([&] { (void)kept.is_true(); }, "BDD").find("live manager"),
              std::string::npos);
    // A new manager does not adopt the old value either.
    BDD_QBDD_MGR mgr(4, 1000, 100);
    EXPECT_NE(TEST_SUPPORT::internal_error_text([&] { (void)(kept == mgr.true_bdd()); }, "BDD").find("live manager"),
              std::string::npos);
    kept = mgr.ithvar(2);
    EXPECT_EQ(kept.variable(), 2);
}

}  // namespace
