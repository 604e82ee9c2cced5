#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

// The host's JSON value tree (what its LAB checker builds for a dump). An object keeps its members in
// insertion order and an array its elements; each value, when visited, calls exactly the visit operation
// of its kind with its content.

namespace json
{

class Object;
class Array;
class Value;

// Visitor over JSON values; one overload per kind of value.
class ConstVisitor
{
public:
    virtual ~ConstVisitor() = default;
    virtual void visit() = 0; // null
    virtual void visit(const bool& value) = 0;
    virtual void visit(const std::string& value) = 0;
    virtual void visit(const double& value) = 0;
    virtual void visit(const Object& value) = 0;
    virtual void visit(const Array& value) = 0;
};

struct Null
{};

class Array
{
public:
    Array();
    ~Array();
    Array(Array&&) noexcept;
    Array& operator=(Array&&) noexcept;

    Array& add(Value value);
    const std::vector<Value>& elements() const { return m_elements; }

private:
    std::vector<Value> m_elements;
};

struct Member;

class Object
{
public:
    Object();
    ~Object();
    Object(Object&&) noexcept;
    Object& operator=(Object&&) noexcept;

    Object& add(std::string name, Value value);
    const std::vector<Member>& members() const { return m_members; }

private:
    std::vector<Member> m_members;
};

class Value
{
public:
    Value() = default; // null
    Value(Null) {}
    Value(bool value) : m_content(value) {}
    Value(double value) : m_content(value) {}
    Value(int value) : m_content(static_cast<double>(value)) {}
    Value(std::string value) : m_content(std::move(value)) {}
    Value(const char* value) : m_content(std::string(value)) {}
    Value(Object value) : m_content(std::move(value)) {}
    Value(Array value) : m_content(std::move(value)) {}

    void accept(ConstVisitor& visitor) const;

private:
    std::variant<Null, bool, std::string, double, Object, Array> m_content;
};

struct Member
{
    std::string name;
    Value value;
};

} // namespace json
