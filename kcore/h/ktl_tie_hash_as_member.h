#pragma once

namespace KTL {

// Opt-in for a one-member record (a typed id around an integer) to carry its member's type description, so that
// an exchange record whose integer became a typed id keeps its type hash and files written before still read. The
// bytes are the same either way: a record writes nothing but its members. Its tie hash is its member's too, so
// tables written in element order keep the order they had with the integer.
template <typename T>
inline constexpr bool TIE_HASH_AS_MEMBER = false;

}  // namespace KTL
