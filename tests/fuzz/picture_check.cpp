// Stored-picture check: the store, place and remove commands of the stream in the order they
// come, with the picture stored from a store until the next removal.
#include "picture_check.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace fuzzcheck {

std::string CheckStoredPictures(std::string_view stream, const PictureCommands& commands) {
  enum Kind { kStore, kPlace, kRemove };
  std::vector<std::pair<size_t, Kind>> events;
  const std::pair<std::string_view, Kind> needles[] = {
      {commands.store, kStore}, {commands.place, kPlace}, {commands.remove, kRemove}};
  for (const auto& [needle, kind] : needles) {
    for (size_t pos = stream.find(needle); pos != std::string_view::npos;
         pos = stream.find(needle, pos + needle.size()))
      events.emplace_back(pos, kind);
  }
  std::sort(events.begin(), events.end());
  bool stored = false;
  size_t labels = 0;
  for (const auto& [pos, kind] : events) {
    if (kind == kStore) {
      stored = true;
    } else if (kind == kRemove) {
      stored = false;
    } else {
      ++labels;
      if (!stored)
        return "label " + std::to_string(labels) +
               " places a picture that was not stored (at byte " + std::to_string(pos) + ")";
    }
  }
  return "";
}

}  // namespace fuzzcheck
