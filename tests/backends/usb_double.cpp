/*
 * Plays the printer side of the USB layer from a test's script. The bus hands out descriptions of
 * the printers that are present, and opening one gives a connection that shares ownership of that
 * printer's record. Scripted results, received bytes and counters live in the record, so they
 * carry over from one connection to the next, while being unplugged belongs to a single
 * connection. The record's mutex guards the calls, and waits happen outside it.
 */
#include "usb_double.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace backend_test {

using backend::usb::Connection;
using backend::usb::PrinterInterface;
using backend::usb::UsbResult;

namespace {

// Each scripted result is used once, in order; an empty script falls back to the standing result,
// which can repeat without end.
UsbResult Next(std::deque<UsbResult>& script, UsbResult otherwise) {
  if (script.empty()) return otherwise;
  const UsbResult result = script.front();
  script.pop_front();
  return result;
}

class FakeConnection : public Connection {
 public:
  explicit FakeConnection(std::shared_ptr<FakePrinter> printer) : p_(std::move(printer)) {}

  UsbResult Claim(std::string* detail) override {
    std::lock_guard<std::mutex> lock(p_->mutex);
    // Refused claims count too, so this is the number of attempts.
    ++p_->claims;
    const UsbResult result = Next(p_->claim_script, p_->claim_result);
    if (result != UsbResult::kOk) *detail = "claim refused by the double";
    return result;
  }

  UsbResult Write(const uint8_t* data, size_t size, int timeout_ms, size_t* written) override {
    const UsbResult result = Transfer(data, size, written);
    if (result == UsbResult::kTimeout) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    }
    // Runs after Transfer() has let go of the mutex, because a callback may lock it itself, for
    // instance to set absent_looks; calling it under the lock would deadlock.
    if (p_->after_write) p_->after_write(p_->received.size());
    return result;
  }

  UsbResult Transfer(const uint8_t* data, size_t size, size_t* written) {
    std::lock_guard<std::mutex> lock(p_->mutex);
    p_->transfer_sizes.push_back(size);
    *written = 0;
    if (unplugged_) return UsbResult::kNoDevice;
    WriteStep step{UsbResult::kOk, size};
    if (!p_->script.empty()) {
      step = p_->script.front();
      p_->script.pop_front();
    }
    size_t take = std::min(step.accept, size);
    // Cuts the transfer at the unplug point: with unplug_after 5000 and chunks of 4096, the second
    // transfer takes 904 bytes and still reports kNoDevice.
    if (p_->unplug_after) take = std::min(take, p_->unplug_after - p_->received.size());
    p_->received.append(reinterpret_cast<const char*>(data), take);
    *written = take;
    if (p_->unplug_after && p_->received.size() >= p_->unplug_after) {
      unplugged_ = true;
      // Cleared so that the next connection, which starts with its own unplugged_ false, is not
      // cut off again by the bytes already received.
      p_->unplug_after = 0;
      p_->absent_looks = p_->away_looks;
      return UsbResult::kNoDevice;
    }
    return step.result;
  }

  UsbResult Read(uint8_t* data, size_t size, int, size_t* got) override {
    std::unique_lock<std::mutex> lock(p_->mutex);
    *got = 0;
    if (p_->back_channel.empty()) {
      // Unlocked before the sleep so that an idle read does not hold up a write on another thread.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return UsbResult::kTimeout;
    }
    std::string& piece = p_->back_channel.front();
    const size_t n = std::min(size, piece.size());
    std::copy(piece.begin(), piece.begin() + static_cast<long>(n), data);
    // What did not fit in the caller's buffer stays at the front for the next read.
    piece.erase(0, n);
    if (piece.empty()) p_->back_channel.pop_front();
    *got = n;
    return UsbResult::kOk;
  }

  UsbResult ClearStall() override {
    std::lock_guard<std::mutex> lock(p_->mutex);
    ++p_->clear_stalls;
    return UsbResult::kOk;
  }

  void Release() override {
    std::lock_guard<std::mutex> lock(p_->mutex);
    ++p_->releases;
  }

 private:
  std::shared_ptr<FakePrinter> p_;
  bool unplugged_ = false;
};

}  // namespace

std::shared_ptr<FakePrinter> FakeBus::Add(PrinterInterface info) {
  auto printer = std::make_shared<FakePrinter>();
  printer->info = std::move(info);
  printers_.push_back(printer);
  return printer;
}

std::vector<PrinterInterface> FakeBus::Printers() {
  std::vector<PrinterInterface> list;
  for (const auto& p : printers_) {
    std::lock_guard<std::mutex> lock(p->mutex);
    if (p->absent_looks > 0) {
      // Each listing uses up one look: with absent_looks 3 the printer is missing from three calls
      // and present in the fourth.
      --p->absent_looks;
      continue;
    }
    list.push_back(p->info);
  }
  return list;
}

std::unique_ptr<Connection> FakeBus::Open(const PrinterInterface& printer, UsbResult* result,
                                          std::string* detail) {
  for (const auto& p : printers_) {
    // The location alone decides, and the first match answers even while absent_looks hides it
    // from the listing.
    if (p->info.location != printer.location) continue;
    std::lock_guard<std::mutex> lock(p->mutex);
    ++p->opens;
    *result = Next(p->open_script, p->open_result);
    if (*result != UsbResult::kOk) {
      *detail = "open refused by the double";
      return nullptr;
    }
    return std::make_unique<FakeConnection>(p);
  }
  *result = UsbResult::kNoDevice;
  *detail = "no such device";
  return nullptr;
}

PrinterInterface MakeInterface(std::string location, std::string device_id, int protocol) {
  PrinterInterface p;
  p.location = std::move(location);
  p.device_node = "/dev/bus/usb/001/004";
  p.vendor_id = 0x1234;
  p.product_id = 0x5678;
  p.configuration = 1;
  p.protocol = protocol;
  p.bulk_out = 0x01;
  if (protocol == 2) p.bulk_in = 0x82;
  p.device_id = std::move(device_id);
  return p;
}

}  // namespace backend_test
