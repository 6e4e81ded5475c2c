// The fast JSON reader against Json::parse, the reader of record: what it
// reads must be exactly what Json::parse gives, and what it leaves goes to
// Json::parse, which words the fault.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/json_reader.hpp"
#include "bridge/call_message.hpp"
#include "support/same_json.hpp"

namespace korvel::bridge {
namespace {

// Two questions make up an outcome: does the fast reader give a value, and does Json::parse? The
// fourth combination, a text read here that Json::parse refuses, has no name because no row may
// have it.
enum class Outcome {
  Reads,        // the fast reader reads it, as Json::parse does
  LeavesValid,  // left to Json::parse, which reads it
  LeavesFault,  // left to Json::parse, which refuses it
};

// Catches the library's base exception, not just its parse error: a number too large for a double,
// such as 1e400, is reported as out of range and would otherwise escape and end the test.
std::optional<Json> slow_read(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// A literal turned into a std::string ends at its first NUL, so the byte is added as a character
// and the rest appended after it.
std::string with_nul(std::string_view before, std::string_view after) {
  std::string text(before);
  text += '\0';
  text += after;
  return text;
}

TEST(JsonReader, ReadsExactlyWhatJsonParseReads) {
  struct Row {
    // Held as std::string so that the length travels with the text and rows can contain a NUL.
    // Where one follows a complete object, Json::parse reads the object and ignores what comes
    // after, even "junk"; where it comes before the closing brace, the object is unfinished and
    // refused.
    std::string text;
    // Valid texts may be left too, which costs a second reading but not a wrong value. That is why
    // "-0" inside a string is allowed to send the whole text to Json::parse, while "-01" in a
    // string and the number -0.0 are not held back.
    Outcome outcome;
  };
  // The number rows sit on the edges. 18446744073709551615 is the largest unsigned 64-bit value,
  // and one more is left to Json::parse. 9007199254740993 is 2^53 + 1, exact as an integer but
  // rounded to ...992 when written with ".0". 2.4703282292062327e-324 lies just under half the
  // smallest double and becomes 0, while the same digits ending in 8 lie just over half and become
  // that smallest double.
  const Row rows[] = {
      // Values and layout.
      {"{}", Outcome::Reads},
      {R"({"s":"x","t":true,"f":false,"n":null,"a":[],"o":{}})", Outcome::Reads},
      {" \t\r\n{ \"a\" :\n[ 1 , {\"b\":[[]]} ] }\r\n ", Outcome::Reads},
      {R"({"a":{"b":{"c":[1,[2,[3]],{"d":null}]}},"e":[{"f":"g"}]})", Outcome::Reads},
      // Integers: unsigned unless written with a minus, as Json::parse types them.
      {R"({"a":0,"b":5,"c":-1,"d":-9223372036854775808,"e":9223372036854775807})", Outcome::Reads},
      {R"({"a":9223372036854775808,"b":18446744073709551615})", Outcome::Reads},
      // -0 is Json::parse's signed 0, which simdjson cannot tell from 0.
      {R"({"a":-0})", Outcome::LeavesValid},
      {R"({"a":[1,-0]})", Outcome::LeavesValid},
      {R"({"a":"from 1-0 down"})", Outcome::LeavesValid},
      {R"({"a":"2024-01-02","b":"-01","c":-0.0,"d":-0e3,"e":-0E-1})", Outcome::Reads},
      // Past 64 bits Json::parse reads a float.
      {R"({"a":18446744073709551616})", Outcome::LeavesValid},
      {R"({"a":-9223372036854775809})", Outcome::LeavesValid},
      {R"({"a":123456789012345678901234567890})", Outcome::LeavesValid},
      // Floats, to the last bit, at both ends of double's range.
      {R"({"a":0.1,"b":-12.5E-3,"c":1E5,"d":1e+5,"e":1.0,"f":123456789012345678901234567890e-10})",
       Outcome::Reads},
      {R"({"a":1.7976931348623157e308,"b":-1.7976931348623157e308,"c":4.9e-324})", Outcome::Reads},
      {R"({"a":2.4703282292062327e-324,"b":2.4703282292062328e-324,"c":1e-400,"d":-1e-400})",
       Outcome::Reads},
      {R"({"a":0.30000000000000004,"b":9007199254740993,"c":9007199254740993.0})", Outcome::Reads},
      {R"({"a":1e400})", Outcome::LeavesFault},
      {R"({"a":-1.7976931348623159e308})", Outcome::LeavesFault},
      // Number syntax.
      {R"({"a":01})", Outcome::LeavesFault},
      {R"({"a":-01})", Outcome::LeavesFault},
      {R"({"a":-00})", Outcome::LeavesFault},
      {R"({"a":1.})", Outcome::LeavesFault},
      {R"({"a":.1})", Outcome::LeavesFault},
      {R"({"a":1e})", Outcome::LeavesFault},
      {R"({"a":1e+})", Outcome::LeavesFault},
      {R"({"a":-})", Outcome::LeavesFault},
      {R"({"a":+1})", Outcome::LeavesFault},
      {R"({"a":0x10})", Outcome::LeavesFault},
      {R"({"a":NaN})", Outcome::LeavesFault},
      {R"({"a":Infinity})", Outcome::LeavesFault},
      {R"({"a":1x})", Outcome::LeavesFault},
      // Repeated members: the last one stands, containers included.
      {R"({"a":1,"a":2})", Outcome::Reads},
      {R"({"a":{"b":1},"b":0,"a":[2]})", Outcome::Reads},
      {R"({"a":[1],"a":{"c":{"d":1},"c":"e"}})", Outcome::Reads},
      // Strings.
      {R"({"a":"\"\\\/\b\f\n\r\t","b":"\u0041\u00e9\u4e2d\ud83d\ude00","c":"\u0000"})",
       Outcome::Reads},
      {R"({"a\u0000b":1,"\u00e9":2,"\"":3,"":4})", Outcome::Reads},
      {"{\"a\":\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\x7f\"}", Outcome::Reads},
      {R"({"a":"\ud800"})", Outcome::LeavesFault},
      {R"({"a":"\udc00"})", Outcome::LeavesFault},
      {R"({"a":"\ud800\u0041"})", Outcome::LeavesFault},
      {R"({"a":"\ud800\\n"})", Outcome::LeavesFault},
      {R"({"a":"\u12G4"})", Outcome::LeavesFault},
      {R"({"a":"\u12"})", Outcome::LeavesFault},
      {R"({"a":"\a"})", Outcome::LeavesFault},
      {R"({"a":"\x41"})", Outcome::LeavesFault},
      {"{\"a\":\"\xff\"}", Outcome::LeavesFault},
      {"{\"a\":\"\xc0\x80\"}", Outcome::LeavesFault},
      {"{\"a\":\"\xed\xa0\x80\"}", Outcome::LeavesFault},
      {"{\"a\":\"\xf4\x90\x80\x80\"}", Outcome::LeavesFault},
      {"{\"a\":\"\xe4\xb8\"}", Outcome::LeavesFault},
      {"{\"a\":\"\x01\"}", Outcome::LeavesFault},
      {"{\"a\":\"\x1f\"}", Outcome::LeavesFault},
      {"{\"a\":\"tab\there\"}", Outcome::LeavesFault},
      {"{\"a\xff\":1}", Outcome::LeavesFault},
      {R"({"a":"unclosed})", Outcome::LeavesFault},
      // NUL: Json::parse stops reading at one outside a string.
      {with_nul(R"({"a":")", R"("})"), Outcome::LeavesFault},
      {with_nul(R"({"a":1})", ""), Outcome::LeavesValid},
      {with_nul(R"({"a":1})", "junk"), Outcome::LeavesValid},
      {with_nul(R"({"a":1)", "}"), Outcome::LeavesFault},
      // Literals.
      {R"({"a":tru})", Outcome::LeavesFault},
      {R"({"a":truex})", Outcome::LeavesFault},
      {R"({"a":nul})", Outcome::LeavesFault},
      {R"({"a":nulls})", Outcome::LeavesFault},
      {R"({"a":True})", Outcome::LeavesFault},
      {R"({"a":falsey})", Outcome::LeavesFault},
      // Structure and what comes after it.
      {R"({"a":1} )", Outcome::Reads},
      {R"({"a":1} x)", Outcome::LeavesFault},
      {R"({"a":1}})", Outcome::LeavesFault},
      {R"({"a":1}{})", Outcome::LeavesFault},
      {R"({"a":[1]]})", Outcome::LeavesFault},
      {R"({"a":1)", Outcome::LeavesFault},
      {R"({"a":[1,2})", Outcome::LeavesFault},
      {R"({"a":[1,]})", Outcome::LeavesFault},
      {R"({"a":1,})", Outcome::LeavesFault},
      {R"({,"a":1})", Outcome::LeavesFault},
      {R"({"a" 1})", Outcome::LeavesFault},
      {R"({"a":1 "b":2})", Outcome::LeavesFault},
      {R"({"a"})", Outcome::LeavesFault},
      {R"({a:1})", Outcome::LeavesFault},
      {R"({'a':1})", Outcome::LeavesFault},
      {R"({"a":1,/*x*/"b":2})", Outcome::LeavesFault},
      {"{\"a\":\f1}", Outcome::LeavesFault},
      {"{\"a\":\v1}", Outcome::LeavesFault},
      {"{\"a\":\xc2\xa0"
       "1}",
       Outcome::LeavesFault},
      {"", Outcome::LeavesFault},
      {" ", Outcome::LeavesFault},
      {"{", Outcome::LeavesFault},
      {"}", Outcome::LeavesFault},
      // A byte order mark Json::parse passes over; texts that are not objects.
      {"\xef\xbb\xbf{\"a\":1}", Outcome::LeavesValid},
      {"[1,2]", Outcome::LeavesValid},
      {"1", Outcome::LeavesValid},
      {"\"x\"", Outcome::LeavesValid},
      {"null", Outcome::LeavesValid},
      {"[1,2", Outcome::LeavesFault},
  };
  for (const auto& row : rows) {
    // Uses the bridge's own nesting limit, which the rows marked as read stay within, so depth
    // does not decide an outcome in this table.
    const auto fast = read_json_object(row.text, kMaxNesting);
    const auto slow = slow_read(row.text);
    EXPECT_EQ(fast.has_value(), row.outcome == Outcome::Reads) << row.text;
    // Checks the table against Json::parse itself, so a row with the wrong outcome fails even when
    // the fast reader behaves as intended.
    EXPECT_EQ(slow.has_value(), row.outcome != Outcome::LeavesFault) << row.text;
    // Both must hold a value before either is dereferenced. If just one does, the two checks above
    // have reported the row already.
    if (fast && slow) {
      EXPECT_TRUE(test::same_json(*fast, *slow))
          << row.text << "\nfast: " << fast->dump() << "\nslow: " << slow->dump();
    }
  }
}

