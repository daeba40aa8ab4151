// A memory DC's bitmaps as Windows keeps them: a new DC holds the stock 1x1 bitmap, selecting it
// back takes the DC's own bitmap out, and only a bitmap no DC holds can be deleted.
#include <gtest/gtest.h>

#include "platform/windows.h"

namespace brindle {
namespace {

HBITMAP TopDownBitmap(HDC dc, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

TEST(MemoryDcTest, TheStockBitmapTakesASelectedBitmapOutSoItCanBeDeleted) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HBITMAP bitmap = TopDownBitmap(dc, 64, 32);
  ASSERT_NE(bitmap, nullptr);
  const HGDIOBJ stock = SelectObject(dc, bitmap);
  ASSERT_NE(stock, nullptr) << "a new DC holds the stock bitmap";
  ASSERT_NE(stock, HGDI_ERROR);
  EXPECT_FALSE(DeleteObject(bitmap)) << "still selected";
  EXPECT_EQ(SelectObject(dc, stock), bitmap);
  EXPECT_TRUE(DeleteObject(bitmap));

  // Another DC holds the same stock bitmap; deleting it is harmless.
  HDC other = CreateCompatibleDC(nullptr);
  HBITMAP second = TopDownBitmap(other, 8, 8);
  EXPECT_EQ(SelectObject(other, second), stock);
  EXPECT_EQ(SelectObject(other, stock), second);
  EXPECT_TRUE(DeleteObject(second));
  EXPECT_TRUE(DeleteObject(stock));
  HBITMAP third = TopDownBitmap(dc, 8, 8);
  EXPECT_EQ(SelectObject(dc, third), stock);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(third)) << "a deleted DC holds nothing";
  EXPECT_TRUE(DeleteDC(other));
}

}  // namespace
}  // namespace brindle
