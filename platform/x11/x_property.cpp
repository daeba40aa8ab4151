#include "platform/x11/x_property.h"

namespace x11 {

std::optional<Property32> ReadProperty32(::Display* display, Window window, Atom property, Atom type,
                                         long maxItems) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType, &actualFormat, &count,
                         &remaining, &data) != Success) {
    return std::nullopt;
  }
  std::optional<Property32> read;
  if (data != nullptr) {
    if (actualFormat == 32 && (type == AnyPropertyType || actualType == type)) {
      const auto* values = reinterpret_cast<const long*>(data);
      read = Property32{actualType, std::vector<long>(values, values + count)};
    }
    XFree(data);
  }
  return read;
}

}  // namespace x11
