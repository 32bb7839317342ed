/*
 * Checks how RuntimeString handles share one counted record: a null handle reads as empty with
 * count 0, copying or Retain adds a reference, and moving or Adopt takes over an existing one.
 */
#include "runtime/runtime_string.h"

#include <gtest/gtest.h>

namespace {

using runtime::RuntimeString;

TEST(RuntimeStringTest, NullStringReadsEmpty) {
  RuntimeString s;
  EXPECT_TRUE(s.is_null());
  EXPECT_EQ(s.bytes(), "");
  EXPECT_EQ(s.ref_count(), 0);
}

TEST(RuntimeStringTest, KeepsBytesLengthAndEncoding) {
  // The length is passed because the literal contains a NUL, where the constructor without a
  // length would stop after one byte.
  const std::string bytes("\x82\0\x0D", 3);
  RuntimeString s = RuntimeString::FromBytes(bytes, kVuskEncodingMacRoman);
  EXPECT_EQ(s.bytes(), bytes);
  EXPECT_EQ(s.get()->length, 3);
  EXPECT_EQ(s.get()->bytes[3], '\0');  // a NUL after the bytes for readers of C strings
  EXPECT_EQ(s.encoding(), kVuskEncodingMacRoman);
}

TEST(RuntimeStringTest, CountsReferences) {
  RuntimeString a = RuntimeString::FromBytes("abc");
  EXPECT_EQ(a.ref_count(), 1);
  {
    RuntimeString b = a;
    EXPECT_EQ(a.ref_count(), 2);
    RuntimeString c = RuntimeString::Retain(a.get());
    EXPECT_EQ(a.ref_count(), 3);
    // The move passes on b's reference, so the count stays 3 until c and d leave the scope.
    RuntimeString d = std::move(b);
    EXPECT_EQ(a.ref_count(), 3);
    EXPECT_TRUE(b.is_null());
  }
  EXPECT_EQ(a.ref_count(), 1);
}

TEST(RuntimeStringTest, AdoptTakesOverTheReference) {
  VuskString raw = runtime::NewStringRecord(nullptr, 4, kVuskEncodingUnknown);
  EXPECT_EQ(std::string_view(raw->bytes, 4), std::string_view("\0\0\0\0", 4));
  RuntimeString s = RuntimeString::Adopt(raw);
  EXPECT_EQ(s.ref_count(), 1);
}

}  // namespace
