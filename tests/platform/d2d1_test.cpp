// The Direct2D, DirectWrite and GDI stand-ins: Windows's documented results, and pixels drawn
// into a memory DC checked where no antialiasing reaches.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d2d1/d2d1.h"
#include "platform/d2d1/d2d1_test_hooks.h"
#include "platform/dwrite/dwrite.h"
#include "platform/dwrite/dwrite_test_hooks.h"
#include "platform/gdi32/wingdi.h"
#include "platform/wrl/client.h"

using Microsoft::WRL::ComPtr;

namespace {

// A top-down 32-bit DIB in a memory DC, bound to a DC render target.
class DcCanvas {
 public:
  // The bitmap has to be selected into the DC before BindDC, so that drawing lands in its memory.
  // Checks here are EXPECT because ASSERT returns from the function, which a constructor does not
  // allow.
  DcCanvas(int width, int height) : width_(width) {
    BITMAPINFO info{};
    // The negative height makes the DIB top-down, so row 0 comes first in memory. At 32 bits a
    // pixel the rows need no padding, which lets Pixel compute offsets from the width alone.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_ = CreateCompatibleDC(nullptr);
    // Sets bits_ to memory owned by the bitmap, so the pointer is good until the bitmap is
    // deleted.
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    SelectObject(dc_, bitmap_);
    EXPECT_EQ(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory_.GetAddressOf()), S_OK);
    // At 96 DPI one Direct2D unit is one pixel, so the coordinates the tests draw with are also
    // those they read back.
    const D2D1_RENDER_TARGET_PROPERTIES properties{D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                                   {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE},
                                                   96,
                                                   96,
                                                   D2D1_RENDER_TARGET_USAGE_NONE,
                                                   D2D1_FEATURE_LEVEL_DEFAULT};
    EXPECT_EQ(factory_->CreateDCRenderTarget(properties, target_.GetAddressOf()), S_OK);
    const RECT all{0, 0, width, height};
    EXPECT_EQ(target_->BindDC(dc_, &all), S_OK);
  }
  // The target goes first because it is bound to the DC. The DC goes before the bitmap because a
  // bitmap still selected into a DC cannot be deleted. The factory is released afterwards, with
  // the members.
  ~DcCanvas() {
    target_.Reset();
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  ID2D1DCRenderTarget* target() { return target_.Get(); }
  ID2D1Factory* factory() { return factory_.Get(); }
  // 0x00RRGGBB of one pixel.
  std::uint32_t Pixel(int x, int y) const {
    // With a width of 64, pixel (10, 10) starts at byte (10 * 64 + 10) * 4 = 2600. The mask drops
    // the unused high byte, whose value the tests do not rely on. Coordinates are not checked, so
    // callers must stay inside the canvas.
    std::uint32_t value;
    std::memcpy(&value, static_cast<const std::uint8_t*>(bits_) + (y * width_ + x) * 4, 4);
    return value & 0x00FFFFFF;
  }
  // Makes an opaque brush. If creation fails the test is marked failed but goes on, and the caller
  // receives a null pointer.
  ComPtr<ID2D1SolidColorBrush> Brush(float r, float g, float b) {
    ComPtr<ID2D1SolidColorBrush> brush;
    EXPECT_EQ(target_->CreateSolidColorBrush({r, g, b, 1}, brush.GetAddressOf()), S_OK);
    return brush;
  }

 private:
  int width_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  void* bits_ = nullptr;
  ComPtr<ID2D1Factory> factory_;
  ComPtr<ID2D1DCRenderTarget> target_;
};

TEST(Direct2DTest, DrawsShapesTransformsAndClips) {
  DcCanvas canvas(64, 64);
  ID2D1DCRenderTarget* target = canvas.target();
  target->BeginDraw();
  const D2D1_COLOR_F white{1, 1, 1, 1};
  target->Clear(&white);
  auto red = canvas.Brush(1, 0, 0);
  auto blue = canvas.Brush(0, 0, 1);
  const D2D1_RECT_F square{4, 4, 20, 20};
  target->FillRectangle(&square, red.Get());
  // Moves the rounded rectangle from x 0..20 to x 30..50, so its centre is (40, 14) and its top
  // left corner (30, 4), the two pixels checked below.
  const auto moved = D2D1::TranslationMatrix(30, 0);
  target->SetTransform(&moved);
  const D2D1_ROUNDED_RECT rounded{{0, 4, 20, 24}, 6, 6};
  target->FillRoundedRectangle(&rounded, blue.Get());
  const auto identity = D2D1::IdentityMatrix();
  // The transform stays in force until replaced; without this the clip and the last rectangle
  // would also move 30 to the right.
  target->SetTransform(&identity);
  // The fill that follows runs to x = 64 but the clip ends at x = 10, so (5, 50) turns red and
  // (20, 50) stays white.
  const D2D1_RECT_F clip{0, 40, 10, 64};
  target->PushAxisAlignedClip(&clip, D2D1_ANTIALIAS_MODE_ALIASED);
  const D2D1_RECT_F wide{0, 40, 64, 64};
  target->FillRectangle(&wide, red.Get());
  // Each push needs its pop before EndDraw, which otherwise reports D2DERR_PUSH_POP_UNBALANCED.
  target->PopAxisAlignedClip();
  ASSERT_EQ(target->EndDraw(nullptr, nullptr), S_OK);

  EXPECT_EQ(canvas.Pixel(10, 10), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(2, 2), 0xFFFFFFu);
  EXPECT_EQ(canvas.Pixel(40, 14), 0x0000FFu);
  EXPECT_EQ(canvas.Pixel(30, 4), 0xFFFFFFu);  // the rounded corner left it white
  EXPECT_EQ(canvas.Pixel(5, 50), 0xFF0000u);
  EXPECT_EQ(canvas.Pixel(20, 50), 0xFFFFFFu);  // clipped away
}

TEST(Direct2DTest, ReportsStateErrors) {
  DcCanvas canvas(8, 8);
  // No BeginDraw came before, so there is no drawing to end.
  EXPECT_EQ(canvas.target()->EndDraw(nullptr, nullptr), D2DERR_WRONG_STATE);
  canvas.target()->BeginDraw();
  const D2D1_RECT_F clip{0, 0, 4, 4};
  canvas.target()->PushAxisAlignedClip(&clip, D2D1_ANTIALIAS_MODE_ALIASED);
  EXPECT_EQ(canvas.target()->EndDraw(nullptr, nullptr), D2DERR_PUSH_POP_UNBALANCED);

  // Arms a failure for the next EndDraw, which then returns the code that tells a caller to build
  // its render target again.
  brindle::platform::FailNextEndDraw();
  canvas.target()->BeginDraw();
  EXPECT_EQ(canvas.target()->EndDraw(nullptr, nullptr), D2DERR_RECREATE_TARGET);

  // The armed failure is used up by one creation: the first call fails and leaves the brush null,
  // and the same call straight after succeeds.
  brindle::platform::FailNextCreation();
  ComPtr<ID2D1SolidColorBrush> brush;
  EXPECT_EQ(canvas.target()->CreateSolidColorBrush({0, 0, 0, 1}, brush.GetAddressOf()), E_OUTOFMEMORY);
  EXPECT_EQ(brush.Get(), nullptr);
  EXPECT_EQ(canvas.target()->CreateSolidColorBrush({0, 0, 0, 1}, brush.GetAddressOf()), S_OK);

  ComPtr<ID2D1Bitmap> bitmap;
  // Straight alpha is the point of this case; the colour format is the same one the canvas uses
  // for its target.
  const D2D1_BITMAP_PROPERTIES straight{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_STRAIGHT}, 96, 96};
  EXPECT_EQ(canvas.target()->CreateBitmap({2, 2}, nullptr, 0, straight, bitmap.GetAddressOf()),
            D2DERR_UNSUPPORTED_PIXEL_FORMAT);
  // A null output pointer is reported as an error instead of being written through.
  EXPECT_EQ(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, nullptr), E_POINTER);
}

