/*
 * Puts libusb behind the Bus and Connection interfaces. OpenLibusb creates the context and hands
 * it to the bus, which lists printer interfaces as plain PrinterInterface values that hold no
 * libusb pointers. Open therefore looks the device up again by its location string and gives the
 * new handle to a connection. On that connection Claim comes before Write and Read, and Release or
 * the destructor gives the interface back. Results of libusb calls pass through FromLibusb, so
 * callers see only UsbResult and a message.
 */
#include "usblibusb.h"

#include <libusb.h>

#include <cstdio>
#include <fstream>

namespace backend::usb {

namespace {

constexpr int kDescriptorTimeoutMs = 5000;
// Bounds the first line read from sysfs and also the whole reply to the device ID request. That
// reply includes its two length bytes, so at most 1022 bytes of text come from the printer itself.
constexpr size_t kMaxDeviceId = 1024;

// Keeps apart the codes that a caller can act on: wait, clear a halt, look for the printer again,
// report missing permission. Any code without its own case becomes kError.
UsbResult FromLibusb(int code) {
  switch (code) {
    case LIBUSB_SUCCESS:
      return UsbResult::kOk;
    case LIBUSB_ERROR_TIMEOUT:
      return UsbResult::kTimeout;
    case LIBUSB_ERROR_PIPE:
      return UsbResult::kStall;
    case LIBUSB_ERROR_NO_DEVICE:
      return UsbResult::kNoDevice;
    case LIBUSB_ERROR_BUSY:
      return UsbResult::kBusy;
    case LIBUSB_ERROR_ACCESS:
      return UsbResult::kAccess;
    default:
      return UsbResult::kError;
  }
}

// A missing or unreadable file gives the same empty string as an empty one, which AddPrinters
// takes as the sign to ask the printer instead. Reading one line also drops the newline that ends
// a sysfs attribute.
std::string ReadSysfs(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (!in) return text;
  std::getline(in, text);
  if (text.size() > kMaxDeviceId) text.resize(kMaxDeviceId);
  return text;
}

// "1-4.2": bus number and the port path, as the kernel names the device in sysfs.
std::string Location(libusb_device* dev) {
  std::string location = std::to_string(libusb_get_bus_number(dev)) + "-";
  uint8_t ports[8];
  const int n = libusb_get_port_numbers(dev, ports, sizeof ports);
  // A device without a port path, such as a root hub, or one whose path cannot be read, becomes
  // "1-0" on bus 1.
  if (n <= 0) return location + "0";
  for (int i = 0; i < n; ++i) {
    if (i > 0) location += ".";
    location += std::to_string(ports[i]);
  }
  return location;
}

std::string StringDescriptor(libusb_device_handle* handle, uint8_t index) {
  // Index 0 in a USB descriptor means that the device has no such string. The handle is null when
  // AddPrinters could not open the device.
  if (!handle || index == 0) return {};
  unsigned char text[256];
  const int n = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
  return n > 0 ? std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n)) : std::string();
}

// GET_DEVICE_ID of the printer class: two length bytes (big-endian, counting themselves)
// and the text. Some printers send the length little-endian; the length is checked
// against what arrived either way.
std::string RequestDeviceId(libusb_device_handle* handle, const PrinterInterface& p) {
  unsigned char buf[kMaxDeviceId];
  // The request wants the zero-based configuration index, not the configuration's own number, and
  // packs interface and alternate setting into one word: interface 1 with setting 2 gives 0x0102.
  const int n = libusb_control_transfer(
      handle,
      static_cast<uint8_t>(static_cast<int>(LIBUSB_ENDPOINT_IN) | LIBUSB_REQUEST_TYPE_CLASS |
                           LIBUSB_RECIPIENT_INTERFACE),
      0, static_cast<uint16_t>(p.config_index),
      static_cast<uint16_t>((p.interface_number << 8) | p.alt_setting), buf, sizeof buf,
      kDescriptorTimeoutMs);
  if (n < 2) return {};
  size_t length = (static_cast<size_t>(buf[0]) << 8) | buf[1];
  // With 53 bytes received, the length bytes 00 35 give 53 at once. 35 00 reads as 13568, more
  // than arrived, and swapping the bytes gives 53 again. When neither order fits, everything
  // received counts. As n is at least 2 here, length - 2 below cannot wrap around.
  if (length < 2 || length > static_cast<size_t>(n)) {
    length = (static_cast<size_t>(buf[1]) << 8) | buf[0];
  }
  if (length < 2 || length > static_cast<size_t>(n)) length = static_cast<size_t>(n);
  std::string id(reinterpret_cast<char*>(buf) + 2, length - 2);
  if (const size_t nul = id.find('\0'); nul != std::string::npos) id.resize(nul);
  return id;
}

