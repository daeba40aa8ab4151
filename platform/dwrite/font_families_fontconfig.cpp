#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>

#include "platform/base/unique_resource.h"
#include "platform/dwrite/text_format_state.h"

namespace brindle::platform {

namespace {

bool ListsFamily(const std::string& family) {
  using Pattern = UniqueResource<FcPattern, &FcPatternDestroy>;
  using ObjectSet = UniqueResource<FcObjectSet, &FcObjectSetDestroy>;
  using FontSet = UniqueResource<FcFontSet, &FcFontSetDestroy>;
  // FcFontList matches the family exactly (ignoring case and blanks), unlike FcFontMatch, which
  // always finds some substitute.
  Pattern pattern(FcPatternCreate());
  ObjectSet objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!pattern || !objects) return false;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FontSet fonts(FcFontList(nullptr, pattern.get(), objects.get()));
  return fonts && fonts->nfont > 0;
}

}  // namespace

// Fonts installed while the process runs are not seen: the answers are kept, as DirectWrite's
// system collection is a snapshot unless asked to check for updates.
bool FontFamilyInstalled(const std::string& family) {
  static std::once_flag once;
  std::call_once(once, [] { FcInit(); });
  static std::mutex lock;
  static std::map<std::string, bool> known;
  std::lock_guard<std::mutex> hold(lock);
  auto [it, inserted] = known.try_emplace(family, false);
  if (inserted) it->second = ListsFamily(family);
  return it->second;
}

}  // namespace brindle::platform
