// The small host methods, the MemoryBlock extension Address and the tick delay.
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

#include "plugin_fixture.h"
#include "runtime/graphics_port.h"
#include "runtime/memory_block.h"
#include "runtime/tick_delay.h"

namespace {

using namespace plugintest;
using runtime::GraphicsPort;
using runtime::MemoryBlock;

using HostMethodsTest = PluginTest;

int32_t Address(MemoryBlock& block, int32_t offset) {
  auto address = runtime::FindClassMethod("MemoryBlock", "Address");
  std::vector<Value> args = {Obj(&block), offset};
  return Int(*address->Call(args));
}

// What Address must answer for data + offset: the address when it fits a positive 32-bit
// Integer, else 0.
int32_t Expected(const void* data, int64_t offset) {
  const uintptr_t where = reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(offset);
  return where <= INT32_MAX ? static_cast<int32_t>(where) : 0;
}

TEST_F(HostMethodsTest, AddressOfASizedBlock) {
  MemoryBlock block(16);
  struct Case {
    int32_t offset;
    bool inside;
  };
  for (const Case& c : std::vector<Case>{{0, true},
                                         {5, true},
                                         {16, true},
                                         {17, false},
                                         {-1, false},
                                         {INT_MIN, false},
                                         {INT_MAX, false}}) {
    EXPECT_EQ(Address(block, c.offset), c.inside ? Expected(block.data(), c.offset) : 0)
        << c.offset;
  }
}

TEST_F(HostMethodsTest, RuntimeBlocksLieWhereTheirAddressFitsAnInteger) {
#if defined(__x86_64__)
  MemoryBlock block(16);
  EXPECT_NE(Address(block, 0), 0);
  EXPECT_EQ(Address(block, 0), static_cast<int32_t>(reinterpret_cast<uintptr_t>(block.data())));
  EXPECT_EQ(Address(block, 16) - Address(block, 0), 16);
#else
  GTEST_SKIP() << "low memory blocks are only made on x86-64";
#endif
}

TEST_F(HostMethodsTest, AddressOfABlockOfUnknownSizeTakesAnyOffset) {
  MemoryBlock owner(256);
  auto block = MemoryBlock::Unsized(owner.data());
  EXPECT_EQ(block->size(), 0);
  EXPECT_EQ(Address(*block, 100), Expected(owner.data(), 100));
  EXPECT_EQ(Address(*block, 0), Expected(owner.data(), 0));
  EXPECT_EQ(Address(*block, -1), 0);
}

TEST_F(HostMethodsTest, AddressThatDoesNotFitAnIntegerIsZero) {
  // Only compared, never read.
  auto high = MemoryBlock::Unsized(reinterpret_cast<void*>(uintptr_t{0x80000000}));
  EXPECT_EQ(Address(*high, 0), 0);
  auto just_below = MemoryBlock::Unsized(reinterpret_cast<void*>(uintptr_t{0x7FFFFFF0}));
  EXPECT_EQ(Address(*just_below, 15), 0x7FFFFFFF);
  EXPECT_EQ(Address(*just_below, 16), 0);
  auto none = MemoryBlock::Unsized(nullptr);
  EXPECT_EQ(Address(*none, 100), 0);
}

TEST_F(HostMethodsTest, DelayItWaitsTicksOfOneSixtiethSecond) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    int32_t ticks;
    int64_t min_ms;
  };
  for (const Case& c : std::vector<Case>{{0, 0}, {-5, 0}, {6, 100}, {30, 500}}) {
    const auto start = Clock::now();
    EXPECT_EQ(Int(Call("Delay_It", {c.ticks})), 0);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, c.min_ms) << c.ticks;
    EXPECT_LT(ms, c.min_ms + 1000) << c.ticks;  // a loose upper bound: correctness only
  }
}

TEST_F(HostMethodsTest, SetFractEnableUsesTheLowByte) {
  struct Case {
    int32_t onoff;
    bool on;
  };
  for (const Case& c :
       std::vector<Case>{{1, true}, {0, false}, {0x100, false}, {0x101, true}, {-1, true}}) {
    EXPECT_EQ(Int(Call("SetFract_Enable", {c.onoff})), 0);
    EXPECT_EQ(runtime::FractionalWidths(), c.on) << c.onoff;
  }
  Call("SetFract_Enable", {0});
}

TEST_F(HostMethodsTest, PlaceholdersAnswerFixedValues) {
  EXPECT_EQ(Bytes(Call("Get_Ports", {})), "Hello");
  EXPECT_EQ(Bytes(Call("Get_Printers", {})), "No Printers");
  EXPECT_EQ(Int(Call("Print_Port", {Str("x")})), 0);
  EXPECT_EQ(Int(Call("Print_USB", {Str("abc"), 3})), 0);
  EXPECT_TRUE(std::get<RuntimeString>(Call("Open_Drawer", {Str("x")})).is_null());
  // Whatever ran before.
  Call("PCXEncode", {Str("AAAA"), 4});
  EXPECT_EQ(Bytes(Call("Get_Ports", {})), "Hello");
}

