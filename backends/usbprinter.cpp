#include "usbprinter.h"

#include <strings.h>

#include <algorithm>
#include <map>

#include "status.h"
#include "uri.h"

namespace backend::usb {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Field(std::string_view value) {
  return std::string(Trim(value).substr(0, kMaxField));
}

std::string Pick(std::string_view device_id, std::initializer_list<std::string_view> keys,
                 std::string_view descriptor, std::string_view fallback) {
  std::string value = Field(DeviceIdField(device_id, keys));
  if (value.empty()) value = Field(descriptor);
  if (value.empty()) value = std::string(fallback);
  return value;
}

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
  for (const std::string_view wanted : keys) {
    std::string_view rest = device_id;
    while (!rest.empty()) {
      const size_t end = rest.find(';');
      const std::string_view item = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const size_t colon = item.find(':');
      if (colon == std::string_view::npos) continue;
      if (EqualNoCase(Trim(item.substr(0, colon)), wanted)) {
        return std::string(Trim(item.substr(colon + 1)));
      }
    }
  }
  return {};
}

Identity IdentityOf(const PrinterInterface& printer) {
  Identity id;
  id.make = Pick(printer.device_id, {"MFG", "MANUFACTURER"}, printer.manufacturer, "Unknown");
  id.model = Pick(printer.device_id, {"MDL", "MODEL"}, printer.product, "Unknown");
  id.serial = Pick(printer.device_id, {"SN", "SERN", "SERIALNUMBER"}, printer.serial, "");
  return id;
}

std::string MakeUri(const Identity& identity) {
  std::string uri = std::string(kScheme) + "://" + PercentEncode(identity.make) + "/" +
                    PercentEncode(identity.model);
  if (!identity.serial.empty()) uri += "?serial=" + PercentEncode(identity.serial);
  return uri;
}

std::optional<UsbUri> ParseUri(std::string_view uri, std::string* error) {
  const std::string prefix = std::string(kScheme) + "://";
  if (uri.substr(0, prefix.size()) != prefix) {
    *error = "the device URI \"" + std::string(uri) + "\" does not begin with \"" + prefix + "\"";
    return std::nullopt;
  }
  std::string_view rest = uri.substr(prefix.size());
  std::string_view query;
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    *error = "the device URI \"" + std::string(uri) + "\" names no model";
    return std::nullopt;
  }
  std::string_view make = rest.substr(0, slash);
  std::string_view model = rest.substr(slash + 1);
  if (model.find('/') != std::string_view::npos) {
    *error = "the device URI \"" + std::string(uri) + "\" has a \"/\" after the model";
    return std::nullopt;
  }
  UsbUri parsed;
  struct Part {
    const char* what;
    std::string_view text;
    std::string* out;
  } parts[] = {{"make", make, &parsed.make}, {"model", model, &parsed.model}};
  for (const Part& part : parts) {
    std::string why;
    const auto decoded = PercentDecode(part.text, &why);
    if (!decoded) {
      *error = std::string("the printer ") + part.what + " in the device URI: " + why;
      return std::nullopt;
    }
    if (Trim(*decoded).empty()) {
      *error = "the device URI \"" + std::string(uri) + "\" names no " + part.what;
      return std::nullopt;
    }
    if (decoded->size() > kMaxField) {
      *error = std::string("the printer ") + part.what + " in the device URI is longer than " +
               std::to_string(kMaxField) + " characters";
      return std::nullopt;
    }
    *part.out = *decoded;
  }
  std::string why;
  const auto options = ParseUriOptions(query, &why);
  if (!options) {
    *error = "the device URI's options: " + why;
    return std::nullopt;
  }
  for (const auto& option : *options) {
    if (option.name != "serial") {
      *error = "the device URI has the unknown option \"" + option.name + "\"";
      return std::nullopt;
    }
    if (option.value.size() > kMaxField) {
      *error = "the serial number in the device URI is longer than " + std::to_string(kMaxField) +
               " characters";
      return std::nullopt;
    }
    parsed.serial = option.value;
  }
  return parsed;
}

bool Matches(const UsbUri& uri, const Identity& identity) {
  if (!EqualNoCase(Trim(uri.make), identity.make)) return false;
  if (!EqualNoCase(Trim(uri.model), identity.model)) return false;
  return !uri.serial || *uri.serial == identity.serial;
}

std::vector<PrinterInterface> ChoosePrinters(const std::vector<PrinterInterface>& interfaces) {
  std::vector<PrinterInterface> chosen;
  std::map<std::string, size_t> by_device;  // location -> index in chosen
  for (const auto& candidate : interfaces) {
    const int rank = ProtocolRank(candidate.protocol);
    if (rank < 0) continue;
    const auto it = by_device.find(candidate.location);
    if (it == by_device.end()) {
      by_device[candidate.location] = chosen.size();
      chosen.push_back(candidate);
    } else if (rank < ProtocolRank(chosen[it->second].protocol)) {
      chosen[it->second] = candidate;
    }
  }
  return chosen;
}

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
