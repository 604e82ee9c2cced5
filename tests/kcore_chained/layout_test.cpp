/*
 * Pins the sizes and field offsets of the shared containers at compile time, so a changed field
 * breaks the build of this test instead of corrupting records at run time. The numbers assume
 * 8-byte pointers.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "kcore/h/kgl_forest_detail_sys.h"
#include "kcore/h/ktl_bool_vector.h"
#include "kcore/h/ktl_hash_lite_sys.h"
#include "kcore/h/ktl_hash_set_lite_sys.h"
#include "kcore/h/ktl_node_pool.h"
#include "kcore/h/ktl_string_map.h"

namespace {

// Left incomplete on purpose of size: only pointers to it are stored.
struct EDGE;
using EDGE_MAP_NODE = KTL_HASH_LITE_NODE<EDGE*, int>;

// The host reads and fills these objects through its own inline code, so their field order and widths are fixed.
TEST(SharedLayouts, MatchTheHostsRecords)
{
    static_assert(std::is_standard_layout_v<KTL_HASH_LITE<EDGE*, int>>);
    static_assert(sizeof(KTL_HASH_LITE<EDGE*, int>) == 40);
    static_assert(sizeof(KTL_HASH_SET_LITE<EDGE*>) == 40);
    // The key pointer fills bytes 0 to 7 and the int 8 to 11; padding then moves next to 16. A set
    // node has no value, so its next is at 8.
    static_assert(offsetof(EDGE_MAP_NODE, second) == 8);
    static_assert(offsetof(EDGE_MAP_NODE, next) == 16);
    static_assert(offsetof(KTL_HASH_SET_LITE_NODE<EDGE*>, next) == 8);

    static_assert(std::is_standard_layout_v<KTL_NODE_POOL>);
    static_assert(sizeof(KTL_NODE_POOL) == 40);
    static_assert(offsetof(KTL_NODE_POOL_CHUNK, m_remaining) == 24);

    static_assert(sizeof(KTL_BOOL_VECTOR) == 16);
    static_assert(sizeof(KTL_STRING_MAP<int>) == 24);

    using FOREST = KGL::FOREST<int, EDGE*>;
    // An 8-byte payload and five 4-byte links make 28 bytes, padded to 32, with parent as the last
    // link at 24.
    static_assert(sizeof(FOREST::node_type) == 32);
    static_assert(offsetof(FOREST::node_type, parent) == 24);
    static_assert(sizeof(FOREST) == sizeof(std::vector<FOREST::node_type>) + 16);
    SUCCEED();
}

}  // namespace
