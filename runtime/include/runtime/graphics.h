// The runtime class Graphics: the object that a program hands to a method declared with a
// Graphics argument. It keeps every line drawn on it, in order, and draws it on its port
// too when it has one.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/graphics_port.h"
#include "runtime/runtime_object.h"

namespace runtime {

class Graphics final : public RuntimeObject {
 public:
  struct Line {
    int32_t x1, y1, x2, y2;
    bool operator==(const Line&) const = default;
  };

  explicit Graphics(GraphicsPort* port = nullptr) : RuntimeObject(Kind::Graphics), port_(port) {}

  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  const std::vector<Line>& lines() const { return lines_; }
  GraphicsPort* port() const { return port_; }

 private:
  GraphicsPort* port_;
  std::vector<Line> lines_;
};

}  // namespace runtime
