/*
 * Pins the byte encoding, the type hashes and the failure reports of the KTL tie serialiser.
 * Values go through bytes_of, which runs tie_write into a string; the tests then compare that
 * string, print it with hex, or hand it to read_all, which runs tie_read and expects no byte to be
 * left over. Damaged or hand-written strings take the same road through read_all, where the reader
 * has to throw. The small records and the two id types exist to show what enters a hash: the order
 * and types of the tied members, and whether an id opted in to hash as its integer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "kcore/h/kgl_forest_tie.h"
#include "kcore/h/ktl_strong_id.h"
#include "kcore/h/ktl_tie_details_sys.h"

namespace {
// Declared ahead of the other types because the specialisation below has to name it from outside
// the unnamed namespace.
struct SPACE64;
}

// An explicit specialisation must come before the first use that would instantiate the general
// template, so this stays above all tests that hash or write an ID64.
template <>
inline constexpr bool KTL::TIE_HASH_AS_MEMBER<KTL::STRONG_ID<SPACE64, std::int64_t, -1>> = true;

namespace {

using KTL::TIE_DESERIALIZE_FAILURE;
using KTL::TIE_INPUT;
using KTL::TIE_WRITER;

// A tag that is never defined; it only makes ID32 a type of its own.
struct SPACE32;
using ID32 = KTL::STRONG_ID<SPACE32, std::uint32_t, 4294967295u>;
// The same type as the one declared above: an unnamed namespace reopened in one source file is one
// namespace, so the opt-in applies to this ID64.
struct SPACE64;
using ID64 = KTL::STRONG_ID<SPACE64, std::int64_t, -1>;

// Ties no members, so it is written as no bytes at all, without even a marker.
struct EMPTY_RECORD {
    auto tie() const { return std::tie(); }
};

// Two records of one shape under different names: their descriptions are equal.
struct PORT {
    std::uint16_t id = 0;
    std::uint16_t index = 0;
    auto tie() const { return std::tie(id, index); }
    // Reading fills the members through these non-const references. The records below are only
    // hashed and do without such an overload.
    auto tie() { return std::tie(id, index); }
};
struct RENAMED_PORT {
    std::uint16_t kind = 0;
    std::uint16_t bit = 0;
    auto tie() const { return std::tie(kind, bit); }
};
// Has the same member declarations as UNSWAPPED and differs only in the order inside tie(), so
// unequal hashes show that the tied order counts.
struct SWAPPED {
    std::uint32_t a = 0;
    std::uint16_t b = 0;
    auto tie() const { return std::tie(b, a); }
};
struct UNSWAPPED {
    std::uint32_t a = 0;
    std::uint16_t b = 0;
    auto tie() const { return std::tie(a, b); }
};

// Encodes one value into a string. A null separator adds nothing between the bytes; otherwise the
// separator text follows each byte.
template <class T>
std::string bytes_of(const T& value, bool with_hash = false, const char* separator = nullptr)
{
    std::ostringstream out;
    KTL::tie_write(value, TIE_WRITER{separator, &out}, with_hash);
    return out.str();
}

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // Plain char may be signed: 0xFF would become -1 and b >> 4 a negative index into the
        // digits. As an unsigned char it gives 15 and 15, "FF".
        const auto b = static_cast<unsigned char>(c);
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Decodes exactly one T. Bad input leaves by exception before the at_end check, so that check only
// catches a reader that stops too early. The reader works on pointers into `bytes`, which must
// outlive it.
template <class T>
T read_all(const std::string& bytes)
{
    TIE_INPUT in(reinterpret_cast<const unsigned char*>(bytes.data()),
                 reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
    T value = KTL::tie_read<T>(in);
    EXPECT_TRUE(in.at_end());
    return value;
}

// Integers have a fixed width, low byte first. Strings and vectors start with an 8-byte element
// count, while a variant or optional starts with a single byte.
TEST(TieEncoding, ExampleBytes)
{
    EXPECT_EQ(hex(bytes_of(std::uint16_t{0x1234})), "34 12");
    EXPECT_EQ(hex(bytes_of(std::int32_t{-1})), "FF FF FF FF");
    EXPECT_EQ(hex(bytes_of(true)), "01");
    EXPECT_EQ(hex(bytes_of(std::string())), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(bytes_of(std::string("ab"))), "02 00 00 00 00 00 00 00 61 62");
    EXPECT_EQ(hex(bytes_of(std::vector<std::uint16_t>{1, 2})), "02 00 00 00 00 00 00 00 01 00 02 00");
    using VAR = std::variant<std::int32_t, bool, std::uint64_t>;
    // One byte for the alternative, 2, then the eight bytes of the 64-bit 5: nine bytes, with no
    // padding to the widest alternative.
    EXPECT_EQ(hex(bytes_of(VAR(std::in_place_index<2>, 5))), "02 05 00 00 00 00 00 00 00");
    // An empty optional ends after its flag byte; no placeholder for the value follows.
    EXPECT_EQ(hex(bytes_of(std::optional<std::int32_t>())), "00");
    EXPECT_EQ(hex(bytes_of(std::optional<std::int32_t>(7))), "01 07 00 00 00");
    EXPECT_EQ(bytes_of(EMPTY_RECORD{}), "");
    // 1.0f has the bit pattern 0x3F800000, written low byte first like an integer.
    EXPECT_EQ(hex(bytes_of(1.0f)), "00 00 80 3F");
}

TEST(TieEncoding, SeparatorFollowsEveryByte)
{
    EXPECT_EQ(hex(bytes_of(std::uint16_t{0x1234}, false, ",")), "34 2C 12 2C");
    // The flag byte and the value byte each get a comma, the last one included, which makes four
    // bytes.
    EXPECT_EQ(bytes_of(std::optional<bool>(true), false, ","), std::string("\x01,\x01,", 4));
}

// Fixed numbers catch a change to the hash function itself. The comparisons in the next tests
// would still hold if every hash changed in step.
TEST(TieTypeHash, ReferenceValues)
{
    EXPECT_EQ(KTL::tie_type_hash_of<bool>(), 0x46f33a7e9666b9e3ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<char>(), 0xcf37b8e3d1935731ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<std::uint16_t>(), 0xf82e08d82f2b6512ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<std::uint32_t>(), 0x8487ced239f9d9d8ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<std::int64_t>(), 0x113c8f685aace128ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<float>(), 0x886503112549c987ULL);
    EXPECT_EQ(KTL::tie_type_hash_of<std::string>(), 0x5050b1964a35c87fULL);
    EXPECT_EQ(KTL::tie_type_hash_of<EMPTY_RECORD>(), 0x0db54d84b5f546cbULL);
    EXPECT_EQ(KTL::tie_type_hash_of<std::optional<std::string>>(), 0x2386f9c3de28a5beULL);
    EXPECT_EQ((KTL::tie_type_hash_of<std::variant<std::int32_t, bool, ID32>>()), 0x20ab7009060bdceaULL);
    EXPECT_EQ(KTL::tie_type_hash_of<std::tuple<std::uint32_t>>(), 0x67090248a514780aULL);
    EXPECT_EQ(KTL::tie_type_hash_of<ID32>(), 0x67090248a514780aULL);
}

TEST(TieTypeHash, StructureDecidesNamesDoNot)
{
    EXPECT_EQ(KTL::tie_type_hash_of<PORT>(), KTL::tie_type_hash_of<RENAMED_PORT>());
    EXPECT_NE(KTL::tie_type_hash_of<SWAPPED>(), KTL::tie_type_hash_of<UNSWAPPED>());
    // Width and signedness are both part of an integer's description.
    EXPECT_NE(KTL::tie_type_hash_of<std::int32_t>(), KTL::tie_type_hash_of<std::int64_t>());
    EXPECT_NE(KTL::tie_type_hash_of<std::int32_t>(), KTL::tie_type_hash_of<std::uint32_t>());
}

// An id that opted in describes itself as its integer, alone and inside records and containers; one that did not
// stays a one-member record.
TEST(TieTypeHash, OptedInIdHashesAsItsInteger)
{
    EXPECT_EQ(KTL::tie_type_hash_of<ID64>(), KTL::tie_type_hash_of<std::int64_t>());
    // The opt-in must also hold when the id is nested, here inside a pair inside a vector.
    EXPECT_EQ((KTL::tie_type_hash_of<std::vector<std::pair<ID64, std::int32_t>>>()),
              (KTL::tie_type_hash_of<std::vector<std::pair<std::int64_t, std::int32_t>>>()));
    EXPECT_NE(KTL::tie_type_hash_of<ID32>(), KTL::tie_type_hash_of<std::uint32_t>());
    EXPECT_EQ(bytes_of(ID64(-2)), bytes_of(std::int64_t{-2}));
    EXPECT_EQ(read_all<std::vector<ID64>>(bytes_of(std::vector<ID64>{ID64(3), ID64()})),
              (std::vector<ID64>{ID64(3), ID64()}));
}

TEST(TieRead, RoundTripsOfEveryKind)
{
    using VALUE = std::tuple<std::string, std::vector<PORT>, std::map<std::int32_t, std::string>,
                             std::variant<std::int32_t, bool, ID32>, std::optional<float>, std::array<std::uint8_t, 3>,
                             ID32, std::vector<bool>>;
    // Covers a negative key, an empty string and a vector<bool>, whose elements are proxies rather
    // than bool references.
    const VALUE value{"name",    {{1, 2}, {3, 4}}, {{-5, "x"}, {6, ""}}, ID32(9), 2.5f,
                      {7, 8, 9}, ID32(11),         {true, false}};
    const VALUE back = read_all<VALUE>(bytes_of(value));
    EXPECT_EQ(std::get<0>(back), "name");
    ASSERT_EQ(std::get<1>(back).size(), 2u);
    EXPECT_EQ(std::get<1>(back)[1].index, 4);
    EXPECT_EQ(std::get<2>(back), std::get<2>(value));
    EXPECT_EQ(std::get<ID32>(std::get<3>(back)).value, 9u);
    EXPECT_EQ(std::get<4>(back), 2.5f);
    EXPECT_EQ(std::get<5>(back), std::get<5>(value));
    EXPECT_EQ(std::get<6>(back), ID32(11));
    EXPECT_EQ(std::get<7>(back), std::get<7>(value));
    // PORT has no equality operator, so comparing the encodings again covers the fields that the
    // checks above leave out.
    EXPECT_EQ(bytes_of(back), bytes_of(value));
}

TEST(TieRead, MapKeepsTheFirstOfARepeatedKey)
{
    // Written as a vector of pairs, since a map cannot hold key 1 twice. Both map types read this
    // layout: a count of 3, then the pairs. The pair {1, 20} is consumed but dropped, leaving two
    // entries.
    const std::string bytes = bytes_of(std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 10}, {1, 20}, {2, 30}});
    const auto map = read_all<std::map<std::int32_t, std::int32_t>>(bytes);
    EXPECT_EQ(map, (std::map<std::int32_t, std::int32_t>{{1, 10}, {2, 30}}));
    const auto dense = read_all<KTL::DENSE_HASH<std::int32_t, std::int32_t>>(bytes);
    EXPECT_EQ(dense.size(), 2u);
    EXPECT_EQ(dense.at(1), 10);
}

TEST(TieWrite, DenseHashWritesOnlyOccupiedSlots)
{
    KTL::DENSE_HASH<std::int32_t, std::int32_t> table;
    for (int i = 0; i < 10; ++i) table.insert(i, i * 2);
    table.erase(3);
    table.erase(7);
    const std::string bytes = bytes_of(table);
    // Ten inserts less two erases leave 8 entries: 8 bytes of count, then 8 pairs of 4 + 4 bytes,
    // 72 in all.
    EXPECT_EQ(bytes.size(), 8u + 8u * 8u);
    // The explicit length keeps the zero bytes; without it the string would end at the first of
    // them.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x08\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(bytes_of(table), bytes);
}

TEST(TieRead, BadInputFailsWithWhereAndWhat)
{
    using VALUE = std::tuple<std::string, float, std::variant<std::int32_t, bool, ID32>>;
    // 8 + 2 bytes for the string, 4 for the float and 1 + 1 for the variant make 16, so the cuts
    // run from 0 to 15.
    const std::string good = bytes_of(VALUE{"ab", 1.5f, true});
    // Cut at every byte, a value boundary included, only the whole input reads.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_THROW(read_all<VALUE>(good.substr(0, cut)), TIE_DESERIALIZE_FAILURE) << cut;
    }
    using VARIANT3 = std::variant<std::int32_t, bool, ID32>;
    struct CASE {
        std::string bytes;
        // Lambdas without captures convert to this pointer, so each case can pick the type it
        // reads.
        void (*read)(const std::string&);
        const char* what;
    };
    // A bad variant index or bool is reported at the position just past the offending byte, a cut
    // integer at its start. The huge count must be refused before any storage is requested, or a
    // different exception would escape the handler below.
    const CASE cases[] = {
        {std::string("\x03", 1), [](const std::string& b) { read_all<VARIANT3>(b); },
         "variant index 3 of 3 alternatives at byte 1"},
        {std::string("\x01\x02", 2), [](const std::string& b) { read_all<VARIANT3>(b); },
         "bool byte 2 is neither 0 nor 1 at byte 2"},
        {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8), [](const std::string& b) { read_all<std::string>(b); },
         "element count 9223372036854775807 exceeds the 0 bytes left at byte 8"},
        {std::string("\x02\0\0\0\0\0\0\0\x01", 9),
         [](const std::string& b) { read_all<std::vector<std::uint16_t>>(b); },
         "element count 2 exceeds the 1 bytes left at byte 8"},
        {std::string("\x34\x12", 2), [](const std::string& b) { read_all<std::uint32_t>(b); },
         "input ends inside an integer at byte 0"},
    };
    for (const CASE& c : cases) {
        try {
            c.read(c.bytes);
            ADD_FAILURE() << c.what;
        } catch (const TIE_DESERIALIZE_FAILURE& failure) {
            // Searches for a part of the message, so text around it may change freely.
            EXPECT_NE(std::string(failure.what()).find(c.what), std::string::npos) << failure.what();
        }
    }
    // A fixed-size array takes only its own count.
    EXPECT_THROW((read_all<std::array<std::uint8_t, 2>>(bytes_of(std::vector<std::uint8_t>{1, 2, 3}))),
                 TIE_DESERIALIZE_FAILURE);
}

using FOREST = KGL::FOREST<std::int32_t, std::int32_t>;

TEST(TieForest, RoundTripKeepsFreedRecordsAndRefusesBrokenLinks)
{
    FOREST forest;
    const std::int32_t root = forest.add_root(1);
    const std::int32_t child = forest.append_child(root, 2);
    const std::int32_t doomed = forest.append_child(root, 3);
    forest.erase_subtree(doomed);
    const std::string bytes = bytes_of(forest);
    const FOREST back = read_all<FOREST>(bytes);
    // The erased node keeps its record and is only marked as freed, hence three records with one
    // free.
    EXPECT_EQ(back.nodes().size(), 3u);
    EXPECT_EQ(back.free_count(), 1);
    EXPECT_TRUE(back.is_freed(doomed));
    EXPECT_EQ(bytes_of(back), bytes);

    // The child's parent link (4 bytes after its payload) pointed elsewhere, then a loop of roots.
    std::string wrong_parent = bytes;
    // Skips the 8-byte count and then 24 bytes per record: a child with id 1 starts at byte 32,
    // and byte 52 is changed.
    const std::size_t child_record = 8 + 24 * static_cast<std::size_t>(child);
    wrong_parent[child_record + 20] = 1;
    EXPECT_THROW(read_all<FOREST>(wrong_parent), TIE_DESERIALIZE_FAILURE);
    // Starts again from the good bytes, so that each damaged copy holds a single error. A walk
    // along these siblings would never end.
    std::string looped = bytes;
    looped[8 + 16] = 0;  // the root's next sibling is itself
    EXPECT_THROW(read_all<FOREST>(looped), TIE_DESERIALIZE_FAILURE);
}

}  // namespace
