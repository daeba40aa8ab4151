// Reading a window property of 32-bit items, which Xlib hands over as longs. For the files that
// speak X: it brings Xlib's header.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace x11 {

struct Property32 {
  Atom type = None;  // as stored
  std::vector<long> items;
};

// At most `maxItems` items of the property; nothing when it cannot be read, is missing, is of
// another type than `type` (AnyPropertyType takes any) or is not of format 32.
std::optional<Property32> ReadProperty32(::Display* display, Window window, Atom property, Atom type,
                                                long maxItems);

}  // namespace x11