// Draw_RectXOR on a port with some content; `during` receives the port as it is during the
// 5-tick wait.
struct RectCall {
  int32_t offx, offy, offx3, offy3, offx2, offy2, x, y, w, h;
};

class DrawRectXorTest : public PluginTest {
 protected:
  void TearDown() override {
    runtime::SetTickWaiter(nullptr);
    runtime::SetCurrentPort(nullptr);
  }

  std::vector<runtime::Rgb> Draw(GraphicsPort& port, const RectCall& c) {
    std::vector<runtime::Rgb> during;
    uint32_t waited = 0;
    runtime::SetTickWaiter([&](uint32_t ticks) {
      waited += ticks;
      during = port.pixels();
    });
    runtime::CurrentPortScope scope(&port);
    EXPECT_EQ(Int(Call("Draw_RectXOR",
                       {c.offx, c.offy, c.offx3, c.offy3, c.offx2, c.offy2, c.x, c.y, c.w, c.h})),
              0);
    EXPECT_EQ(waited, 5u);
    return during;
  }
};

// The grey checkerboard's pixel at (x, y).
bool Grey(int x, int y) {
  return (x + y) % 2 == 1;
}

TEST_F(DrawRectXorTest, LeavesThePortAsItWas) {
  const std::vector<RectCall> cases = {
      {10, 20, 0, 0, 90, 90, 5, 5, 30, 20},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {-50, -50, -10, 200, 300, -5, 10, 10, 200, 200},  // far outside the port
      {1, 1, 2, 2, 3, 3, 32767, 32767, 5, 5},           // sums wrap at 16 bits
      {0, 0, 0, 0, 0, 0, 70000, 65546, 10, 10},         // 16-bit values of the arguments
  };
  for (const RectCall& c : cases) {
    GraphicsPort port(100, 80);
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 100; ++x) port.PlotPixel(x, y, static_cast<runtime::Rgb>(x * 1000 + y));
    }
    const auto before = port.pixels();
    Draw(port, c);
    EXPECT_EQ(port.pixels(), before) << c.x << "," << c.y;
  }
}

TEST_F(DrawRectXorTest, ShowsAGreyFrameAndGuideLinesDuringTheWait) {
  GraphicsPort port(100, 80);
  // Rectangle left 15, top 25, right 45, bottom 45; guides from x 2 and y 3 to it, and on to
  // x 90 and y 70.
  const auto during = Draw(port, {10, 20, 2, 3, 90, 70, 5, 5, 30, 20});
  const auto at = [&](int x, int y) { return during[static_cast<size_t>(y) * 100 + x]; };
  const auto expect_grey = [&](int x, int y) {
    EXPECT_EQ(at(x, y), Grey(x, y) ? runtime::kBlack : runtime::kWhite) << x << "," << y;
  };
  for (int x = 16; x < 44; ++x) {
    expect_grey(x, 44);  // bottom edge
  }
  for (int y = 26; y < 44; ++y) {
    expect_grey(44, y);  // right edge
  }
  for (int x = 2; x < 15; ++x) expect_grey(x, 25);    // guide from x 2 along the top
  for (int y = 3; y < 25; ++y) expect_grey(15, y);    // guide from y 3 down to the top
  for (int x = 46; x <= 90; ++x) expect_grey(x, 25);  // guide from the right edge to x 90
  for (int y = 46; y <= 70; ++y) expect_grey(15, y);  // guide from the bottom to y 70
  EXPECT_EQ(at(30, 35), runtime::kWhite);             // inside
  EXPECT_EQ(at(91, 25), runtime::kWhite);
  EXPECT_EQ(port.pixels(), std::vector<runtime::Rgb>(100 * 80, runtime::kWhite));
  // Afterwards the pen is black and still in XOR mode.
  EXPECT_EQ(port.state().pattern, runtime::kBlackPattern);
  EXPECT_EQ(port.state().mode, runtime::PenMode::Xor);
}

TEST_F(DrawRectXorTest, WithoutAPortNothingIsDrawnAndTheWaitStillHappens) {
  uint32_t waited = 0;
  runtime::SetTickWaiter([&](uint32_t ticks) { waited += ticks; });
  EXPECT_EQ(Int(Call("Draw_RectXOR", {0, 0, 0, 0, 0, 0, 1, 1, 5, 5})), 0);
  EXPECT_EQ(waited, 5u);
}

}  // namespace
