// What VuskPluginMain registers, and in which order.
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "runtime/controls.h"

namespace {

using plugintest::PluginTest;

// Loads the plug-in and reads back what it left in the runtime: its version, global methods, class
// extension and control class. Declarations are compared as literal text, so letter case and
// blanks count as much as the types. Barcode supplies the parameter list that the barcode methods
// share, leaving their names as the difference.
std::string Barcode(const std::string& name) {
  return name +
         "(BarMainCode as String,size as integer,height as integer,bwrs as integer,hu as "
         "integer) as String";
}

using RegistrationTest = PluginTest;

TEST_F(RegistrationTest, AnnouncesVersion9) {
  EXPECT_EQ(runtime::AnnouncedPluginVersion(), 9);
}

TEST_F(RegistrationTest, RegistersThe32MethodsInTableOrder) {
  // Comparing whole vectors fixes the count and the order too, so a method added, dropped or moved
  // in the plug-in needs the same change here.
  const std::vector<std::string> expected = {
      "CreateWidthString(BarMainCode as String) as String",
      "FaxDecode(graphicsObject as Graphics, FaxFile as String, Scale as String, Options as "
      "Integer) as Integer",
      "Draw_RectXOR(offx as integer,offy as integer,offx3 as integer,offy3 as integer,offx2 as "
      "integer,offy2 as integer,x as integer,y as integer,w as integer,h as integer) as Integer",
      "SetFract_Enable(onoff as integer) as Integer",
      "Get_Ports() as String",
      "Delay_It(tim as integer) as Integer",
      "Print_Port(TextOut as String) as Integer",
      "Print_USB(TextOut as String,len as integer) as Integer",
      "PCXEncode(TextOut as String,len as integer) as String",
      Barcode("Barcode_EAN13"),
      Barcode("Barcode_EAN8"),
      Barcode("Barcode_ITF"),
      Barcode("Barcode_Code39"),
      Barcode("Barcode_Code128"),
      Barcode("Barcode_ISBN"),
      Barcode("Barcode_Code93"),
      Barcode("Barcode_RoyalMail"),
      Barcode("Barcode_Postnet"),
      Barcode("Barcode_KIX"),
      Barcode("Barcode_UPCa"),
      Barcode("Barcode_DYNIXCodabar"),
      Barcode("Barcode_ISSN"),
      Barcode("Barcode_ISMN"),
      Barcode("Barcode_Codabar"),
      Barcode("Barcode_Plessey"),
      Barcode("Barcode_ITFNoCheck"),
      Barcode("Barcode_EAN128"),
      "EAN128Encode(TextOut as String) as String",
      "Open_Drawer (TextOut as String) as String",
      "Get_Printers() as String",
      Barcode("Barcode_Code128A"),
      Barcode("Barcode_Code128B"),
  };
  EXPECT_EQ(runtime::RegisteredMethods(), expected);
}

TEST_F(RegistrationTest, TheSetupUtilityBindsDelayItByItsText) {
  std::string error;
  auto delay = runtime::BindMethod("Delay_It(tim as integer) as Integer", &error);
  ASSERT_TRUE(delay) << error;
  // Zero ticks let the bound method be called without a noticeable wait.
  EXPECT_EQ(delay->CallInteger({0}), 0);
}

TEST_F(RegistrationTest, OpenDrawerIsBoundOnlyWithItsBlank) {
  // The two texts differ in the blank before the parenthesis alone, which shows that binding
  // matches the text exactly. Lookup by the bare name Open_Drawer does not depend on it.
  EXPECT_TRUE(runtime::BindMethod("Open_Drawer (TextOut as String) as String"));
  EXPECT_FALSE(runtime::BindMethod("Open_Drawer(TextOut as String) as String"));
}

TEST_F(RegistrationTest, ExtendsMemoryBlockWithAddress) {
  auto address = runtime::FindClassMethod("MemoryBlock", "Address");
  // A fatal check, since the next line dereferences the result.
  ASSERT_TRUE(address);
  EXPECT_EQ(address->text(), "Address(offset as Integer) as Integer");
}

TEST_F(RegistrationTest, TheDefaultPathNamesTheBuiltLibrarysFile) {
  // Directories are cut off because the default path need not lie in the build tree. Without a
  // slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
  const auto file = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  EXPECT_EQ(file(runtime::DefaultPluginPath()), file(BARCODEPLUGIN_PATH));
}

TEST_F(RegistrationTest, RegistersTheBoxControl) {
  // Equality with a one-element vector also fails if a further control class is registered.
  EXPECT_EQ(runtime::RegisteredControlClasses(), std::vector<std::string>{"Box"});
}

}  // namespace
