#include "host/app_icon.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "host/index_page.h"
#include "platform/base/path_mapping.h"
#include "tests/host/host_state_fixture.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

struct DecodedPng {
  bool ok = false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<png_byte> rgba;
};

// libpng as an independent reader of what the host sends.
DecodedPng Decode(const std::string& bytes) {
  DecodedPng decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return decoded;
  image.format = PNG_FORMAT_RGBA;
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  decoded.ok = png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) != 0;
  decoded.width = image.width;
  decoded.height = image.height;
  return decoded;
}

TEST(AppIconTest, RendersThe256PixelImageAs180PixelPng) {
  const std::string png = RenderAppIconPng();
  ASSERT_FALSE(png.empty());
  const DecodedPng decoded = Decode(png);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, 180u);
  EXPECT_EQ(decoded.height, 180u);
  // The drawing is opaque in the middle and not one flat colour.
  const std::size_t centre = (90 * 180 + 90) * 4;
  EXPECT_EQ(decoded.rgba[centre + 3], 255);
  bool varied = false;
  for (std::size_t i = 4; i < decoded.rgba.size() && !varied; i += 4) {
    varied = decoded.rgba[i] != decoded.rgba[0] || decoded.rgba[i + 1] != decoded.rgba[1];
  }
  EXPECT_TRUE(varied);
}

TEST(AppIconTest, CachedBytesAreTheRenderedOnes) {
  const std::string first = AppIconPng();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(AppIconPng(), first);
  EXPECT_EQ(RenderAppIconPng(), first);
}

TEST(AppIconTest, RouteFallsBackToTheProgramIconWithoutAWebFile) {
  test::ScopedTempDir root;
  test::HostStateFixture fixture;
  fixture.webRoot = platform::WindowsPathFromLinux(root.path().string());
  HttpRequest request;
  request.method = "GET";
  request.path = "/icon-180.png";
  HttpResponse response;
  HandleIconGet(fixture.context, request, response);
  EXPECT_EQ(response.status, 200);
  ASSERT_FALSE(response.contentProvider);
  const DecodedPng decoded = Decode(response.body);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, 180u);
  EXPECT_EQ(decoded.height, 180u);
  std::string type;
  std::string cache;
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Type") type = value;
    if (name == "Cache-Control") cache = value;
  }
  EXPECT_EQ(type, "image/png");
  EXPECT_EQ(cache, "public, max-age=86400");
}

}  // namespace
}  // namespace brindle
