/*
 * Builds JSON objects and arrays in memory, moves nested ones into their parents and compares the
 * writer's text character by character. The writer indents by one tab per nesting level, keeps
 * empty containers on one line and sets the number precision on the caller's stream.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "fitter/fenro/h/fenro_json_writer.h"

namespace {

std::string text_of(const json::Object& object)
{
    std::ostringstream out;
    json::Writer(out).write_object(object);
    return out.str();
}

TEST(JsonWriter, WritesNestedValuesTabIndented)
{
    json::Object object;
    object.add("a", 1);
    json::Array b;
    b.add(true).add("x");
    object.add("b", std::move(b));
    EXPECT_EQ(text_of(object), "{\n\t\"a\" : 1,\n\t\"b\" : [\n\t\ttrue,\n\t\t\"x\"\n\t]\n}");
}

TEST(JsonWriter, EmptyContainersAndEveryKindOfValue)
{
    json::Object object;
    object.add("o", json::Object());
    object.add("l", json::Array());
    object.add("n", json::Null{});
    object.add("f", false);
    object.add("h", 0.5);
    // Numbers are printed with 20 significant digits, which exposes the binary value nearest to
    // 0.1, while 0.5 is exact and stays short.
    object.add("t", 0.1);
    EXPECT_EQ(text_of(object), "{\n\t\"o\" : {},\n\t\"l\" : [],\n\t\"n\" : null,\n\t\"f\" : false,\n"
                               "\t\"h\" : 0.5,\n\t\"t\" : 0.10000000000000000555\n}");
    EXPECT_EQ(text_of(json::Object()), "{}");
}

TEST(JsonWriter, EscapesStringValuesButNotMemberNames)
{
    json::Object object;
    object.add("q\"\\", std::string("q\"\\ \b\f\n\r\t \x01\x1f \xc3\xa9"));
    EXPECT_EQ(text_of(object), "{\n\t\"q\"\\\" : \"q\\\"\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f \xc3\xa9\"\n}");
}

TEST(JsonWriter, DepthReturnsAndPrecisionStaysOnTheStream)
{
    std::ostringstream out;
    json::Writer writer(out);
    json::Array inner;
    json::Object k;
    k.add("k", 2);
    inner.add(std::move(k));
    writer.write_array(inner);
    // The second array starts again at the left margin, so the writer's depth is back at zero
    // after the first.
    writer.write_array(inner);
    out << ' ' << 1.0 / 3;
    EXPECT_EQ(out.str(), "[\n\t{\n\t\t\"k\" : 2\n\t}\n][\n\t{\n\t\t\"k\" : 2\n\t}\n] 0.33333333333333331483");
}

}  // namespace
