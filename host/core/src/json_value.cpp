/*
 * Builds JSON arrays and objects and hands the content of a value to a visitor by its type. Each
 * add() returns its container, so calls can be chained.
 */
#include "host/core/h/json_value.h"

namespace json
{

Array::Array() = default;
Array::~Array() = default;
Array::Array(Array&&) noexcept = default;
Array& Array::operator=(Array&&) noexcept = default;

Array& Array::add(Value value)
{
    m_elements.push_back(std::move(value));
    return *this;
}

Object::Object() = default;
Object::~Object() = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(Object&&) noexcept = default;

Object& Object::add(std::string name, Value value)
{
    // Appended without a search for the name, so a repeated name is kept twice.
    m_members.push_back(Member{std::move(name), std::move(value)});
    return *this;
}

void Value::accept(ConstVisitor& visitor) const
{
    std::visit(
        [&](const auto& content) {
            // Null has no content to pass, so it selects the overload without arguments.
            if constexpr (std::is_same_v<std::decay_t<decltype(content)>, Null>)
                visitor.visit();
            else
                visitor.visit(content);
        },
        m_content);
}

} // namespace json
