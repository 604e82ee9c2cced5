#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "kcore/h/ktl_dense_hash.h"
#include "kcore/h/ktl_hash_mix.h"
#include "kcore/h/ktl_internal_error.h"
#include "kcore/h/ktl_tie_hash_as_member.h"
#include "kcore/h/ktl_tiny_vector.h"

// TIE: the binary form in which the fit router exchanges its records with stand-alone tools. A value is written
// as its scalars (little-endian, no padding), sequences as an 8-byte element count then the elements, records as
// their members in tie order, a variant as a one-byte alternative index then the alternative, an optional as a
// one-byte presence flag then the value. Nothing else is written, so a reader must know the exact type: the
// 64-bit hash of the type's structure (its type description) may precede a top-level value to catch a mismatch.
//
// A type takes part by being a scalar, a supported container, a pair, tuple, variant or optional, or a record:
// a type with tie() (the members in their file order; a non-const tie() returning references lets the reader
// fill the value in place, a const-only one makes the reader build the value from its members), or a type with
// a TIE_RECORD_ADAPTER specialisation (members of a value, and the value built from read members).
namespace KTL {

enum TIE_TYPE_KIND : std::int32_t {
    SEQUENCE = 0,
    RECORD = 1,
    VARIANT = 2,
    OPTIONAL = 3,
    BOOL = 4,
    SIGNED = 5,
    UNSIGNED = 6,
    FLOAT = 7,
};

// The structure of a type: kind, width of a scalar, and the descriptions of its parts in order.
struct TIE_TYPE_NODE {
    std::int32_t kind = RECORD;
    std::int32_t size = 0;
    std::vector<std::unique_ptr<TIE_TYPE_NODE>> children;
};

// Boost's hash_combine mixing over the node: children first, then kind, size and the children's fold.
inline std::uint64_t tie_type_hash(const TIE_TYPE_NODE& node)
{
    std::uint64_t children = 0;
    for (const auto& child : node.children) children = hash_combine64(children, tie_type_hash(*child));
    std::uint64_t h = hash_combine64(0, static_cast<std::uint64_t>(static_cast<std::int64_t>(node.kind)));
    h = hash_combine64(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(node.size)));
    return hash_combine64(h, children);
}

// Where written bytes go; every byte is followed by `separator` when it is set (exchange files set none).
struct TIE_WRITER {
    const char* separator = nullptr;
    std::ostream* stream = nullptr;
};

// A read that cannot complete: the input ends early, or a byte has no meaning in its place. The text says what
// and at which byte offset; the file readers add the file and record.
class TIE_DESERIALIZE_FAILURE : public std::exception {
public:
    explicit TIE_DESERIALIZE_FAILURE(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// The read position over an input held in memory.
class TIE_INPUT {
public:
    TIE_INPUT(const unsigned char* begin, const unsigned char* end) : m_begin(begin), m_position(begin), m_end(end) {}

    std::size_t offset() const { return static_cast<std::size_t>(m_position - m_begin); }
    std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_position); }
    bool at_end() const { return m_position == m_end; }

    std::uint64_t scalar(std::size_t bytes, const char* what)
    {
        if (remaining() < bytes) fail(std::string("input ends inside ") + what);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) value |= std::uint64_t{m_position[i]} << (8 * i);
        m_position += bytes;
        return value;
    }
    [[noreturn]] void fail(const std::string& text) const
    {
        throw TIE_DESERIALIZE_FAILURE(text + " at byte " + std::to_string(offset()));
    }

private:
    const unsigned char* m_begin;
    const unsigned char* m_position;
    const unsigned char* m_end;
};

// A type described as a record through members(value) -> tuple of const references and build(tuple of values).
template <typename T>
struct TIE_RECORD_ADAPTER;

