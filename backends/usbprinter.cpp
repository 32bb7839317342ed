/*
 * Turns what a printer reports about itself into stable names and URIs, and finds the printer
 * again from such a URI. For the listing, ChoosePrinters keeps one interface per device,
 * IdentityOf derives its names and MakeUri writes the URI. For a job, ParseUri reads the URI back
 * and FindPrinter compares it with the printers present. Both directions build names with NamesOf
 * and Field, so a change to the shortening or trimming there affects whether existing queues still
 * find their printers. The functions keep no state between calls.
 */
#include "usbprinter.h"

#include <algorithm>
#include <map>

#include "status.h"
#include "uri.h"

namespace backend::usb {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Changes only ASCII letters, whatever the locale, so bytes of UTF-8 text outside ASCII have to
// match exactly.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Trimmed, cut to kMaxField bytes and trimmed again, so that a cut right after a blank
// leaves none at the end (a URI carries the field trimmed).
std::string Field(std::string_view value) {
  return std::string(Trim(Trim(value).substr(0, kMaxField)));
}

// Keeps make and model from being empty in a URI, because ParseUri rejects a URI that lacks
// either.
std::string OrUnknown(std::string value) {
  return value.empty() ? std::string("Unknown") : value;
}

std::string DeviceIdSerial(std::string_view device_id) {
  return Field(DeviceIdField(device_id, {"SN", "SERN", "SERIALNUMBER"}));
}

// The makers of label printers that the setup utility's identification and the printer
// descriptions know: the common name first, then other names their printers report as
// the make or put before the model.
struct Maker {
  // Unused places stay empty views, which NamedBy and ShortModel skip. A maker with a fifth name
  // needs a larger array.
  std::string_view names[4];
};

// The first name in a row ends up in URIs through CommonMake, so a new spelling there changes the
// URIs that the listing gives.
constexpr Maker kMakers[] = {
    {{"Zebra", "ZTC"}},  // ZTC: Zebra Technologies Corporation, before most models
    {{"TEC", "Toshiba TEC"}},
    {{"TSC"}},
    {{"Citizen"}},
    {{"Argox"}},
    {{"C-Itoh", "C.Itoh", "CItoh", "C Itoh"}},
    {{"Datamax"}},
    {{"Brady"}},
    {{"SATO"}},
    {{"Intermec"}},
    {{"Godex"}},
    {{"Quorvelle"}},
};

// True when `make` is `name` or begins with it as a word: "Zebra Technologies",
// "Datamax-O'Neil", "TSC Auto ID Technology Co., Ltd", but not "Tecnoprint".
bool NamedBy(std::string_view make, std::string_view name) {
  // The test for an empty name matters: an empty make would otherwise equal the first unused place
  // in the table and come out as "Zebra".
  if (name.empty() || !StartsWithNoCase(make, name)) return false;
  if (make.size() == name.size()) return true;
  const char next = make[name.size()];
  return IsBlank(next) || next == ',' || next == '-';
}

// Returns the first row with a matching name, or nullptr for a maker not in the table. The pointer
// leads into the constant table and stays valid.
const Maker* MakerOf(std::string_view make) {
  for (const Maker& maker : kMakers) {
    for (const std::string_view name : maker.names) {
      if (NamedBy(make, name)) return &maker;
    }
  }
  return nullptr;
}

struct Names {
  std::string make, model;
};

// Make and model as the listing names the printer when it reads `device_id` (empty when
// it cannot) and the string descriptors: in the short form, or as the printer reports
// them, as the listing did before it knew the short form.
Names NamesOf(const PrinterInterface& printer, std::string_view device_id, bool short_form) {
  // Make and model fall back separately, so one may come from the device ID and the other from a
  // string descriptor.
  std::string make = DeviceIdField(device_id, {"MFG", "MANUFACTURER"});
  if (make.empty()) make = Trim(printer.manufacturer);
  std::string model = DeviceIdField(device_id, {"MDL", "MODEL"});
  if (model.empty()) model = Trim(printer.product);
  if (short_form) {
    // The model is shortened while `make` still holds the reported text. For "Zebra Technologies"
    // and "Zebra Technologies ZT230" this leaves "ZT230"; with the make already cut to "Zebra",
    // only that word would go and "Technologies ZT230" would remain.
    model = ShortModel(model, make);
    make = CommonMake(make);
  }
  return {OrUnknown(Field(make)), OrUnknown(Field(model))};
}

bool NamesMatch(const UsbUri& uri, const PrinterInterface& printer) {
  const std::string make = Field(uri.make);
  const std::string model = Field(uri.model);
  // Tries up to four namings: with the device ID and without it, each in short form and as
  // reported. Make and model must both match within the same naming. The empty ID stands for a
  // listing made when the ID could not be read.
  for (const std::string_view device_id :
       {std::string_view(printer.device_id), std::string_view()}) {
    for (const bool short_form : {true, false}) {
      const Names names = NamesOf(printer, device_id, short_form);
      if (EqualNoCase(make, names.make) && EqualNoCase(model, names.model)) return true;
    }
  }
  return false;
}

// Unlike the names, serial numbers are compared with letter case. `serial` must not be empty, or
// it would match any printer lacking one of the two serial numbers; FindPrinter handles that case
// beforehand.
bool SerialMatches(std::string_view serial, const PrinterInterface& printer) {
  return serial == Field(printer.serial) || serial == DeviceIdSerial(printer.device_id);
}

// A lower rank is preferred and a negative one excludes the interface. Bidirectional comes first
// because it offers a back channel.
int ProtocolRank(int protocol) {
  switch (protocol) {
    case 2:
      return 0;
    case 1:
      return 1;
    case 3:
      return 2;
    default:
      return -1;  // IPP over USB and unknown protocols
  }
}

}  // namespace