TEST(Direct2DTest, PathGeometryOpensOnceAndChecksFigures) {
  ComPtr<ID2D1Factory> factory;
  ASSERT_EQ(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.GetAddressOf()), S_OK);
  ComPtr<ID2D1PathGeometry> path;
  ASSERT_EQ(factory->CreatePathGeometry(path.GetAddressOf()), S_OK);
  ComPtr<ID2D1GeometrySink> sink;
  ASSERT_EQ(path->Open(sink.GetAddressOf()), S_OK);
  ComPtr<ID2D1GeometrySink> second;
  // A path hands out its sink once; a second Open is refused while the first sink is still in use.
  EXPECT_EQ(path->Open(second.GetAddressOf()), D2DERR_WRONG_STATE);
  UINT32 count = 0;
  // Figures cannot be counted until the sink is closed. The same call after Close returns 1.
  EXPECT_EQ(path->GetFigureCount(&count), D2DERR_WRONG_STATE);
  sink->BeginFigure({0, 0}, D2D1_FIGURE_BEGIN_FILLED);
  sink->AddLine({10, 0});
  // The end points are 10 apart and the radius is 5, so the chord is a diameter and the centre is
  // (10, 5). The sweep direction therefore decides which side the arc bulges to, and the small or
  // large choice makes no difference.
  const D2D1_ARC_SEGMENT arc{{10, 10}, {5, 5}, 0, D2D1_SWEEP_DIRECTION_CLOCKWISE, D2D1_ARC_SIZE_SMALL};
  sink->AddArc(&arc);
  sink->EndFigure(D2D1_FIGURE_END_CLOSED);
  ASSERT_EQ(sink->Close(), S_OK);
  EXPECT_EQ(sink->Close(), D2DERR_WRONG_STATE);
  EXPECT_EQ(path->GetFigureCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  D2D1_RECT_F bounds{};
  ASSERT_EQ(path->GetBounds(nullptr, &bounds), S_OK);
  // The half circle through (10, 0) and (10, 10) bulges to x = 15.
  EXPECT_NEAR(bounds.right, 15, 0.01);
  EXPECT_NEAR(bounds.bottom, 10, 0.01);

  ComPtr<ID2D1PathGeometry> open;
  ASSERT_EQ(factory->CreatePathGeometry(open.GetAddressOf()), S_OK);
  ComPtr<ID2D1GeometrySink> openSink;
  ASSERT_EQ(open->Open(openSink.GetAddressOf()), S_OK);
  openSink->BeginFigure({0, 0}, D2D1_FIGURE_BEGIN_HOLLOW);
  EXPECT_EQ(openSink->Close(), D2DERR_WRONG_STATE);  // figure left open
}

