#include "fitter/tarvon/h/tarvon_heap_elem.h"

#include <algorithm>
#include <sstream>

namespace TARVON {

std::vector<HEAP_ELEM*> get_heap_elem_path(HEAP_ELEM* he)
{
    std::vector<HEAP_ELEM*> path;
    for (HEAP_ELEM* curr = he; curr != nullptr; curr = curr->parent) {
        path.push_back(curr);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

std::string heap_elem_debug_name(const HEAP_ELEM* he)
{
    std::ostringstream os;
    os << "he" << static_cast<const void*>(he);
    return os.str();
}

}  // namespace TARVON
