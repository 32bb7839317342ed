// Loading plug-ins through dlopen, binding their methods by declaration text and calling them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/graphics.h"
#include "runtime/memory_block.h"
#include "runtime/plugin_host.h"

namespace {

using runtime::RuntimeString;
using runtime::Value;

class LoaderTest : public ::testing::Test {
 protected:
  // Runs once before the tests of this suite. The plug-in stays loaded and its registrations are
  // shared, so tests must not assume a fresh registry or fresh plug-in counters.
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(runtime::LoadPlugin(FIXTURE_PLUGIN, &error)) << error;
  }

  // Throws when binding fails, since the ASSERT macros cannot be used in a function that returns a
  // value. GoogleTest reports the exception as a failure of the calling test.
  static runtime::Method Bind(const std::string& text) {
    std::string error;
    auto m = runtime::BindMethod(text, &error);
    if (!m) throw std::runtime_error(error);
    return *m;
  }
};

// The fixture's entry point announces 7 while it is being loaded.
TEST_F(LoaderTest, AnnouncedVersionIsKept) {
  EXPECT_EQ(runtime::AnnouncedPluginVersion(), 7);
}

// The fixture offers twelve methods and ten remain: the second "Calls" and the unparsable "Broken"
// are dropped without stopping the others. The class extension method Twice is not listed here
// either.
TEST_F(LoaderTest, MethodsRegisterInOrderAndDuplicatesOrBadDeclarationsAreRefused) {
  const std::vector<std::string> expected = {
      "Sum(a as Integer, b as Integer) as Integer",
      "Ten(a as integer,b as integer,c as integer,d as integer,e as integer,f as integer,g as "
      "integer,h as integer,i as integer,j as integer) as Integer",
      "Repeat(s as String, n as Integer) as String",
      "IsNull(s as String) as Integer",
      "NullResult() as String",
      "NoResult()",
      "Calls() as Integer",
      "Lines(g as Graphics, n as Integer) as Integer",
      "UnansweredEntries() as Integer",
      "AnsweredUnknownNames() as Integer",
  };
  EXPECT_EQ(runtime::RegisteredMethods(), expected);
}

// Both methods count wrong answers inside the plug-in, so 0 is the passing result for each.
TEST_F(LoaderTest, ResolverAnswersEveryEntryAndNullForOtherNames) {
  EXPECT_EQ(Bind("UnansweredEntries() as Integer").CallInteger({}), 0);
  EXPECT_EQ(Bind("AnsweredUnknownNames() as Integer").CallInteger({}), 0);
}

// A repeated load counts as success, and the registry must keep the same entries in the same
// order.
TEST_F(LoaderTest, LoadingTheSameLibraryAgainRegistersNothingNew) {
  const auto before = runtime::RegisteredMethods();
  std::string error;
  EXPECT_TRUE(runtime::LoadPlugin(FIXTURE_PLUGIN, &error)) << error;
  EXPECT_EQ(runtime::RegisteredMethods(), before);
}

TEST_F(LoaderTest, MissingLibraryIsReportedWithItsPath) {
  std::string error;
  EXPECT_FALSE(runtime::LoadPlugin("/nonexistent/libnothing.so", &error));
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test. The path begins at index 28 of the message; the later search from index 30 therefore
  // skips that first mention and finds only a second one.
  EXPECT_EQ(error.rfind("cannot load plug-in library /nonexistent/libnothing.so: ", 0), 0u)
      << error;
  // Named once: the loader's own text, which begins with the path, is not repeated whole.
  EXPECT_EQ(error.find("/nonexistent/libnothing.so", 30), std::string::npos) << error;
}

// This library exists and opens, so the failure comes from the lookup of the entry point and has
// its own message.
TEST_F(LoaderTest, LibraryWithoutEntryPointIsReported) {
  std::string error;
  EXPECT_FALSE(runtime::LoadPlugin(FIXTURE_NO_ENTRY, &error));
  EXPECT_EQ(error, std::string("plug-in library ") + FIXTURE_NO_ENTRY +
                       " has no entry point VuskPluginMain");
}

// The text is the key as it stands, with no parsing or tidying: even one missing blank or a
// different letter case fails. The error repeats the requested text in quotes.
TEST_F(LoaderTest, BindingNeedsTheExactDeclarationText) {
  const std::vector<std::string> not_registered = {
      "Sum(a as Integer,b as Integer) as Integer",   // blank missing
      "sum(a as Integer, b as Integer) as Integer",  // letter case
      "Sum",
      "",
  };
  for (const std::string& text : not_registered) {
    std::string error;
    EXPECT_FALSE(runtime::BindMethod(text, &error)) << text;
    EXPECT_EQ(error, "no method registered as \"" + text + "\"");
  }
  // The error argument may be left out.
  EXPECT_TRUE(runtime::BindMethod("Sum(a as Integer, b as Integer) as Integer"));
}

