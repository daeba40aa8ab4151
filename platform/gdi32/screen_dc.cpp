/*
 * Keeps each screen DC as a shared object holding a display name in the handle table, so that an
 * HDC from CreateScreenDc answers name lookups until it is released.
 */
#include "platform/gdi32/screen_dc.h"

#include <memory>

#include "platform/base/kernel_object.h"

namespace brindle::platform {
namespace {

class ScreenDc final : public KernelObject {
 public:
  explicit ScreenDc(std::string displayName) : KernelObject(ObjectType::kOther), displayName(std::move(displayName)) {}
  const std::string displayName;
};

// The kind alone is not enough: the cast turns another class of object stored as kOther into null.
std::shared_ptr<ScreenDc> Find(HDC hdc) {
  return std::dynamic_pointer_cast<ScreenDc>(LookupHandle(hdc, ObjectType::kOther));
}

}  // namespace

HDC CreateScreenDc(const std::string& displayName) { return InsertHandle(std::make_shared<ScreenDc>(displayName)); }

bool ScreenDcDisplay(HDC hdc, std::string& displayName) {
  auto dc = Find(hdc);
  if (!dc) return false;
  displayName = dc->displayName;
  return true;
}

bool ReleaseScreenDc(HDC hdc) { return Find(hdc) && RemoveHandle(hdc); }

}  // namespace brindle::platform