// A view of no buffer at all, as a post that is no text reads.
TEST(JsonReader, LeavesAnEmptyViewWithoutABuffer) {
  // Differs from the empty row in the table: that std::string has a buffer of its own, whereas
  // data() is null here.
  EXPECT_FALSE(read_json_object(std::string_view{}, kMaxNesting).has_value());
}

// Nesting counts the containers open at once, with the outer object as the first. Text exactly at
// the limit must be read and text one level deeper left, for arrays and objects alike.
TEST(JsonReader, LeavesTextNestedPastTheLimit) {
  const auto arrays = [](std::size_t levels) {
    // The object takes one level, so three levels give {"a":[[1]]}. Needs at least one level,
    // since zero minus one would wrap to an enormous count.
    return R"({"a":)" + std::string(levels - 1, '[') + "1" + std::string(levels - 1, ']') + "}";
  };
  // Three levels give {"a":{"a":{"a":1}}}. Built in a loop, so the helper itself needs no deeper
  // stack for a deeper text.
  const auto objects = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
    text += "1";
    text.append(levels, '}');
    return text;
  };
  // The small limits show that the argument is what counts: with a limit of 1, an object holding a
  // plain number is read and {"a":[1]} is left. kMaxNesting is the limit the bridge works with.
  for (const std::size_t limit : {std::size_t{1}, std::size_t{3}, kMaxNesting}) {
    for (const auto& text : {arrays(limit), objects(limit)}) {
      const auto fast = read_json_object(text, limit);
      // Asserted because the value is dereferenced next. Messages show the first 40 characters, as
      // texts at the largest limit are long.
      ASSERT_TRUE(fast.has_value()) << limit << ": " << text.substr(0, 40);
      EXPECT_TRUE(test::same_json(*fast, Json::parse(text))) << text.substr(0, 40);
      // The separate depth counter has to agree with the reader on what a level is; otherwise the
      // two would draw the line at different texts.
      EXPECT_EQ(json_nesting(text, limit), limit);
    }
    for (const auto& text : {arrays(limit + 1), objects(limit + 1)}) {
      EXPECT_FALSE(read_json_object(text, limit).has_value())
          << limit << ": " << text.substr(0, 40);
    }
  }
}

// Puts a single escape inside a megabyte of plain text, so the string cannot be taken over as it
// stands and must come out complete on both sides of the escape.
TEST(JsonReader, ReadsALargeStringWhole) {
  std::string blob(1 << 20, 'x');
  blob[12345] = '\\';
  blob.insert(12346, "u00e9");
  const std::string text = R"({"cmd":"c","payload":{"blob":")" + blob + R"("}})";
  const auto fast = read_json_object(text, kMaxNesting);
  ASSERT_TRUE(fast.has_value());
  EXPECT_TRUE(test::same_json(*fast, Json::parse(text)));
  // Of the 2^20 letters one gave way to the backslash, leaving 1048575, and the decoded é takes
  // two bytes in UTF-8: 1048577 in all. get_ref throws if the member is not a string.
  EXPECT_EQ((*fast)["payload"]["blob"].get_ref<const std::string&>().size(), (1u << 20) + 1);
}

}  // namespace
}  // namespace korvel::bridge