TEST_F(LoaderTest, IntegerCalls) {
  EXPECT_EQ(Bind("Sum(a as Integer, b as Integer) as Integer").CallInteger({40, 2}), 42);
  EXPECT_EQ(Bind("Sum(a as Integer, b as Integer) as Integer").CallInteger({-5, -7}), -12);
  // Looked up by name alone, which spares the test the long declaration text.
  const auto ten = runtime::FindMethodByName("Ten");
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->CallInteger({1, 2, 3, 4, 5, 6, 7, 8, 9, 0}), 987654321);
  const auto calls = Bind("Calls() as Integer");
  const int32_t before = calls.CallInteger({});
  // A method without a result reports 0 through CallInteger. The counter is compared with its
  // earlier value because it keeps counting for as long as the plug-in is loaded.
  EXPECT_EQ(Bind("NoResult()").CallInteger({}), 0);
  EXPECT_EQ(calls.CallInteger({}), before + 1);
}

// CallInteger throws on a wrong argument count or a method with String types, whereas Call returns
// an empty result and fills in an error text.
TEST_F(LoaderTest, CallIntegerRefusesOtherShapes) {
  EXPECT_THROW(Bind("Sum(a as Integer, b as Integer) as Integer").CallInteger({1}),
               std::invalid_argument);
  EXPECT_THROW(Bind("Repeat(s as String, n as Integer) as String").CallInteger({1, 2}),
               std::invalid_argument);
}

TEST_F(LoaderTest, StringArgumentsAndResults) {
  const auto repeat = Bind("Repeat(s as String, n as Integer) as String");
  // The explicit length 3 keeps the NUL byte inside the string; three copies then make 9 bytes,
  // which shows that neither direction stops at a NUL.
  std::vector<Value> args = {RuntimeString::FromBytes(std::string("a\0b", 3)), int32_t{3}};
  auto result = repeat.Call(args);
  ASSERT_TRUE(result);
  const auto& s = std::get<RuntimeString>(*result);
  EXPECT_EQ(s.bytes(), std::string_view("a\0ba\0ba\0b", 9));
  EXPECT_EQ(s.ref_count(), 1);  // the runtime holds the one reference

  const auto is_null = Bind("IsNull(s as String) as Integer");
  // A default-constructed RuntimeString reaches the plug-in as a null pointer, not as an empty
  // string.
  std::vector<Value> null_arg = {RuntimeString()};
  EXPECT_EQ(std::get<int32_t>(*is_null.Call(null_arg)), 1);

  // The call succeeds and holds a null string, which is different from the empty optional of a
  // refused call.
  auto null_result = Bind("NullResult() as String").Call({});
  ASSERT_TRUE(null_result);
  EXPECT_TRUE(std::get<RuntimeString>(*null_result).is_null());
}

TEST_F(LoaderTest, GraphicsArgumentReceivesLines) {
  runtime::Graphics g;
  // The cast to the base pointer gives Value the object type it stores; the runtime passes the
  // plug-in a handle from which its line calls reach g.
  std::vector<Value> args = {static_cast<runtime::RuntimeObject*>(&g), int32_t{2}};
  auto result = Bind("Lines(g as Graphics, n as Integer) as Integer").Call(args);
  ASSERT_TRUE(result);
  EXPECT_EQ(std::get<int32_t>(*result), 2);
  const std::vector<runtime::Graphics::Line> expected = {{0, 1, 2, 3}, {1, 2, 3, 4}};
  EXPECT_EQ(g.lines(), expected);
}

// Arguments are checked before the plug-in is entered, and the message names the method and the
// offending parameter. When both the count and the types could be wrong, as in an incomplete list,
// the count is reported.
TEST_F(LoaderTest, MismatchedArgumentsAreRefusedWithAMessage) {
  const auto repeat = Bind("Repeat(s as String, n as Integer) as String");
  runtime::MemoryBlock block(4);
  struct Case {
    std::vector<Value> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{RuntimeString::FromBytes("x")}, "Repeat: takes 2 argument(s), got 1"},
      {{int32_t{1}, int32_t{2}}, "Repeat: argument s must be String"},
      {{RuntimeString::FromBytes("x"), RuntimeString::FromBytes("2")},
       "Repeat: argument n must be Integer"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that no message can carry over from the case before.
    std::string error;
    EXPECT_FALSE(repeat.Call(c.args, &error));
    EXPECT_EQ(error, c.error);
  }
  // A Graphics parameter takes a graphics object only.
  std::vector<Value> wrong_object = {static_cast<runtime::RuntimeObject*>(&block), int32_t{1}};
  // The block is a valid runtime object, so this shows that the check looks at the kind of object
  // and not merely at whether one was given.
  std::string error;
  EXPECT_FALSE(Bind("Lines(g as Graphics, n as Integer) as Integer").Call(wrong_object, &error));
  EXPECT_EQ(error, "Lines: argument g must be Graphics");
}

// The declaration lists only v, but the instance has to come first in the argument list. The
// method is found only under the class it extends, so neither Graphics nor the global lookup knows
// it.
TEST_F(LoaderTest, ClassExtensionMethodTakesItsInstanceFirst) {
  const auto twice = runtime::FindClassMethod("MemoryBlock", "Twice");
  ASSERT_TRUE(twice);
  EXPECT_TRUE(twice->has_receiver());
  runtime::MemoryBlock block(8);
  std::vector<Value> args = {static_cast<runtime::RuntimeObject*>(&block), int32_t{21}};
  EXPECT_EQ(std::get<int32_t>(*twice->Call(args)), 42);
  EXPECT_FALSE(runtime::FindClassMethod("Graphics", "Twice"));
  // Not a global method.
  EXPECT_FALSE(runtime::FindMethodByName("Twice"));
}

}  // namespace
