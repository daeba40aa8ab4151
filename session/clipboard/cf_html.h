// The Windows "HTML Format" text of an HTML fragment, and whether HTML holds an image.
#pragma once

#include <string>

namespace brindle {

// The ASCII header with its byte offsets, then the fragment between the fragment markers.
std::string BuildCfHtml(const std::string& fragment);
// "data:image/" anywhere, or an element that shows a picture (img, svg, picture, canvas, video,
// object), compared without ASCII case.
bool HtmlHasImage(const std::string& html);

}  // namespace brindle
