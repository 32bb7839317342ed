/*
 * Feeds declaration texts to Declaration::Parse and compares the name, parameter types and result
 * type it returns, or expects an empty result when the text is malformed.
 */
#include <gtest/gtest.h>

#include "runtime/plugin_host.h"

namespace {

using runtime::Declaration;
using runtime::Type;

struct ParseCase {
  const char* text;
  const char* name;
  std::vector<Type> params;
  Type result;
};

// Type names match in either letter case, and a blank before the parenthesis is accepted. Without
// an "as" clause the result is Type::None, and a bare name such as "MakeRed" parses with no
// parameters. MemoryBlock comes out as the general Type::Object, while Graphics has a type of its
// own.
TEST(DeclarationTest, Parses) {
  const std::vector<ParseCase> cases = {
      {"Delay_It(tim as integer) as Integer", "Delay_It", {Type::Integer}, Type::Integer},
      {"Open_Drawer (TextOut as String) as String", "Open_Drawer", {Type::String}, Type::String},
      {"Get_Ports() as String", "Get_Ports", {}, Type::String},
      {"FaxDecode(graphicsObject as Graphics, FaxFile as String, Scale as String, Options as "
       "Integer) as Integer",
       "FaxDecode",
       {Type::Graphics, Type::String, Type::String, Type::Integer},
       Type::Integer},
      {"MakeRed", "MakeRed", {}, Type::None},
      {"MouseUp(X As Integer,Y As Integer)", "MouseUp", {Type::Integer, Type::Integer}, Type::None},
      {"MouseDown(X As Integer,Y As Integer) as Boolean",
       "MouseDown",
       {Type::Integer, Type::Integer},
       Type::Boolean},
      {"Tint(c as Color, m as MemoryBlock)", "Tint", {Type::Color, Type::Object}, Type::None},
  };
  for (const ParseCase& c : cases) {
    auto d = Declaration::Parse(c.text);
    // Must stop the test on failure, because the lines below dereference d.
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->name, c.name) << c.text;
    std::vector<Type> params;
    for (const auto& p : d->params) params.push_back(p.type);
    EXPECT_EQ(params, c.params) << c.text;
    EXPECT_EQ(d->result, c.result) << c.text;
  }
}

TEST(DeclarationTest, KeepsParameterNames) {
  auto d = Declaration::Parse("PCXEncode(TextOut as String,len as integer) as String");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->params.size(), 2u);
  EXPECT_EQ(d->params[0].name, "TextOut");
  EXPECT_EQ(d->params[1].name, "len");
}

// Each text breaks one rule: no name, a missing "as", an unclosed parenthesis, a trailing comma,
// or an incomplete result clause.
TEST(DeclarationTest, RefusesMalformedText) {
  for (const char* text : {"", "(a as Integer)", "F(a Integer)", "F(a as Integer",
                           "F(a as Integer,) as Integer", "F() Integer", "F() as "}) {
    EXPECT_FALSE(Declaration::Parse(text)) << text;
  }
}

}  // namespace
