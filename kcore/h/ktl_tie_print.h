#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>

#include "kcore/h/ktl_strong_id.h"
#include "kcore/h/ktl_tie_details_sys.h"

// Debug text of a TIE value: the same tree of records, sequences and variants the binary form encodes, as
// parenthesised text. A record prints "(" its members ")", a sequence "[" its count, ";" and its elements "]", a
// variant its active alternative alone, an id its bare integer. A value whose weight (the description nodes it
// instantiates) reaches the threshold is laid out on several lines, one member or element per line, indented by
// its level; a value inside a one-line value stays on one line.
namespace KTL {

struct TIE_PRINT_OPTIONS {
    std::int32_t threshold = 50;
    std::int32_t indent_width = 2;
    std::int32_t level = 0;
    bool multi_line = true;
};

namespace tie_detail {

template <typename T>
struct is_strong_id : std::false_type {};
template <typename S, typename I, I V>
struct is_strong_id<STRONG_ID<S, I, V>> : std::true_type {};

template <typename T>
std::uint64_t print_weight(const T& value)
{
    if constexpr (SCALAR<T>) {
        return 1;
    } else if constexpr (sequence_traits<T>::is_sequence) {
        std::uint64_t weight = 1;
        for (const auto& element : value) {
            if constexpr (is_instance_pair<typename sequence_traits<T>::element>::value)
                weight += 1 + print_weight(element.first) + print_weight(element.second);
            else
                weight += print_weight(element);
        }
        return weight;
    } else if constexpr (is_instance_variant<T>::value) {
        return 1 + std::visit([](const auto& alternative) { return print_weight(alternative); }, value);
    } else if constexpr (is_instance_optional<T>::value) {
        return 1 + (value.has_value() ? print_weight(*value) : 0);
    } else {
        return std::apply([](const auto&... member) { return (std::uint64_t{1} + ... + print_weight(member)); },
                          members_of(value));
    }
}

template <typename T>
void print_value(std::ostream& out, const T& value, TIE_PRINT_OPTIONS options);

// The items of a record or sequence between their brackets; `each(print)` hands every item to print(item, child).
template <typename EACH>
void print_list(std::ostream& out, const TIE_PRINT_OPTIONS& decided, bool has_items, EACH each)
{
    const TIE_PRINT_OPTIONS child{decided.threshold, decided.indent_width, decided.level + 1, decided.multi_line};
    const bool lines = decided.multi_line && has_items;
    if (lines) out << '\n';
    bool first = true;
    each([&](const auto& item) {
        if (!first) out << (decided.multi_line ? ",\n" : ", ");
        if (decided.multi_line) out << std::string(static_cast<std::size_t>(child.level * child.indent_width), ' ');
        first = false;
        print_value(out, item, child);
    });
    if (lines) out << '\n' << std::string(static_cast<std::size_t>(decided.level * decided.indent_width), ' ');
}

template <typename T>
void print_value(std::ostream& out, const T& value, TIE_PRINT_OPTIONS options)
{
    TIE_PRINT_OPTIONS decided = options;
    decided.multi_line = options.multi_line && print_weight(value) >= static_cast<std::uint64_t>(options.threshold);
    if constexpr (std::is_same_v<T, bool>) {
        out << (value ? 1 : 0);
    } else if constexpr (std::is_floating_point_v<T>) {
        out << value;
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>)
            out << static_cast<std::int64_t>(value);
        else
            out << static_cast<std::uint64_t>(value);
    } else if constexpr (is_strong_id<T>::value) {
        print_value(out, value.value, decided);
    } else if constexpr (is_instance_variant<T>::value) {
        std::visit([&](const auto& alternative) { print_value(out, alternative, decided); }, value);
    } else if constexpr (is_instance_optional<T>::value) {
        out << '(';
        print_list(out, decided, value.has_value(), [&](const auto& print) {
            if (value.has_value()) print(*value);
        });
        out << ')';
    } else if constexpr (sequence_traits<T>::is_sequence) {
        std::uint64_t count = 0;
        for (auto it = value.begin(); it != value.end(); ++it) ++count;
        out << '[' << count << (decided.multi_line || count == 0 ? ";" : "; ");
        print_list(out, decided, count != 0, [&](const auto& print) {
            for (const auto& element : value) {
                if constexpr (is_instance_pair<typename sequence_traits<T>::element>::value)
                    print(std::tie(element.first, element.second));
                else
                    print(element);
            }
        });
        out << ']';
    } else {
        const auto members = members_of(value);
        out << '(';
        print_list(out, decided, std::tuple_size_v<decltype(members)> != 0, [&](const auto& print) {
            std::apply([&](const auto&... member) { (print(member), ...); }, members);
        });
        out << ')';
    }
}

}  // namespace tie_detail

template <typename T>
std::uint64_t tie_print_weight(const T& value)
{
    return tie_detail::print_weight(value);
}

// Prints the value as a top-level value; writes no final newline.
template <typename T>
void tie_print(std::ostream& out, const T& value, TIE_PRINT_OPTIONS options)
{
    tie_detail::print_value(out, value, options);
}

}  // namespace KTL