namespace tie_detail {

template <typename T>
using plain = std::remove_cvref_t<T>;

template <typename T>
concept ADAPTED = requires { sizeof(TIE_RECORD_ADAPTER<T>); };
template <typename T>
concept TIED = !ADAPTED<T> && requires(const T& value) { value.tie(); };

template <typename T>
struct is_instance_tuple : std::false_type {};
template <typename... E>
struct is_instance_tuple<std::tuple<E...>> : std::true_type {};
template <typename T>
struct is_instance_pair : std::false_type {};
template <typename A, typename B>
struct is_instance_pair<std::pair<A, B>> : std::true_type {};
template <typename T>
struct is_instance_variant : std::false_type {};
template <typename... A>
struct is_instance_variant<std::variant<A...>> : std::true_type {};
template <typename T>
struct is_instance_optional : std::false_type {};
template <typename V>
struct is_instance_optional<std::optional<V>> : std::true_type {};

// Sequences: element type and how to fill one.
template <typename T>
struct sequence_traits {
    static constexpr bool is_sequence = false;
};
template <>
struct sequence_traits<std::string> {
    static constexpr bool is_sequence = true;
    using element = char;
};
template <typename E, typename A>
struct sequence_traits<std::vector<E, A>> {
    static constexpr bool is_sequence = true;
    using element = E;
};
template <typename E, std::size_t N>
struct sequence_traits<std::array<E, N>> {
    static constexpr bool is_sequence = true;
    using element = E;
};
template <typename E, unsigned N>
struct sequence_traits<KTL_TINY_VECTOR<E, N>> {
    static constexpr bool is_sequence = true;
    using element = E;
};
template <typename K, typename V, typename C, typename A>
struct sequence_traits<std::map<K, V, C, A>> {
    static constexpr bool is_sequence = true;
    using element = std::pair<K, V>;
};
template <typename K, typename C, typename A>
struct sequence_traits<std::set<K, C, A>> {
    static constexpr bool is_sequence = true;
    using element = K;
};
template <typename K, typename V, typename H, typename E, typename A>
struct sequence_traits<boost::unordered_flat_map<K, V, H, E, A>> {
    static constexpr bool is_sequence = true;
    using element = std::pair<K, V>;
};
template <typename K, typename H, typename E, typename A>
struct sequence_traits<boost::unordered_flat_set<K, H, E, A>> {
    static constexpr bool is_sequence = true;
    using element = K;
};
template <typename K, typename V, typename O>
struct sequence_traits<DENSE_HASH<K, V, O>> {
    static constexpr bool is_sequence = true;
    using element = std::pair<K, V>;
};

template <typename T>
struct is_dense_hash : std::false_type {};
template <typename K, typename V, typename O>
struct is_dense_hash<DENSE_HASH<K, V, O>> : std::true_type {};
template <typename T>
struct is_std_array : std::false_type {};
template <typename E, std::size_t N>
struct is_std_array<std::array<E, N>> : std::true_type {};

template <typename T>
concept SCALAR = std::is_arithmetic_v<T>;

// The members of a record value as a tuple of references, in file order.
template <typename T>
auto members_of(const T& value)
{
    if constexpr (ADAPTED<T>)
        return TIE_RECORD_ADAPTER<T>::members(value);
    else if constexpr (TIED<T>)
        return value.tie();
    else if constexpr (is_instance_pair<T>::value)
        return std::tie(value.first, value.second);
    else
        return std::apply([](const auto&... e) { return std::tie(e...); }, value);
}

template <typename T>
using members_tuple = decltype(members_of(std::declval<const T&>()));

template <typename T>
concept RECORD_TYPE = ADAPTED<T> || TIED<T> || is_instance_pair<T>::value || is_instance_tuple<T>::value;

// ---- descriptions ----

template <typename T>
std::unique_ptr<TIE_TYPE_NODE> describe();

inline std::unique_ptr<TIE_TYPE_NODE> make_node(std::int32_t kind, std::int32_t size)
{
    auto node = std::make_unique<TIE_TYPE_NODE>();
    node->kind = kind;
    node->size = size;
    return node;
}

template <typename TUPLE, std::size_t... I>
void describe_members(TIE_TYPE_NODE& node, std::index_sequence<I...>)
{
    (node.children.push_back(describe<plain<std::tuple_element_t<I, TUPLE>>>()), ...);
}

template <typename... A>
void describe_alternatives(TIE_TYPE_NODE& node, std::variant<A...>*)
{
    (node.children.push_back(describe<A>()), ...);
}

template <typename T>
std::unique_ptr<TIE_TYPE_NODE> describe()
{
    if constexpr (std::is_same_v<T, bool>) {
        return make_node(BOOL, 1);
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) == 4, "only binary32 floats are exchanged");
        return make_node(FLOAT, 4);
    } else if constexpr (std::is_integral_v<T>) {
        return make_node(std::is_signed_v<T> ? SIGNED : UNSIGNED, static_cast<std::int32_t>(sizeof(T)));
    } else if constexpr (sequence_traits<T>::is_sequence) {
        auto node = make_node(SEQUENCE, 0);
        node->children.push_back(describe<typename sequence_traits<T>::element>());
        return node;
    } else if constexpr (is_instance_variant<T>::value) {
        auto node = make_node(VARIANT, 0);
        describe_alternatives(*node, static_cast<T*>(nullptr));
        return node;
    } else if constexpr (is_instance_optional<T>::value) {
        auto node = make_node(OPTIONAL, 0);
        node->children.push_back(describe<typename T::value_type>());
        return node;
    } else if constexpr (TIE_HASH_AS_MEMBER<T>) {
        using MEMBERS = members_tuple<T>;
        static_assert(std::tuple_size_v<MEMBERS> == 1, "only a one-member record describes itself as its member");
        return describe<plain<std::tuple_element_t<0, MEMBERS>>>();
    } else {
        static_assert(RECORD_TYPE<T>, "no exchange form for this type");
        using MEMBERS = members_tuple<T>;
        auto node = make_node(RECORD, 0);
        describe_members<MEMBERS>(*node, std::make_index_sequence<std::tuple_size_v<MEMBERS>>());
        return node;
    }
}

