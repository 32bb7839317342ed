// The barcode methods hand the engine's glyph text back unchanged, as a runtime string of
// exactly its length.
#include <string>
#include <vector>

#include "barcode_engine.h"
#include "plugin_fixture.h"

namespace {

using namespace plugintest;
using barcode::Method;

using FrameTest = PluginTest;

// Every test here calls a plug-in method by its registered name and compares the bytes with a
// direct call of the barcode engine on the same arguments, so the engine is the reference and no
// glyph text is spelled out. The table pairs a registered name with the engine method behind it,
// and a wrong pairing in the plug-in shows up as a difference in the bytes.
struct Entry {
  const char* name;
  Method method;
};

const std::vector<Entry> kMethods = {
    {"Barcode_EAN13", Method::EAN13},
    {"Barcode_EAN8", Method::EAN8},
    {"Barcode_ITF", Method::ITF},
    {"Barcode_Code39", Method::Code39},
    {"Barcode_Code128", Method::Code128},
    {"Barcode_ISBN", Method::ISBN},
    {"Barcode_Code93", Method::Code93},
    {"Barcode_RoyalMail", Method::RoyalMail},
    {"Barcode_Postnet", Method::Postnet},
    {"Barcode_KIX", Method::KIX},
    {"Barcode_UPCa", Method::UPCa},
    {"Barcode_DYNIXCodabar", Method::DYNIXCodabar},
    {"Barcode_ISSN", Method::ISSN},
    {"Barcode_ISMN", Method::ISMN},
    {"Barcode_Codabar", Method::Codabar},
    {"Barcode_Plessey", Method::Plessey},
    {"Barcode_ITFNoCheck", Method::ITFNoCheck},
    {"Barcode_EAN128", Method::EAN128},
    {"Barcode_Code128A", Method::Code128A},
    {"Barcode_Code128B", Method::Code128B},
};

struct Args {
  std::string data;
  int32_t size, height, bwrs, hu;
};

TEST_F(FrameTest, BarcodeMethodsReturnTheEnginesBytes) {
  const std::vector<Args> args = {
      {"123456789012", 100, 10, 0, 1},
      {"A1B2", 0, 0, 0, 2},
      {"", 12, 1, 5, 1},
      {"(01)12345678901231", 400, 200, 0, 1},
  };
  for (const Entry& e : kMethods) {
    for (const Args& a : args) {
      // None of the data strings holds a NUL, so c_str() hands the engine the same bytes that
      // Str() wraps for the plug-in.
      const std::string expected =
          barcode::Encode(e.method, a.data.c_str(), a.size, a.height, a.bwrs, a.hu);
      const Value result = Call(e.name, {Str(a.data), a.size, a.height, a.bwrs, a.hu});
      EXPECT_EQ(Bytes(result), expected) << e.name << " " << a.data;
      EXPECT_EQ(std::get<RuntimeString>(result).get()->length,
                static_cast<int32_t>(expected.size()));
    }
  }
}

TEST_F(FrameTest, DataIsReadUpToItsFirstNulAndANullStringIsEmpty) {
  // The length 9 keeps the NUL and the three digits after it. The literal is in two pieces because
  // \0678 would be read as the octal escape \067 followed by 8.
  const std::string with_nul(
      "12345\0"
      "678",
      9);
  // Entries are picked by position, 0 for EAN13 and 4 for Code128, so reordering the table changes
  // what is tested.
  for (const Entry& e : {kMethods[0], kMethods[4]}) {
    EXPECT_EQ(Bytes(Call(e.name, {Str(with_nul), 100, 10, 0, 1})),
              barcode::Encode(e.method, "12345", 100, 10, 0, 1));
    EXPECT_EQ(Bytes(Call(e.name, {Value(RuntimeString()), 100, 10, 0, 1})),
              barcode::Encode(e.method, "", 100, 10, 0, 1));
  }
}

TEST_F(FrameTest, CreateWidthStringAndEAN128EncodeReturnTheEnginesBytes) {
  for (const std::string& data : {std::string("\x82\x80\x8C\x81\x0D\x82"), std::string("AB"),
                                  std::string(""), std::string("(01)12345678901231(10)AB")}) {
    EXPECT_EQ(Bytes(Call("CreateWidthString", {Str(data)})),
              barcode::CreateWidthString(data.c_str()));
    EXPECT_EQ(Bytes(Call("EAN128Encode", {Str(data)})), barcode::EAN128Encode(data.c_str()));
  }
}

}  // namespace
