// The web client's static files, served from the server's web root for every GET or HEAD that
// no route takes.
#pragma once

#include <string>
#include <string_view>

#include "host/http/http_response.h"

namespace brindle {

// The canonical final path of the folder; empty when it cannot be resolved.
std::u16string CanonicalWebRoot(const std::u16string& path);
// The file under the web root that the percent-decoded request path names, as a file reply;
// false (the response untouched) when there is none or the path is refused.
bool ServeStaticFile(const std::u16string& webRoot, std::string_view requestPath, HttpResponse& response);
// Longer than the root, the root as a prefix (ASCII letters without regard to case), and a
// backslash ending the root or following the prefix.
bool IsPathInsideRoot(std::u16string_view path, std::u16string_view root);
// The content type of an extension (full stop included, any case).
std::string_view StaticContentType(std::u16string_view extension);

}  // namespace brindle
