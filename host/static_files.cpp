#include "host/static_files.h"

namespace brindle {

std::u16string CanonicalWebRoot(const std::u16string& path) { return {}; }

bool ServeStaticFile(const std::u16string& webRoot, std::string_view requestPath, HttpResponse& response) {
  return false;
}

}  // namespace brindle