std::string DeviceIdField(std::string_view device_id,
                          std::initializer_list<std::string_view> keys) {
  // Keys form the outer loop, so their order counts and not the order in the ID:
  // "MANUFACTURER:A;MFG:B" asked for MFG, then MANUFACTURER, gives "B".
  for (const std::string_view wanted : keys) {
    std::string_view rest = device_id;
    while (!rest.empty()) {
      const size_t end = rest.find(';');
      const std::string_view item = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // Splits at the first colon, so a value may contain more of them. Items without a colon are
      // passed over.
      const size_t colon = item.find(':');
      if (colon == std::string_view::npos) continue;
      if (EqualNoCase(Trim(item.substr(0, colon)), wanted)) {
        // The first item with the key decides, even if its value is empty; later keys are then not
        // tried and the result is "".
        return std::string(Trim(item.substr(colon + 1)));
      }
    }
  }
  return {};
}

std::string CommonMake(std::string_view make) {
  make = Trim(make);
  const Maker* maker = MakerOf(make);
  return std::string(maker ? maker->names[0] : make);
}

std::string ShortModel(std::string_view model, std::string_view make) {
  model = Trim(model);
  make = Trim(make);
  const Maker* maker = MakerOf(make);
  // The longest of the maker's names before a blank, as often as one is there
  // ("Zebra ZTC GK420d").
  for (;;) {
    // For "Zebra ZTC GK420d" of "Zebra Technologies" the first pass cuts 5 bytes, the second cuts
    // 3 and the third finds nothing, leaving "GK420d". The model gets shorter with each cut, so
    // the loop ends.
    size_t cut = 0;
    auto consider = [&](std::string_view name) {
      // The name must be followed by a blank. As the model is trimmed, something other than blanks
      // then follows too, so a cut leaves text behind: a model that is just "Zebra" stays whole.
      if (!name.empty() && name.size() > cut && model.size() > name.size() &&
          StartsWithNoCase(model, name) && IsBlank(model[name.size()])) {
        cut = name.size();
      }
    };
    consider(make);
    if (maker) {
      for (const std::string_view name : maker->names) consider(name);
    }
    if (cut == 0) return std::string(model);
    model = Trim(model.substr(cut));
  }
}

Identity IdentityOf(const PrinterInterface& printer) {
  Names names = NamesOf(printer, printer.device_id, true);
  Identity id{std::move(names.make), std::move(names.model), Field(printer.serial)};
  // The string descriptor comes first. SerialMatches accepts either source, so a URI made from one
  // still fits when the other is also present.
  if (id.serial.empty()) id.serial = DeviceIdSerial(printer.device_id);
  return id;
}

std::string MakeUri(const Identity& identity) {
  std::string uri = std::string(kScheme) + "://" + PercentEncode(identity.make) + "/" +
                    PercentEncode(identity.model);
  if (!identity.serial.empty()) uri += "?serial=" + PercentEncode(identity.serial);
  return uri;
}