// ---- least encoded size (bounds element counts by the bytes left) ----

template <typename T>
constexpr std::size_t min_size();

template <typename TUPLE, std::size_t... I>
constexpr std::size_t min_members_size(std::index_sequence<I...>)
{
    return (std::size_t{0} + ... + min_size<plain<std::tuple_element_t<I, TUPLE>>>());
}

template <typename T>
constexpr std::size_t min_size()
{
    if constexpr (SCALAR<T>)
        return sizeof(T);
    else if constexpr (sequence_traits<T>::is_sequence)
        return 8;
    else if constexpr (is_instance_variant<T>::value || is_instance_optional<T>::value)
        return 1;
    else {
        using MEMBERS = members_tuple<T>;
        return min_members_size<MEMBERS>(std::make_index_sequence<std::tuple_size_v<MEMBERS>>());
    }
}

// ---- writing ----

inline void put(TIE_WRITER& writer, std::uint8_t byte)
{
    writer.stream->put(static_cast<char>(byte));
    if (writer.separator != nullptr) *writer.stream << writer.separator;
}

inline void put_scalar(TIE_WRITER& writer, std::uint64_t bits, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) put(writer, static_cast<std::uint8_t>(bits >> (8 * i)));
}

template <typename T>
void write_value(const T& value, TIE_WRITER& writer)
{
    if constexpr (std::is_same_v<T, bool>) {
        put(writer, value ? 1 : 0);
    } else if constexpr (std::is_floating_point_v<T>) {
        put_scalar(writer, std::bit_cast<std::uint32_t>(value), 4);
    } else if constexpr (std::is_integral_v<T>) {
        put_scalar(writer, static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value)), sizeof(T));
    } else if constexpr (sequence_traits<T>::is_sequence) {
        std::uint64_t count = 0;
        for (auto it = value.begin(); it != value.end(); ++it) ++count;
        put_scalar(writer, count, 8);
        for (const auto& element : value) {
            if constexpr (is_instance_pair<typename sequence_traits<T>::element>::value)
                write_value(std::tie(element.first, element.second), writer);
            else
                write_value(element, writer);
        }
    } else if constexpr (is_instance_variant<T>::value) {
        if (value.valueless_by_exception())
            ktl_report_internal_error("!var.valueless_by_exception()", "TARVON", "kcore/h/ktl_tie_details_sys", 105);
        put(writer, static_cast<std::uint8_t>(value.index()));
        std::visit([&writer](const auto& alternative) { write_value(alternative, writer); }, value);
    } else if constexpr (is_instance_optional<T>::value) {
        put(writer, value.has_value() ? 1 : 0);
        if (value.has_value()) write_value(*value, writer);
    } else {
        std::apply([&writer](const auto&... member) { (write_value(member, writer), ...); }, members_of(value));
    }
}

