// "HTML Format" texts byte for byte, and the image test of copied HTML.
#include <gtest/gtest.h>

#include "session/clipboard/cf_html.h"

namespace {

TEST(CfHtmlTest, HeaderOffsetsAndMarkersAreExact) {
  EXPECT_EQ(brindle::BuildCfHtml("<b>hi</b>"),
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000152\r\nStartFragment:0000000125\r\n"
            "EndFragment:0000000134\r\n<!--StartFragment--><b>hi</b><!--EndFragment-->");
  const std::string empty = brindle::BuildCfHtml("");
  EXPECT_EQ(empty.size(), 105u + 20 + 18);
  EXPECT_NE(empty.find("EndFragment:0000000125"), std::string::npos);
  // Offsets count bytes, not characters.
  const std::string text = brindle::BuildCfHtml("caf\xC3\xA9");
  EXPECT_NE(text.find("EndFragment:0000000130"), std::string::npos);
  EXPECT_EQ(text.substr(125, 5), "caf\xC3\xA9");
}

TEST(CfHtmlTest, ImagesInHtml) {
  const struct {
    const char* html;
    bool image;
  } cases[] = {
      {"<p><img src=x></p>", true},         {"<IMG SRC=x>", true},          {"<img", true},
      {"<img/>", true},                       {"<svg viewBox='0 0 1 1'>", true}, {"<picture>", true},
      {"<canvas>", true},                     {"<video>", true},              {"<object data=x>", true},
      {"url(data:image/png;base64,AA)", true}, {"<imgx>", false},              {"<img-like>", false},
      {"<img_a>", false},                     {"an image of a cat", false},   {"<p>svg</p>", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(brindle::HtmlHasImage(c.html), c.image);
  }
}

}  // namespace