std::optional<UsbUri> ParseUri(std::string_view uri, std::string* error) {
  const std::string quoted = "\"" + ForMessage(uri) + "\"";
  const std::string prefix = std::string(kScheme) + "://";
  if (uri.substr(0, prefix.size()) != prefix) {
    *error = "The device URI " + quoted + " does not begin with \"" + prefix + "\".";
    return std::nullopt;
  }
  std::string_view rest = uri.substr(prefix.size());
  std::string_view query;
  // The query is cut off before looking for slashes, so a slash in an option is not mistaken for
  // part of the path.
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    *error = "The device URI " + quoted + " names no model.";
    return std::nullopt;
  }
  std::string_view make = rest.substr(0, slash);
  std::string_view model = rest.substr(slash + 1);
  if (model.find('/') != std::string_view::npos) {
    *error = "The device URI " + quoted + " has a \"/\" after the model.";
    return std::nullopt;
  }
  UsbUri parsed;
  // Pairs each piece of text with its destination, so that make and model go through the same
  // checks and messages. The pieces are still escaped: splitting came first, so a "%2F" in a model
  // becomes a slash without counting as a separator.
  struct Part {
    const char* what;
    std::string_view text;
    std::string* out;
  } parts[] = {{"make", make, &parsed.make}, {"model", model, &parsed.model}};
  for (const Part& part : parts) {
    std::string why;
    const auto decoded = PercentDecode(part.text, &why);
    if (!decoded) {
      *error = std::string("The printer ") + part.what + " in the device URI " + quoted +
               " is not valid: " + why + ".";
      return std::nullopt;
    }
    if (Trim(*decoded).empty()) {
      *error = "The device URI " + quoted + " names no " + part.what + ".";
      return std::nullopt;
    }
    // Counts decoded bytes, so "%20" is one byte towards the limit and not three.
    if (decoded->size() > kMaxField) {
      *error = std::string("The printer ") + part.what + " in the device URI " + quoted +
               " is longer than " + std::to_string(kMaxField) + " bytes.";
      return std::nullopt;
    }
    *part.out = *decoded;
  }
  std::string why;
  const auto options = ParseUriOptions(query, &why);
  if (!options) {
    *error = "The options of the device URI " + quoted + " are not valid: " + why + ".";
    return std::nullopt;
  }
  for (const auto& option : *options) {
    if (option.name != "serial") {
      *error = "The device URI " + quoted + " has the unknown option \"" + ForMessage(option.name) +
               "\".";
      return std::nullopt;
    }
    if (option.value.size() > kMaxField) {
      *error = "The serial number in the device URI " + quoted + " is longer than " +
               std::to_string(kMaxField) + " bytes.";
      return std::nullopt;
    }
    // An empty value is stored as it is; FindPrinter treats it like a missing serial number and
    // goes by the names.
    parsed.serial = option.value;
  }
  return parsed;
}

std::optional<PrinterInterface> FindPrinter(const UsbUri& uri,
                                            const std::vector<PrinterInterface>& printers) {
  // Cut and trimmed as the printers' own serial numbers are, since SerialMatches compares for
  // equality.
  const std::string serial = uri.serial ? Field(*uri.serial) : std::string();
  const PrinterInterface* by_serial = nullptr;
  for (const PrinterInterface& printer : printers) {
    if (serial.empty()) {
      if (NamesMatch(uri, printer)) return printer;
      continue;
    }
    if (!SerialMatches(serial, printer)) continue;
    if (NamesMatch(uri, printer)) return printer;
    // Remembers the first printer with the right serial number in case none also matches by name.
    // When no printer has the serial number the result is nullopt, even if another of the same
    // model is connected, so the job does not come out on the wrong one.
    if (!by_serial) by_serial = &printer;
  }
  if (by_serial) return *by_serial;
  return std::nullopt;
}

std::vector<PrinterInterface> ChoosePrinters(const std::vector<PrinterInterface>& interfaces) {
  std::vector<PrinterInterface> chosen;
  std::map<std::string, size_t> by_device;  // location -> index in chosen
  for (const auto& candidate : interfaces) {
    const int rank = ProtocolRank(candidate.protocol);
    if (rank < 0) continue;
    const auto it = by_device.find(candidate.location);
    // Printers keep the order in which their devices first appear, and a better interface replaces
    // the earlier one in place. Protocols 1, 2 and 4 at one location store the first, replace it
    // with the second and skip the third. On equal rank the earlier interface stays.
    if (it == by_device.end()) {
      by_device[candidate.location] = chosen.size();
      chosen.push_back(candidate);
    } else if (rank < ProtocolRank(chosen[it->second].protocol)) {
      chosen[it->second] = candidate;
    }
  }
  return chosen;
}

// Needs no bus, so the scheme can be announced even when USB cannot be used. Listing starts with
// the same line.
std::string SchemeOnlyListing() {
  return SchemeLine("direct", kScheme, "Quorvelle USB printer");
}

std::string Listing(Bus& bus) {
  std::string text = SchemeOnlyListing();
  for (const auto& printer : ChoosePrinters(bus.Printers())) {
    const Identity id = IdentityOf(printer);
    const std::string name = id.make + " " + id.model;
    text += ListingLine("direct", MakeUri(id), name, name + " (USB)", printer.device_id, "");
  }
  return text;
}

}  // namespace backend::usb