// Owns the open handle and closes it. The two flags record what Claim has changed so far, so that
// Release undoes exactly that, also after a Claim that failed halfway.
class LibusbConnection : public Connection {
 public:
  LibusbConnection(libusb_device_handle* handle, PrinterInterface printer)
      : handle_(handle), printer_(std::move(printer)) {}
  ~LibusbConnection() override {
    Release();
    libusb_close(handle_);
  }

  UsbResult Claim(std::string* detail) override {
    int current = 0;
    // Selecting a configuration, even the current one, can reset the device's state, so it is done
    // only when the number differs. If the current one cannot be read, the claim below goes ahead
    // with whatever is active.
    if (libusb_get_configuration(handle_, &current) == 0 && current != printer_.configuration) {
      const int rc = libusb_set_configuration(handle_, printer_.configuration);
      if (rc != 0) {
        *detail = std::string("cannot select configuration ") +
                  std::to_string(printer_.configuration) + ": " + libusb_strerror(rc);
        return FromLibusb(rc);
      }
    }
    // Only 1 means that a kernel driver holds the interface. Zero and error codes, such as on a
    // platform without this query, go on to the claim, which reports its own failure.
    if (libusb_kernel_driver_active(handle_, printer_.interface_number) == 1) {
      const int rc = libusb_detach_kernel_driver(handle_, printer_.interface_number);
      if (rc != 0) {
        *detail = std::string("cannot detach the kernel's printer driver: ") + libusb_strerror(rc);
        return FromLibusb(rc);
      }
      // Set before the claim is tried: if that fails, Release still hands the interface back to
      // the kernel driver.
      detached_ = true;
    }
    int rc = libusb_claim_interface(handle_, printer_.interface_number);
    if (rc != 0) {
      *detail = std::string("cannot claim the printer interface: ") + libusb_strerror(rc);
      return FromLibusb(rc);
    }
    claimed_ = true;
    rc = libusb_set_interface_alt_setting(handle_, printer_.interface_number, printer_.alt_setting);
    // Setting 0 is the default after configuration, and some devices reject a request to select
    // it, so a failure counts only for another setting.
    if (rc != 0 && printer_.alt_setting != 0) {
      *detail = std::string("cannot select the alternate setting: ") + libusb_strerror(rc);
      return FromLibusb(rc);
    }
    return UsbResult::kOk;
  }

  // A transfer can fail or time out after part of the data has gone out, so *written is set
  // whatever the result. If 4096 of 16384 bytes went out before a time-out, the result is kTimeout
  // with *written 4096, and the caller must go on from there, or the printer gets those bytes
  // twice.
  UsbResult Write(const uint8_t* data, size_t size, int timeout_ms, size_t* written) override {
    int transferred = 0;
    const int rc = libusb_bulk_transfer(handle_, printer_.bulk_out, const_cast<uint8_t*>(data),
                                        static_cast<int>(size), &transferred,
                                        static_cast<unsigned>(timeout_ms));
    *written = transferred > 0 ? static_cast<size_t>(transferred) : 0;
    return FromLibusb(rc);
  }

