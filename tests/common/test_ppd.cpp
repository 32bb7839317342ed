// Printer descriptions made by the tests.
#include "test_ppd.h"

#include <sstream>

namespace testppd {

// Keyword and choice are inserted unescaped, so they must already be valid PPD words. With no
// options the result is just the fixed header with the model number.
std::string MinimalPpd(int model, const std::vector<std::pair<std::string, std::string>>& options) {
  std::ostringstream ppd;
  ppd << "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n"
         "*PCFileName: \"TEST.PPD\"\n"
         "*Manufacturer: \"Quorvelle\"\n"
         "*Product: \"(Test)\"\n"
         "*ModelName: \"Quorvelle Test\"\n"
         "*ShortNickName: \"Quorvelle Test\"\n"
         "*NickName: \"Quorvelle Test\"\n"
         "*PSVersion: \"(3010.000) 0\"\n"
         "*LanguageLevel: \"3\"\n"
         "*ColorDevice: False\n"
         "*DefaultColorSpace: Gray\n"
         "*FileSystem: False\n"
         "*Throughput: \"1\"\n"
         "*TTRasterizer: Type42\n"
         "*cupsVersion: 2.4\n"
         "*cupsModelNumber: "
      << model
      << "\n"
         "*cupsFilter: \"application/vnd.cups-raster 0 labelfilter\"\n";
  // A pair Speed and 4 gives an option Speed with DefaultSpeed 4 and the choices 4 and Other, each
  // with empty code. The keyword and choice also serve as their own display text after the slash.
  // A choice named Other would be listed twice.
  for (const auto& [keyword, choice] : options) {
    ppd << "*OpenUI *" << keyword << "/" << keyword << ": PickOne\n"
        << "*Default" << keyword << ": " << choice << "\n"
        << "*" << keyword << " " << choice << "/" << choice << ": \"\"\n"
        << "*" << keyword << " Other/Other: \"\"\n"
        << "*CloseUI: *" << keyword << "\n";
  }
  return ppd.str();
}

}  // namespace testppd
