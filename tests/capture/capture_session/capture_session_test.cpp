// Capture sessions on desktop duplication against a real X server: the frames they leave in NV12
// (checked against libswscale), the repeat rule, the lock screen as LocalSystem, a changed input
// desktop and the exact error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "tests/capture/capture_session/capture_session_fixture.h"
#include "tests/rtc/command_output.h"
#include "tests/support/display_fixture.h"

namespace brindle {
namespace {

TEST_F(CaptureSessionTest, DuplicatesTheDefaultDesktopThroughTheShaders) {
  auto session = Open(FirstDisplay());
  ASSERT_NE(session, nullptr);
  EXPECT_STREQ(session->BackendName(), "dxgi");
  EXPECT_STREQ(session->ConversionPathName(), "hlsl_bt709");
  EXPECT_EQ(session->OutputWidth(), kWidth);
  EXPECT_EQ(session->OutputHeight(), kHeight);
  std::string error;
  ASSERT_EQ(session->CaptureFrame(100, false, &error), kCaptureNewFrame) << error;
  EXPECT_NEAR(LumaAt(*session, 10, 10), ExpectedLuma(0x204060), 1.0);

  // Nothing new, then a drawing is the next frame.
  EXPECT_EQ(session->CaptureFrame(30, false, &error), kCaptureNothingNew);
  Fill(0, 0, 40, 40, 0xffffff);
  ASSERT_EQ(NextResult(*session, 20, false, &error), kCaptureNewFrame) << error;
  EXPECT_EQ(LumaAt(*session, 10, 10), 235);
  EXPECT_NEAR(LumaAt(*session, 100, 100), ExpectedLuma(0x204060), 1.0);
}

TEST_F(CaptureSessionTest, TogglingTheCursorOnAStillScreenRepeatsOneFrame) {
  auto session = Open(FirstDisplay());
  ASSERT_NE(session, nullptr);
  std::string error;
  ASSERT_EQ(session->CaptureFrame(100, false, &error), kCaptureNewFrame) << error;
  EXPECT_EQ(session->CaptureFrame(20, false, &error), kCaptureNothingNew);
  EXPECT_EQ(session->CaptureFrame(20, true, &error), kCaptureNewFrame) << error;
  EXPECT_EQ(session->CaptureFrame(20, true, &error), kCaptureNothingNew);
  EXPECT_EQ(session->CaptureFrame(20, false, &error), kCaptureNewFrame) << error;
}

TEST_F(CaptureSessionTest, OnePixelWideDisplayIsRefused) {
  test::WriteDisplayFixture({"adapter 7 0 1 Basic Render Driver", "output \\\\.\\DISPLAY1 0 0 1 240 1 1 0 60 96 1"});
  std::string error;
  EXPECT_EQ(Open(FirstDisplay(), &error), nullptr);
  EXPECT_EQ(error, "Create software GDI capture surface (HRESULT 0x80004005)");
}

TEST_F(CaptureSessionTest, InputDesktopSwitchEndsTheSessionsWork) {
  auto session = Open(FirstDisplay());
  ASSERT_NE(session, nullptr);
  std::string error;
  ASSERT_EQ(session->CaptureFrame(100, false, &error), kCaptureNewFrame) << error;
  test::SetInputDesktop("Winlogon");
  EXPECT_EQ(NextResult(*session, 10, false, &error), kCaptureDesktopChanged);
}

TEST_F(CaptureSessionTest, ErrorTextsAreExact) {
  {
    test::WriteCaptureModel({"fail AcquireNextFrame 0x80004005"});
    auto session = Open(FirstDisplay());
    ASSERT_NE(session, nullptr);
    std::string error;
    EXPECT_EQ(session->CaptureFrame(20, false, &error), kCaptureError);
    EXPECT_EQ(error, "Acquire desktop frame (HRESULT 0x80004005)");
  }
  {
    // A device that is gone cannot copy the secure desktop either.
    test::WriteCaptureModel({"fail DuplicateOutput 0x887a0005"});
    test::ScopedVariable system = test::ScopedAccountMark(platform::kLocalSystemVariable, true);
    test::SetInputDesktop("Winlogon");
    ASSERT_TRUE(AttachToInputDesktop().onInputDesktop);
    std::string error;
    EXPECT_EQ(Open(FirstDisplay(), &error), nullptr);
    EXPECT_EQ(error, "Duplicate desktop output (HRESULT 0x887a0005)");
  }
}

// With showCursor the pointer is part of the picture, scaled with it: on a screen painted one
// colour, the pixels under the pointer are the cursor's (Xvfb's own black cross) and the rest the
// colour; without it the colour is everywhere. A viewer that reads the picture at the pointer reads
// the cursor, not the screen.
TEST_F(CaptureSessionTest, ThePointerIsDrawnIntoScaledFramesOnlyWhenAsked) {
  Fill(0, 0, kWidth, kHeight, 0xff0000);
  XWarpPointer(painter, None, DefaultRootWindow(painter), 0, 0, 0, 0, kWidth / 2, kHeight / 2);
  XSync(painter, False);
  std::string error;
  auto session = CaptureSession::Create(FirstDisplay(), &error, kWidth / 2, kHeight / 2);
  ASSERT_NE(session, nullptr) << error;
  ASSERT_EQ(session->CaptureFrame(100, false, &error), kCaptureNewFrame) << error;
  const int red = static_cast<int>(std::lround(ExpectedLuma(0xff0000)));
  EXPECT_NEAR(LumaAt(*session, kWidth / 4, kHeight / 4), red, 1);
  EXPECT_NEAR(LumaAt(*session, 10, 10), red, 1);

  ASSERT_EQ(NextResult(*session, 10, true, &error), kCaptureNewFrame) << error;
  EXPECT_LT(LumaAt(*session, kWidth / 4, kHeight / 4), red - 20);
  EXPECT_NEAR(LumaAt(*session, kWidth / 4 + 20, kHeight / 4), red, 1);
  EXPECT_NEAR(LumaAt(*session, 10, 10), red, 1);
}

// An HDR output (FP16 scRGB, or PQ when that is all the model lists) at an SDR white level of
// 200 nits: the session's tone map brings the desktop back to the NV12 an SDR output gives, within
// 1 everywhere for FP16 and on greys for 10-bit PQ (too coarse for saturated colours near black).
TEST_F(CaptureSessionTest, HdrOutputsGiveTheSdrPictureBack) {
  struct Case {
    const char* model;
    bool colours;
  };
  for (const Case& c : {Case{"hdr-formats 10 24 87", true}, Case{"hdr-formats 24 87", false}}) {
    SCOPED_TRACE(c.model);
    test::WriteDisplayFixture({"adapter 1 10de 0 GPU", "output \\\\.\\DISPLAY1 0 0 320 240 1 1 1 60 96 1",
                               "path \\\\.\\DISPLAY1 1 1 0 2500"});
    test::WriteCaptureModel({c.model});
    std::vector<unsigned long> stripes;
    for (unsigned i = 0; i < 16; ++i) {
      stripes.push_back(c.colours ? (i * 16u) << 16 | (255 - i * 16u) << 8 | (i * 7u) : (i * 17u) * 0x010101u);
      Fill(static_cast<int>(i) * 20, 0, 20, kHeight, stripes.back());
    }
    ASSERT_TRUE(FirstDisplay().hdr);
    auto session = Open(FirstDisplay());
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(session->BackendName(), "dxgi");
    std::string error;
    ASSERT_EQ(session->CaptureFrame(100, false, &error), kCaptureNewFrame) << error;
    for (std::size_t i = 0; i < stripes.size(); ++i) {
      EXPECT_NEAR(LumaAt(*session, static_cast<int>(i) * 20 + 10, 100), ExpectedLuma(stripes[i]), 1.5) << "stripe " << i;
    }
  }
}

// The luma of a captured frame equals libswscale's conversion of the X server's own dump.
TEST_F(CaptureSessionTest, Nv12MatchesSwscaleOfTheRootWindowDump) {
  for (int y = 0; y < kHeight; y += 16) {
    for (int x = 0; x < kWidth; x += 16) Fill(x, y, 16, 16, static_cast<unsigned long>(x * 0x10307 + y * 0x3011));
  }
  auto session = Open(FirstDisplay());
  ASSERT_NE(session, nullptr);
  std::string error;
  ASSERT_EQ(session->CaptureFrame(100, false, &error), kCaptureNewFrame) << error;
  test::ScopedTempDir dir;
  const std::string dump = (dir.path() / "root.xwd").string();
  const std::string yuv = (dir.path() / "root.yuv").string();
  CommandOutput("xwd -root -silent -display " + server.displayName() + " > " + dump);
  CommandOutput("ffmpeg -hide_banner -loglevel error -y -i " + dump +
                " -sws_flags bilinear -vf scale=out_color_matrix=bt709:out_range=tv,format=nv12 -f rawvideo " + yuv);
  std::FILE* file = std::fopen(yuv.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<std::uint8_t> theirs(kWidth * kHeight * 3 / 2);
  const std::size_t read = std::fread(theirs.data(), 1, theirs.size(), file);
  std::fclose(file);
  ASSERT_EQ(read, theirs.size());
  int worst = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) worst = std::max(worst, std::abs(LumaAt(*session, x, y) - theirs[y * kWidth + x]));
  }
  EXPECT_LE(worst, 1);
}

class SecureDuplicationTest : public CaptureSessionTest, public testing::WithParamInterface<SecureCase> {};

TEST_P(SecureDuplicationTest, BackEndOfTheLockScreen) { CheckSecureBackEnd(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, SecureDuplicationTest,
                         testing::Values(SecureCase{"LocalSystemDuplicates", true, {}, "dxgi", false, "dxgi"}),
                         [](const testing::TestParamInfo<SecureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