// ---- reading ----

template <typename T>
void read_into(T& target, TIE_INPUT& in);

template <typename T>
T read_value(TIE_INPUT& in)
{
    T value{};
    read_into(value, in);
    return value;
}

// The value type of a member: references dropped, also inside the tuples that nest records.
template <typename T>
struct value_of {
    using type = plain<T>;
};
template <typename... E>
struct value_of<std::tuple<E...>> {
    using type = std::tuple<typename value_of<plain<E>>::type...>;
};
template <typename T>
using value_of_t = typename value_of<plain<T>>::type;

// A tie() whose elements are all writable references (or tuples of them) lets the reader fill the value in place.
template <typename E>
struct is_writable_member
    : std::bool_constant<std::is_lvalue_reference_v<E> && !std::is_const_v<std::remove_reference_t<E>>> {};
template <typename... E>
struct is_writable_member<std::tuple<E...>> : std::bool_constant<(... && is_writable_member<E>::value)> {};
template <typename T>
concept TIED_IN_PLACE =
    TIED<T> && requires(T& value) { value.tie(); } && is_writable_member<decltype(std::declval<T&>().tie())>::value;

template <typename SEQ>
std::uint64_t read_count(TIE_INPUT& in)
{
    const std::uint64_t count = in.scalar(8, "an element count");
    constexpr std::size_t least = std::max<std::size_t>(1, min_size<typename sequence_traits<SEQ>::element>());
    if (count > in.remaining() / least)
        in.fail("element count " + std::to_string(count) + " exceeds the " + std::to_string(in.remaining()) +
                " bytes left");
    return count;
}

template <typename... A, std::size_t... I>
void read_alternative(std::variant<A...>& target, std::size_t index, TIE_INPUT& in, std::index_sequence<I...>)
{
    ((I == index ? (void)(target.template emplace<I>(read_value<A>(in))) : (void)0), ...);
}

