/*
 * Tests the ownership rules of the forward iterator with a cursor that counts its living
 * instances. Copying the iterator must clone the cursor, moving must hand it over, and destruction
 * must free it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/dygr/h/dygr_forward_iterator.h"

namespace {

using BLOCK_ITERATOR = DYGR_FORWARD_ITERATOR<const DYGR_PLACE_BLOCK*>;

// A cursor over a list of block pointers that counts the cursors alive.
class LIST_CURSOR final : public BLOCK_ITERATOR::CURSOR {
public:
    // Keeps references to the list and the counter, so both must outlive every cursor.
    LIST_CURSOR(const std::vector<const DYGR_PLACE_BLOCK*>& list, std::size_t at, int& alive)
        : m_list(list), m_at(at), m_alive(alive)
    {
        ++m_alive;
    }
    ~LIST_CURSOR() override { --m_alive; }
    bool at_end() const override { return m_at == m_list.size(); }
    // Valid only while at_end() is false; there is no bounds check.
    const DYGR_PLACE_BLOCK* current() const override { return m_list[m_at]; }
    void advance() override { ++m_at; }
    std::unique_ptr<BLOCK_ITERATOR::CURSOR> clone() const override
    {
        // Goes through the counting constructor, so a clone is counted like any other cursor.
        return std::make_unique<LIST_CURSOR>(m_list, m_at, m_alive);
    }

private:
    const std::vector<const DYGR_PLACE_BLOCK*>& m_list;
    std::size_t m_at;
    int& m_alive;
};

TEST(DygrForwardIterator, OwnsItsCursorAndCopiesItsPosition)
{
    // Made-up addresses serve as distinct values; they are compared and never dereferenced.
    const auto* first = reinterpret_cast<const DYGR_PLACE_BLOCK*>(std::uintptr_t{0x1000});
    const auto* second = reinterpret_cast<const DYGR_PLACE_BLOCK*>(std::uintptr_t{0x2000});
    const std::vector<const DYGR_PLACE_BLOCK*> blocks = {first, second};
    int alive = 0;
    {
        BLOCK_ITERATOR it(std::make_unique<LIST_CURSOR>(blocks, 0, alive));
        BLOCK_ITERATOR copy = it;
        EXPECT_EQ(alive, 2);
        ++it;
        EXPECT_EQ(*it, second);
        EXPECT_EQ(*copy, first);  // the copy keeps its own position
        ++it;
        EXPECT_TRUE(it == std::default_sentinel);
        // The count stays at 2 because a move creates no new cursor.
        BLOCK_ITERATOR moved = std::move(copy);
        EXPECT_EQ(alive, 2);
    }
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(BLOCK_ITERATOR() == std::default_sentinel);  // no cursor: an empty walk
}

}  // namespace
