#include "fitter/tarvon/h/tarvon_heap_elem.h"

#include <cstddef>
#include <sstream>

namespace TARVON {

std::vector<HEAP_ELEM*> get_heap_elem_path(HEAP_ELEM* he)
{
    // Sized by a first climb of the chain, which the second finds in cache: every found route takes one
    // allocation instead of one per doubling of its length.
    std::size_t length = 0;
    for (const HEAP_ELEM* curr = he; curr != nullptr; curr = curr->parent) ++length;
    std::vector<HEAP_ELEM*> path(length);
    for (HEAP_ELEM* curr = he; curr != nullptr; curr = curr->parent) path[--length] = curr;
    return path;
}

std::string heap_elem_debug_name(const HEAP_ELEM* he)
{
    std::ostringstream os;
    os << "he" << static_cast<const void*>(he);
    return os.str();
}

}  // namespace TARVON
