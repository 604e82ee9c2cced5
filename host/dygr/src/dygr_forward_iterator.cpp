/*
 * Explicitly instantiates the forward iterator template for five pointer types, so their member
 * code is generated in this translation unit.
 */
#include "host/dygr/h/dygr_forward_iterator.h"

template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_PHYSICAL_IMPLEMENTATION*>;
template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_PORT_INFO*>;
template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_SUBBLOCK_INFO*>;
template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_TYPE_INFO*>;
template class DYGR_FORWARD_ITERATOR<const DYGR_PLACE_BLOCK*>;
