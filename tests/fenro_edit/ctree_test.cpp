/*
 * Checks the order in which the change tree undoes, redoes and destroys records. Each
 * LOGGED_CHANGE writes its own undo, redo and destruction into a log shared with the fixture,
 * where "final" means that the tree has let the record go for good. The tests take markers, push
 * records by name, roll back with goto_marker or commit with free_marker, and compare the log
 * between steps.
 */
#include "fitter/fenro/h/fenro_ctree.h"
#include "fitter/fenro/h/fenro_ctree_change.h"
#include "tests/fenro_edit/edit_fixture.h"
#include "tests/support/internal_error_expect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A record that writes what the tree does with it into a shared log.
class LOGGED_CHANGE final : public FENRO_CTREE_CHANGE {
public:
    LOGGED_CHANGE(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    ~LOGGED_CHANGE() override { m_log.push_back("final " + m_name); }
    void undo() override { m_log.push_back("undo " + m_name); }
    void redo() override { m_log.push_back("redo " + m_name); }
    void show() const override {}

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

using LOG = std::vector<std::string>;

class ChangeTree : public ::testing::Test {
protected:
    void push(const std::string& name) { tree.push_change(std::make_unique<LOGGED_CHANGE>(name, log)); }
    LOG take()
    {
        // Swapping empties the shared log, so each comparison sees only what happened since the
        // last one.
        LOG taken;
        taken.swap(log);
        return taken;
    }

    // Declared before the tree so that it is destroyed after it: records still held by the tree
    // write to the log as they die.
    LOG log;
    FENRO_CTREE tree{false};
};

TEST_F(ChangeTree, RecordWithoutMarkerIsFinalAtOnce)
{
    push("A");
    EXPECT_EQ(take(), (LOG{"final A"}));
    EXPECT_TRUE(tree.is_empty());
}

TEST_F(ChangeTree, MarkerWithoutEditLeavesEmptyTree)
{
    FENRO_CTREE_MARKER* marker = tree.get_marker();
    EXPECT_EQ(marker->m_id, 1u);
    EXPECT_FALSE(tree.is_empty());
    tree.free_marker(marker);
    EXPECT_TRUE(tree.is_empty());
    EXPECT_EQ(tree.marker_counter(), 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(ChangeTree, RollbackUndoesAndFinalisesNewestFirst)
{
    FENRO_CTREE_MARKER* marker = tree.get_marker();
    push("A");
    push("B");
    push("C");
    // Each record is undone and destroyed before the next older one is touched, as no other marker
    // holds them.
    tree.goto_marker(marker);
    EXPECT_EQ(take(), (LOG{"undo C", "final C", "undo B", "final B", "undo A", "final A"}));
    tree.free_marker(marker);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(tree.is_empty());
}

TEST_F(ChangeTree, NestedMarkersRollBackOnlyTheirOwnEdits)
{
    FENRO_CTREE_MARKER* outer = tree.get_marker();
    push("A");
    FENRO_CTREE_MARKER* inner = tree.get_marker();
    push("B");
    // Rolling back does not use up a marker: inner still has to be released, and A stays until
    // outer is rolled back.
    tree.goto_marker(inner);
    EXPECT_EQ(take(), (LOG{"undo B", "final B"}));
    tree.free_marker(inner);
    EXPECT_TRUE(take().empty());
    tree.goto_marker(outer);
    EXPECT_EQ(take(), (LOG{"undo A", "final A"}));
    tree.free_marker(outer);
    EXPECT_TRUE(tree.is_empty());
    EXPECT_EQ(tree.node_count(), 1);
}

TEST_F(ChangeTree, InnerReleasedFirstCommitsEverythingOnceNewestFirst)
{
    FENRO_CTREE_MARKER* outer = tree.get_marker();
    push("A");
    FENRO_CTREE_MARKER* inner = tree.get_marker();
    push("B");
    // The outer marker still covers A and B, so releasing the inner one commits nothing yet.
    tree.free_marker(inner);
    EXPECT_TRUE(take().empty());
    tree.free_marker(outer);
    EXPECT_EQ(take(), (LOG{"final B", "final A"}));
    EXPECT_TRUE(tree.is_empty());
}

// M1, A, M2, B, rollback to M1: B goes for good, A stays pinned by M2; C starts a new branch.
class ChangeTreeBranch : public ChangeTree {
protected:
    ChangeTreeBranch()
    {
        m1 = tree.get_marker();
        push("A");
        m2 = tree.get_marker();
        push("B");
        tree.goto_marker(m1);
        EXPECT_EQ(take(), (LOG{"undo B", "final B", "undo A"}));
        push("C");
    }

    FENRO_CTREE_MARKER* m1 = nullptr;
    FENRO_CTREE_MARKER* m2 = nullptr;
};

TEST_F(ChangeTreeBranch, GotoAbandonedBranchUndoesCurrentAndRedoesIt)
{
    // C has no marker to hold it and dies on the way back to M1; A was kept in undone form for M2
    // and is redone.
    tree.goto_marker(m2);
    EXPECT_EQ(take(), (LOG{"undo C", "final C", "redo A"}));
    tree.free_marker(m2);
    EXPECT_TRUE(take().empty());
    tree.free_marker(m1);
    EXPECT_EQ(take(), (LOG{"final A"}));
    EXPECT_TRUE(tree.is_empty());
}

TEST_F(ChangeTreeBranch, ReleasingBranchMarkerPrunesIt)
{
    // A was already undone, so dropping its branch destroys it without a further undo; C is on the
    // current branch and waits for M1.
    tree.free_marker(m2);
    EXPECT_EQ(take(), (LOG{"final A"}));
    tree.free_marker(m1);
    EXPECT_EQ(take(), (LOG{"final C"}));
    EXPECT_TRUE(tree.is_empty());
}

TEST_F(ChangeTree, BrokenInvariantsAreInternalErrors)
{
    FENRO_CTREE_MARKER* marker = tree.get_marker();
    push("A");
    FENRO_CTREE_NODE* pinned = marker->m_node;
    // The marker still refers to the node, and a node with references must not be deleted.
    TEST_SUPPORT::expect_internal_error([&] { tree.delete_node(pinned); }, "node->noref()", "FENRO");
    TEST_SUPPORT::expect_internal_error([&] { tree.check_can_destroy(); },
                                        "is_empty() && sta_get_incremental_updatability() == "
                                        "STA_INCREMENTAL_UPDATABILITY::SUPPORTED_MODIFICATIONS",
                                        "FENRO");
    tree.free_marker(marker);
    take();

    FENRO_CTREE vcm_tree(true);
    TEST_SUPPORT::expect_internal_error([&] { vcm_tree.push_change(std::make_unique<LOGGED_CHANGE>("X", log)); },
                                        "!m_in_vcm_mode", "FENRO");
}

TEST_F(EditLayer, EndingTheLayerWhileTrackingIsAnInternalError)
{
    FENRO_CTREE_MARKER* marker = tree().get_marker();
    EXPECT_TRUE(amu->is_tracking_enabled());
    // An open marker keeps tracking on, and the layer refuses to end until it is released.
    TEST_SUPPORT::expect_internal_error([] { FENRO_AMU::destroy(); }, "!is_tracking_enabled()", "FENRO");
    tree().free_marker(marker);
    EXPECT_FALSE(amu->is_tracking_enabled());
}

}  // namespace