template <typename T>
void read_into(T& target, TIE_INPUT& in)
{
    if constexpr (std::is_same_v<T, bool>) {
        const std::uint64_t byte = in.scalar(1, "a bool");
        if (byte > 1) in.fail("bool byte " + std::to_string(byte) + " is neither 0 nor 1");
        target = byte == 1;
    } else if constexpr (std::is_floating_point_v<T>) {
        target = std::bit_cast<float>(static_cast<std::uint32_t>(in.scalar(4, "a float")));
    } else if constexpr (std::is_integral_v<T>) {
        target = static_cast<T>(static_cast<std::make_unsigned_t<T>>(in.scalar(sizeof(T), "an integer")));
    } else if constexpr (sequence_traits<T>::is_sequence) {
        using E = typename sequence_traits<T>::element;
        const std::uint64_t count = read_count<T>(in);
        if constexpr (is_instance_pair<E>::value) {
            using K = typename E::first_type;
            using V = typename E::second_type;
            if constexpr (is_dense_hash<T>::value) {
                if (count > UINT32_MAX / 2) in.fail("element count " + std::to_string(count) + " is too large");
                target = T(static_cast<std::uint32_t>(count));
            } else {
                target.clear();
                if constexpr (requires { target.reserve(count); }) target.reserve(static_cast<std::size_t>(count));
            }
            for (std::uint64_t i = 0; i < count; ++i) {
                K key = read_value<K>(in);
                V value = read_value<V>(in);
                if constexpr (is_dense_hash<T>::value)
                    target.insert(key, std::move(value));  // a repeated key keeps its first value
                else
                    target.emplace(std::move(key), std::move(value));
            }
        } else if constexpr (is_std_array<T>::value) {
            if (count != target.size())
                in.fail("element count " + std::to_string(count) + " where " + std::to_string(target.size()) +
                        " are fixed");
            for (auto& element : target) read_into(element, in);
        } else if constexpr (requires { target.push_back(std::declval<E>()); }) {
            target.clear();
            if constexpr (requires { target.reserve(count); }) target.reserve(static_cast<std::size_t>(count));
            for (std::uint64_t i = 0; i < count; ++i) target.push_back(read_value<E>(in));
        } else {
            target.clear();
            if constexpr (requires { target.reserve(count); }) target.reserve(static_cast<std::size_t>(count));
            for (std::uint64_t i = 0; i < count; ++i) target.insert(read_value<E>(in));
        }
    } else if constexpr (is_instance_variant<T>::value) {
        const std::uint64_t index = in.scalar(1, "a variant index");
        if (index >= std::variant_size_v<T>)
            in.fail("variant index " + std::to_string(index) + " of " + std::to_string(std::variant_size_v<T>) +
                    " alternatives");
        read_alternative(target, static_cast<std::size_t>(index), in,
                         std::make_index_sequence<std::variant_size_v<T>>());
    } else if constexpr (is_instance_optional<T>::value) {
        const std::uint64_t flag = in.scalar(1, "a presence flag");
        if (flag > 1) in.fail("presence flag " + std::to_string(flag) + " is neither 0 nor 1");
        if (flag == 1)
            target = read_value<typename T::value_type>(in);
        else
            target.reset();
    } else if constexpr (is_instance_tuple<T>::value || is_instance_pair<T>::value) {
        std::apply([&in](auto&... element) { (read_into(element, in), ...); }, target);
    } else if constexpr (TIED_IN_PLACE<T>) {
        auto members = target.tie();
        read_into(members, in);
    } else {
        // Members are read into a temporary first; the value is built only once all of them are there.
        using MEMBERS = members_tuple<T>;
        auto values = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::tuple<value_of_t<std::tuple_element_t<I, MEMBERS>>...>();
        }(std::make_index_sequence<std::tuple_size_v<MEMBERS>>());
        read_into(values, in);
        if constexpr (ADAPTED<T>)
            target = TIE_RECORD_ADAPTER<T>::build(std::move(values), in);
        else
            target = std::make_from_tuple<T>(std::move(values));
    }
}

}  // namespace tie_detail

// The description of T (its type tree) and its hash.
template <typename T>
std::unique_ptr<TIE_TYPE_NODE> tie_type()
{
    return tie_detail::describe<T>();
}
template <typename T>
std::uint64_t tie_type_hash_of()
{
    return tie_type_hash(*tie_type<T>());
}

// Writes the value, after its type hash when asked (only a stream's outermost value carries one).
template <typename T>
TIE_WRITER tie_write(const T& value, TIE_WRITER writer, bool with_type_hash)
{
    if (with_type_hash) tie_detail::put_scalar(writer, tie_type_hash_of<T>(), 8);
    tie_detail::write_value(value, writer);
    return writer;
}

// Reads exactly the bytes tie_write wrote for T without a hash. Throws TIE_DESERIALIZE_FAILURE when the input ends
// early, a count asks for more elements than bytes are left, or a bool, flag or variant index is out of range.
template <typename T>
T tie_read(TIE_INPUT& in)
{
    return tie_detail::read_value<T>(in);
}

}  // namespace KTL