TEST(DirectWriteTest, FamiliesFormatsAndLayouts) {
  IDWriteFactory* factory = nullptr;
  ASSERT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, &factory), S_OK);
  ComPtr<IDWriteFontCollection> fonts;
  ASSERT_EQ(factory->GetSystemFontCollection(fonts.GetAddressOf(), FALSE), S_OK);
  UINT32 index = 0;
  BOOL exists = FALSE;
  ASSERT_EQ(fonts->FindFamilyName(u"DejaVu Sans", &index, &exists), S_OK);
  EXPECT_TRUE(exists);
  // An unknown family is not an error: the call returns S_OK, clears exists and sets the index to
  // the largest UINT32. Callers must test exists before they use the index.
  ASSERT_EQ(fonts->FindFamilyName(u"Segoe UI Variable Text", &index, &exists), S_OK);
  EXPECT_FALSE(exists);
  EXPECT_EQ(index, 0xFFFFFFFFu);

  ComPtr<IDWriteTextFormat> format;
  // The refusal comes from the font size of 0, not from the unknown family: the same name with
  // size 13 is accepted just below.
  EXPECT_EQ(factory->CreateTextFormat(u"No Such Family", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                      DWRITE_FONT_STRETCH_NORMAL, 0, u"en-US", format.GetAddressOf()),
            E_INVALIDARG);
  ASSERT_EQ(factory->CreateTextFormat(u"No Such Family", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                      DWRITE_FONT_STRETCH_NORMAL, 13, u"en-US", format.GetAddressOf()),
            S_OK);
  // Four characters leave room for three and the terminator, too few for the family name.
  WCHAR name[4];
  EXPECT_EQ(format->GetFontFamilyName(name, 4), E_NOT_SUFFICIENT_BUFFER);

  // The two trailing spaces separate the two widths checked below: width leaves them out and
  // widthIncludingTrailingWhitespace counts them. The 2000 wide box keeps the text from wrapping.
  const std::u16string text = u"Brindle  ";
  ComPtr<IDWriteTextLayout> layout;
  ASSERT_EQ(factory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format.Get(), 2000, 100,
                                      layout.GetAddressOf()),
            S_OK);
  DWRITE_TEXT_METRICS metrics{};
  ASSERT_EQ(layout->GetMetrics(&metrics), S_OK);
  EXPECT_GT(metrics.width, 20);
  EXPECT_GT(metrics.widthIncludingTrailingWhitespace, metrics.width + 2);
  // The format names a family that does not exist, so a count of 0 shows that the fallback font
  // has a glyph for each character.
  EXPECT_EQ(brindle::platform::TextLayoutUnknownGlyphCount(layout.Get()), 0);

  // Monospace falls back to a fixed face: "iiii" and "MMMM" are as wide.
  ComPtr<IDWriteTextFormat> mono;
  ASSERT_EQ(factory->CreateTextFormat(u"Cascadia Mono", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                      DWRITE_FONT_STRETCH_NORMAL, 12, u"en-US", mono.GetAddressOf()),
            S_OK);
  // Measures one string in the mono format. It uses EXPECT because ASSERT cannot return from a
  // lambda that yields a value.
  const auto width = [&](const std::u16string& t) {
    ComPtr<IDWriteTextLayout> l;
    EXPECT_EQ(factory->CreateTextLayout(t.data(), static_cast<UINT32>(t.size()), mono.Get(), 2000, 100,
                                        l.GetAddressOf()),
              S_OK);
    DWRITE_TEXT_METRICS m{};
    l->GetMetrics(&m);
    return m.widthIncludingTrailingWhitespace;
  };
  // In a proportional face the row of M would be far wider than the row of i.
  EXPECT_NEAR(width(u"iiii"), width(u"MMMM"), 0.5);

  // An ellipsis keeps a long text inside its box.
  const std::u16string longText(200, u'W');
  ComPtr<IDWriteTextLayout> trimmed;
  ASSERT_EQ(factory->CreateTextLayout(longText.data(), static_cast<UINT32>(longText.size()), format.Get(), 80, 20,
                                      trimmed.GetAddressOf()),
            S_OK);
  ComPtr<IDWriteInlineObject> sign;
  ASSERT_EQ(factory->CreateEllipsisTrimmingSign(trimmed.Get(), sign.GetAddressOf()), S_OK);
  // With wrapping on, the 200 letters would be broken over several lines to fit the width of 80,
  // and the line count of 1 would not hold.
  trimmed->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
  ASSERT_EQ(trimmed->SetTrimming(&trimming, sign.Get()), S_OK);
  ASSERT_EQ(trimmed->GetMetrics(&metrics), S_OK);
  EXPECT_LE(metrics.widthIncludingTrailingWhitespace, 80);
  EXPECT_EQ(metrics.lineCount, 1u);
}

