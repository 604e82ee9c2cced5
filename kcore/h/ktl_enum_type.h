#pragma once

// An enumeration value carried as a plain integer, the form the host passes enumerated parameters in.
class KTL_ENUM_BASE {
public:
    KTL_ENUM_BASE() = default;
    explicit KTL_ENUM_BASE(int value) : m_value(value) {}
    KTL_ENUM_BASE(const KTL_ENUM_BASE&) = default;
    KTL_ENUM_BASE& operator=(const KTL_ENUM_BASE&) = default;
    virtual ~KTL_ENUM_BASE() = default;

    int get_int_value() const { return m_value; }

private:
    int m_value = 0;
};

// The same value typed by its enumeration E; it adds nothing but the type.
template <class E>
class KTL_ENUM_TYPE final : public KTL_ENUM_BASE {
public:
    KTL_ENUM_TYPE() = default;
    explicit KTL_ENUM_TYPE(int value) : KTL_ENUM_BASE(value) {}
    KTL_ENUM_TYPE(E value) : KTL_ENUM_BASE(static_cast<int>(value)) {}

    E get_value() const { return static_cast<E>(get_int_value()); }
    friend bool operator==(const KTL_ENUM_TYPE& a, const KTL_ENUM_TYPE& b)
    {
        return a.get_int_value() == b.get_int_value();
    }
};
