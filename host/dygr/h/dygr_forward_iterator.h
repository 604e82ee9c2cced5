#pragma once
// Forward iteration over the routing-graph description's block records through a polymorphic cursor that
// the iterator owns (null for an empty walk). Each description walk supplies its own cursor kind.

#include <iterator>
#include <memory>

class DYGR_BLK_PHYSICAL_IMPLEMENTATION;
class DYGR_BLK_PORT_INFO;
class DYGR_BLK_SUBBLOCK_INFO;
class DYGR_BLK_TYPE_INFO;
class DYGR_PLACE_BLOCK;

template <class T>
class DYGR_FORWARD_ITERATOR
{
public:
    class CURSOR
    {
    public:
        virtual ~CURSOR() = default;
        virtual bool at_end() const = 0;
        virtual T current() const = 0;
        virtual void advance() = 0;
        virtual std::unique_ptr<CURSOR> clone() const = 0;
    };

    using value_type = T;
    using difference_type = std::ptrdiff_t;

    DYGR_FORWARD_ITERATOR() = default;
    explicit DYGR_FORWARD_ITERATOR(std::unique_ptr<CURSOR> cursor) : m_cursor(std::move(cursor)) {}
    DYGR_FORWARD_ITERATOR(const DYGR_FORWARD_ITERATOR& other)
        : m_cursor(other.m_cursor ? other.m_cursor->clone() : nullptr)
    {
    }
    DYGR_FORWARD_ITERATOR& operator=(const DYGR_FORWARD_ITERATOR& other)
    {
        if (this != &other)
            m_cursor = other.m_cursor ? other.m_cursor->clone() : nullptr;
        return *this;
    }
    DYGR_FORWARD_ITERATOR(DYGR_FORWARD_ITERATOR&&) noexcept = default;
    DYGR_FORWARD_ITERATOR& operator=(DYGR_FORWARD_ITERATOR&&) noexcept = default;
    ~DYGR_FORWARD_ITERATOR() = default;

    T operator*() const { return m_cursor->current(); }
    DYGR_FORWARD_ITERATOR& operator++()
    {
        m_cursor->advance();
        return *this;
    }
    void operator++(int) { ++*this; }
    bool at_end() const { return !m_cursor || m_cursor->at_end(); }
    friend bool operator==(const DYGR_FORWARD_ITERATOR& it, std::default_sentinel_t) { return it.at_end(); }

private:
    std::unique_ptr<CURSOR> m_cursor;
};

// Instantiated once, in the host library, for the five block records both fitter libraries walk.
extern template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_PHYSICAL_IMPLEMENTATION*>;
extern template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_PORT_INFO*>;
extern template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_SUBBLOCK_INFO*>;
extern template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_TYPE_INFO*>;
extern template class DYGR_FORWARD_ITERATOR<const DYGR_PLACE_BLOCK*>;