TEST(DirectWriteTest, UniformLineSpacingPlacesEachLinesBaseline) {
  IDWriteFactory* factory = nullptr;
  ASSERT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, &factory), S_OK);
  ComPtr<IDWriteTextFormat> format;
  ASSERT_EQ(factory->CreateTextFormat(u"DejaVu Sans", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                      DWRITE_FONT_STRETCH_NORMAL, 13, u"en-US", format.GetAddressOf()),
            S_OK);
  const std::u16string text = u"Brindle Brindle";
  ComPtr<IDWriteTextLayout> layout;
  // The width of 70 has to hold one word but not both, so the text wraps at the space. The row
  // checks below depend on there being exactly two lines.
  ASSERT_EQ(factory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format.Get(), 70, 100,
                                      layout.GetAddressOf()),
            S_OK);
  EXPECT_EQ(layout->SetLineSpacing(static_cast<DWRITE_LINE_SPACING_METHOD>(2), 30, 20), E_INVALIDARG);
  EXPECT_EQ(layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, -1, 20), E_INVALIDARG);
  // Lines are 30 apart with the baseline 20 below each line's top: the first baseline is at 20,
  // the second at 30 + 20 = 50, and the height is 2 x 30 = 60.
  ASSERT_EQ(layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, 30, 20), S_OK);
  DWRITE_TEXT_METRICS metrics{};
  ASSERT_EQ(layout->GetMetrics(&metrics), S_OK);
  ASSERT_EQ(metrics.lineCount, 2u);
  EXPECT_FLOAT_EQ(metrics.height, 60);

  DcCanvas canvas(120, 100);
  ID2D1DCRenderTarget* target = canvas.target();
  auto black = canvas.Brush(0, 0, 0);
  target->BeginDraw();
  const D2D1_COLOR_F white{1, 1, 1, 1};
  target->Clear(&white);
  target->DrawTextLayout({0, 0}, layout.Get(), black.Get(), D2D1_DRAW_TEXT_OPTIONS_NONE);
  ASSERT_EQ(target->EndDraw(nullptr, nullptr), S_OK);
  // Looks across the full canvas width at rows from top up to but not including bottom. Any pixel
  // that is not pure white counts, faint antialiasing included.
  const auto inked = [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < 120; ++x) {
        if (canvas.Pixel(x, y) != 0xFFFFFF) return true;
      }
    }
    return false;
  };
  // Capitals about 10 pixels above each baseline (20 and 50), and nothing between the lines,
  // where the font's own line height would have put the second one.
  EXPECT_TRUE(inked(10, 21));
  // The word has no descenders, so ink ends near the baseline at 20, and the next capitals begin
  // around 40.
  EXPECT_FALSE(inked(25, 39));
  EXPECT_TRUE(inked(40, 51));
  EXPECT_FALSE(inked(55, 100));
}

TEST(GdiTest, HandlesOfTheWrongKindFail) {
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_NE(brush, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  // Each kind of handle has its own delete call. The refused calls must leave both objects alive,
  // since the DC is used below and the brush is deleted at the end.
  EXPECT_FALSE(DeleteDC(brush));
  EXPECT_FALSE(DeleteObject(dc));
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  EXPECT_EQ(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  // Nothing but the bit depth changes between the two calls, so the 24-bit depth is what the first
  // one was refused for.
  info.bmiHeader.biBitCount = 32;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  const HGDIOBJ stock = SelectObject(dc, bitmap);  // the DC's default bitmap, as on Windows
  EXPECT_NE(stock, nullptr);
  EXPECT_NE(stock, HGDI_ERROR);
  EXPECT_FALSE(DeleteObject(bitmap));  // still selected
  // Deleting the DC releases its hold on the selected bitmap, so the DeleteObject that failed a
  // line earlier now succeeds.
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(brush));
  // A second delete of the same handle reports failure.
  EXPECT_FALSE(DeleteObject(brush));
}

}  // namespace