  UsbResult Read(uint8_t* data, size_t size, int timeout_ms, size_t* got) override {
    *got = 0;
    // A unidirectional interface has no bulk-in endpoint. *got is already 0 by then, so the caller
    // can rely on it here too.
    if (!printer_.bulk_in) return UsbResult::kError;
    int transferred = 0;
    const int rc = libusb_bulk_transfer(handle_, *printer_.bulk_in, data, static_cast<int>(size),
                                        &transferred, static_cast<unsigned>(timeout_ms));
    *got = transferred > 0 ? static_cast<size_t>(transferred) : 0;
    return FromLibusb(rc);
  }

  UsbResult ClearStall() override {
    return FromLibusb(libusb_clear_halt(handle_, printer_.bulk_out));
  }

  // The interface must be released before the kernel driver can bind to it again, hence the order.
  // Clearing the flags makes a second call harmless, which matters because the destructor calls
  // this again after an explicit Release.
  void Release() override {
    if (claimed_) libusb_release_interface(handle_, printer_.interface_number);
    claimed_ = false;
    if (detached_) libusb_attach_kernel_driver(handle_, printer_.interface_number);
    detached_ = false;
  }

 private:
  libusb_device_handle* handle_;
  PrinterInterface printer_;
  bool claimed_ = false;
  bool detached_ = false;
};

// Owns the libusb context. Connections from Open must be destroyed before the bus, because libusb
// requires open handles to be closed before libusb_exit.
class LibusbBus : public Bus {
 public:
  explicit LibusbBus(libusb_context* context) : context_(context) {}
  ~LibusbBus() override { libusb_exit(context_); }

  std::vector<PrinterInterface> Printers() override {
    std::vector<PrinterInterface> printers;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    // On an error the count is negative and the loop does not run, so a failed listing looks like
    // a bus without printers.
    for (ssize_t i = 0; i < count; ++i) AddPrinters(list[i], &printers);
    if (list) libusb_free_device_list(list, 1);
    return printers;
  }

