// Scripts that carry answers into pages.

#include <gtest/gtest.h>

#include <string>

#include "bridge/page_script.hpp"

namespace korvel::bridge {
namespace {

TEST(AnswerScript, SuccessGoesToTheCallbackAndErrorsToTheErrorId) {
  EXPECT_EQ(answer_script(11, 22, Answer(Body(Json{{"a", {1, 2}}}))),
            R"(window.__BRIDGE_INTERNALS__.runCallback(11, {"a":[1,2]}))");
  EXPECT_EQ(answer_script(11, 22, Answer(Body(Json(nullptr)))),
            "window.__BRIDGE_INTERNALS__.runCallback(11, null)");
  EXPECT_EQ(answer_script(11, 22, Answer(std::unexpected(Json("Command x not found")))),
            R"(window.__BRIDGE_INTERNALS__.runCallback(22, "Command x not found"))");
  EXPECT_EQ(answer_script(4294967295U, 0, Answer(Body(Json(true)))),
            "window.__BRIDGE_INTERNALS__.runCallback(4294967295, true)");
}

TEST(AnswerScript, RawBytesBecomeAnArrayBufferBuiltFromBase64) {
  EXPECT_EQ(answer_script(1, 2, Answer(Body(Bytes{'M', 'a', 'n', 0xFF}))),
            "window.__BRIDGE_INTERNALS__.runCallback(1, (function(s){var b=atob(s),n=b.length,"
            "u=new Uint8Array(n);for(var i=0;i<n;i++)u[i]=b.charCodeAt(i);return u.buffer})"
            "(\"TWFu/w==\"))");
}

TEST(AnswerScript, EmbeddedJsonStaysValidScript) {
  const std::string text = "a\u2028b\u2029c</script>\"\\\n";
  EXPECT_EQ(script_json(Json(text)), R"("a\u2028b\u2029c</script>\"\\\n")");
  // Invalid UTF-8 from a command's error text is replaced, not thrown.
  EXPECT_EQ(script_json(Json(std::string("bad \xC3(", 6))), "\"bad \xEF\xBF\xBD(\"");
  EXPECT_EQ(script_string("main"), "\"main\"");
}

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},        {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : rows) {
    Bytes bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64_encode(bytes), encoded) << plain;
  }
  EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
}

}  // namespace
}  // namespace korvel::bridge