  std::unique_ptr<Connection> Open(const PrinterInterface& printer, UsbResult* result,
                                   std::string* detail) override {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count && !found; ++i) {
      // Compares the port path rather than the device address, since the address changes when a
      // printer is plugged in again while the path of the same socket stays.
      if (Location(list[i]) == printer.location) found = list[i];
    }
    std::unique_ptr<Connection> connection;
    if (!found) {
      *result = UsbResult::kNoDevice;
      *detail = "the printer is no longer on the bus";
    } else {
      libusb_device_handle* handle = nullptr;
      const int rc = libusb_open(found, &handle);
      if (rc != 0) {
        *result = FromLibusb(rc);
        *detail = std::string("cannot open the USB device: ") + libusb_strerror(rc);
      } else {
        *result = UsbResult::kOk;
        connection = std::make_unique<LibusbConnection>(handle, printer);
      }
    }
    // Drops the list's references to the devices. An opened handle holds a reference of its own,
    // so the connection stays usable.
    if (list) libusb_free_device_list(list, 1);
    return connection;
  }

 private:
  // Every printer-class interface of `dev` with a bulk-out endpoint, with its device ID and
  // strings. The strings come from sysfs, where the kernel keeps them readable by every
  // user, so the listing (run by any user) and the job (run as lp) name the printer
  // alike; from the printer only where sysfs has none. The device ID comes from the
  // kernel's printer driver when it holds the interface (sysfs "ieee1284_id"), else from
  // the printer while the interface is claimed for the request, which needs permission to
  // open the device and an interface that no other program holds.
  void AddPrinters(libusb_device* dev, std::vector<PrinterInterface>* printers) {
    libusb_device_descriptor desc;
    if (libusb_get_device_descriptor(dev, &desc) != 0) return;
    const std::string location = Location(dev);
    std::vector<PrinterInterface> found;
    for (uint8_t c = 0; c < desc.bNumConfigurations; ++c) {
      libusb_config_descriptor* config = nullptr;
      if (libusb_get_config_descriptor(dev, c, &config) != 0) continue;
      for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& intf = config->interface[i];
        for (int a = 0; a < intf.num_altsetting; ++a) {
          const libusb_interface_descriptor& alt = intf.altsetting[a];
          // Subclass 1 is the printer subclass of the class. Each alternate setting is checked by
          // itself, so one device can add several entries with different protocols; ChoosePrinters
          // later reduces them to one.
          if (alt.bInterfaceClass != LIBUSB_CLASS_PRINTER || alt.bInterfaceSubClass != 1) continue;
          PrinterInterface p;
          p.location = location;
          p.vendor_id = desc.idVendor;
          p.product_id = desc.idProduct;
          p.configuration = config->bConfigurationValue;
          // Both numbers are kept because they serve different requests: the index goes into the
          // device ID request, the configuration value into Claim and the sysfs path.
          p.config_index = c;
          p.interface_number = alt.bInterfaceNumber;
          p.alt_setting = alt.bAlternateSetting;
          p.protocol = alt.bInterfaceProtocol;
          bool has_out = false;
          for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
              continue;
            if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
              // The first bulk endpoint in each direction is taken. A setting without bulk-out is
              // dropped below, since no job could be sent to it.
              if (!p.bulk_in) p.bulk_in = ep.bEndpointAddress;
            } else if (!has_out) {
              p.bulk_out = ep.bEndpointAddress;
              has_out = true;
            }
          }
          if (has_out) found.push_back(p);
        }
      }
      libusb_free_config_descriptor(config);
    }
    // Returns before opening anything, so devices that are not printers are left alone.
    if (found.empty()) return;

    const std::string sysfs = "/sys/bus/usb/devices/" + location;
    libusb_device_handle* handle = nullptr;
    // Failing to open is no reason to skip the printer: a user without permission still gets it
    // listed with what sysfs offers.
    if (libusb_open(dev, &handle) != 0) handle = nullptr;
    auto text = [&](const char* file, uint8_t index) {
      std::string value = ReadSysfs(sysfs + "/" + file);
      if (value.empty()) value = StringDescriptor(handle, index);
      return value;
    };
    const std::string manufacturer = text("manufacturer", desc.iManufacturer);
    const std::string product = text("product", desc.iProduct);
    const std::string serial = text("serial", desc.iSerialNumber);
    char node[32];
    snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", libusb_get_bus_number(dev),
             libusb_get_device_address(dev));
    for (auto& p : found) {
      p.device_node = node;
      p.manufacturer = manufacturer;
      p.product = product;
      p.serial = serial;
      // For configuration 1 and interface 0 of the device at "1-4.2" this reads
      // "/sys/bus/usb/devices/1-4.2:1.0/ieee1284_id".
      p.device_id = ReadSysfs(sysfs + ":" + std::to_string(p.configuration) + "." +
                              std::to_string(p.interface_number) + "/ieee1284_id");
      // No kernel driver is detached here, so listing does not take the interface from a job in
      // progress. If the claim fails, the device ID stays empty and the names come from the
      // strings.
      if (p.device_id.empty() && handle &&
          libusb_claim_interface(handle, p.interface_number) == 0) {
        p.device_id = RequestDeviceId(handle, p);
        libusb_release_interface(handle, p.interface_number);
      }
      printers->push_back(std::move(p));
    }
    if (handle) libusb_close(handle);
  }

  libusb_context* context_;
};

}  // namespace

// On success the returned bus takes over the context and ends it; after a failed libusb_init there
// is nothing to free.
std::unique_ptr<Bus> OpenLibusb(std::string* error) {
  libusb_context* context = nullptr;
  const int rc = libusb_init(&context);
  if (rc != 0) {
    *error = std::string("libusb cannot start: ") + libusb_strerror(rc);
    return nullptr;
  }
  return std::make_unique<LibusbBus>(context);
}

}  // namespace backend::usb
