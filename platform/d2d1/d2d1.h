// Direct2D (d2d1.h), the subset the panel draws with: D2D1CreateFactory; the factory's HWND and
// DC render targets, stroke styles, path and rounded-rectangle geometries; on a render target
// solid and linear-gradient brushes, bitmaps, layers, rectangles, rounded rectangles, ellipses,
// lines, geometries, bitmaps, text layouts, axis-aligned clips, layers and transforms.
//
// Every target draws into a cairo image surface whose bytes are premultiplied B8G8R8A8, one
// unit one pixel at 96 DPI. The HWND target puts its surface to the window's X window at EndDraw;
// the DC target draws into the bitmap selected into a memory DC (platform/gdi32).
#pragma once

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"
#include "platform/base/windef.h"
#include "platform/combase/objidl.h"
#include "platform/dwrite/dwrite.h"

using FLOAT = float;
using UINT64 = std::uint64_t;
using D2D1_TAG = UINT64;

// d2derr.h
constexpr HRESULT D2DERR_RECREATE_TARGET = static_cast<HRESULT>(0x8899000C);
constexpr HRESULT D2DERR_WRONG_STATE = static_cast<HRESULT>(0x88990001);
constexpr HRESULT D2DERR_NOT_INITIALIZED = static_cast<HRESULT>(0x88990002);
constexpr HRESULT D2DERR_BAD_NUMBER = static_cast<HRESULT>(0x88990011);
constexpr HRESULT D2DERR_UNSUPPORTED_PIXEL_FORMAT = static_cast<HRESULT>(0x88982F80);
constexpr HRESULT D2DERR_INVALID_CALL = static_cast<HRESULT>(0x8899000A);
constexpr HRESULT D2DERR_PUSH_POP_UNBALANCED = static_cast<HRESULT>(0x88990016);

struct D2D1_POINT_2F {
  FLOAT x;
  FLOAT y;
};
struct D2D1_SIZE_F {
  FLOAT width;
  FLOAT height;
};
struct D2D1_SIZE_U {
  UINT32 width;
  UINT32 height;
};
struct D2D1_RECT_F {
  FLOAT left;
  FLOAT top;
  FLOAT right;
  FLOAT bottom;
};
struct D2D1_ROUNDED_RECT {
  D2D1_RECT_F rect;
  FLOAT radiusX;
  FLOAT radiusY;
};
struct D2D1_ELLIPSE {
  D2D1_POINT_2F point;
  FLOAT radiusX;
  FLOAT radiusY;
};
struct D2D1_COLOR_F {
  FLOAT r;
  FLOAT g;
  FLOAT b;
  FLOAT a;
};
// Row vectors: x' = x * _11 + y * _21 + _31, y' = x * _12 + y * _22 + _32.
struct D2D1_MATRIX_3X2_F {
  FLOAT _11, _12;
  FLOAT _21, _22;
  FLOAT _31, _32;
};

enum D2D1_FACTORY_TYPE { D2D1_FACTORY_TYPE_SINGLE_THREADED = 0, D2D1_FACTORY_TYPE_MULTI_THREADED = 1 };
enum D2D1_RENDER_TARGET_TYPE {
  D2D1_RENDER_TARGET_TYPE_DEFAULT = 0,
  D2D1_RENDER_TARGET_TYPE_SOFTWARE = 1,
  D2D1_RENDER_TARGET_TYPE_HARDWARE = 2
};
enum D2D1_ALPHA_MODE {
  D2D1_ALPHA_MODE_UNKNOWN = 0,
  D2D1_ALPHA_MODE_PREMULTIPLIED = 1,
  D2D1_ALPHA_MODE_STRAIGHT = 2,
  D2D1_ALPHA_MODE_IGNORE = 3
};
enum DXGI_FORMAT { DXGI_FORMAT_UNKNOWN = 0, DXGI_FORMAT_B8G8R8A8_UNORM = 87 };
enum D2D1_RENDER_TARGET_USAGE { D2D1_RENDER_TARGET_USAGE_NONE = 0 };
enum D2D1_FEATURE_LEVEL { D2D1_FEATURE_LEVEL_DEFAULT = 0 };
enum D2D1_PRESENT_OPTIONS { D2D1_PRESENT_OPTIONS_NONE = 0 };
enum D2D1_ANTIALIAS_MODE { D2D1_ANTIALIAS_MODE_PER_PRIMITIVE = 0, D2D1_ANTIALIAS_MODE_ALIASED = 1 };
enum D2D1_TEXT_ANTIALIAS_MODE {
  D2D1_TEXT_ANTIALIAS_MODE_DEFAULT = 0,
  D2D1_TEXT_ANTIALIAS_MODE_CLEARTYPE = 1,
  D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE = 2,
  D2D1_TEXT_ANTIALIAS_MODE_ALIASED = 3
};
enum D2D1_CAP_STYLE { D2D1_CAP_STYLE_FLAT = 0, D2D1_CAP_STYLE_SQUARE = 1, D2D1_CAP_STYLE_ROUND = 2 };
enum D2D1_LINE_JOIN { D2D1_LINE_JOIN_MITER = 0, D2D1_LINE_JOIN_BEVEL = 1, D2D1_LINE_JOIN_ROUND = 2 };
enum D2D1_DASH_STYLE { D2D1_DASH_STYLE_SOLID = 0 };
enum D2D1_FIGURE_BEGIN { D2D1_FIGURE_BEGIN_FILLED = 0, D2D1_FIGURE_BEGIN_HOLLOW = 1 };
enum D2D1_FIGURE_END { D2D1_FIGURE_END_OPEN = 0, D2D1_FIGURE_END_CLOSED = 1 };
enum D2D1_SWEEP_DIRECTION { D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE = 0, D2D1_SWEEP_DIRECTION_CLOCKWISE = 1 };
enum D2D1_ARC_SIZE { D2D1_ARC_SIZE_SMALL = 0, D2D1_ARC_SIZE_LARGE = 1 };
enum D2D1_BITMAP_INTERPOLATION_MODE {
  D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR = 0,
  D2D1_BITMAP_INTERPOLATION_MODE_LINEAR = 1
};
enum D2D1_LAYER_OPTIONS { D2D1_LAYER_OPTIONS_NONE = 0 };
enum D2D1_DRAW_TEXT_OPTIONS { D2D1_DRAW_TEXT_OPTIONS_NONE = 0, D2D1_DRAW_TEXT_OPTIONS_CLIP = 2 };
enum D2D1_WINDOW_STATE { D2D1_WINDOW_STATE_NONE = 0, D2D1_WINDOW_STATE_OCCLUDED = 1 };
enum D2D1_GAMMA { D2D1_GAMMA_2_2 = 0 };
enum D2D1_EXTEND_MODE { D2D1_EXTEND_MODE_CLAMP = 0 };

struct D2D1_PIXEL_FORMAT {
  DXGI_FORMAT format;
  D2D1_ALPHA_MODE alphaMode;
};
struct D2D1_RENDER_TARGET_PROPERTIES {
  D2D1_RENDER_TARGET_TYPE type;
  D2D1_PIXEL_FORMAT pixelFormat;
  FLOAT dpiX;
  FLOAT dpiY;
  D2D1_RENDER_TARGET_USAGE usage;
  D2D1_FEATURE_LEVEL minLevel;
};
struct D2D1_HWND_RENDER_TARGET_PROPERTIES {
  HWND hwnd;
  D2D1_SIZE_U pixelSize;
  D2D1_PRESENT_OPTIONS presentOptions;
};
struct D2D1_BITMAP_PROPERTIES {
  D2D1_PIXEL_FORMAT pixelFormat;
  FLOAT dpiX;
  FLOAT dpiY;
};
struct D2D1_STROKE_STYLE_PROPERTIES {
  D2D1_CAP_STYLE startCap;
  D2D1_CAP_STYLE endCap;
  D2D1_CAP_STYLE dashCap;
  D2D1_LINE_JOIN lineJoin;
  FLOAT miterLimit;
  D2D1_DASH_STYLE dashStyle;
  FLOAT dashOffset;
};
struct D2D1_GRADIENT_STOP {
  FLOAT position;
  D2D1_COLOR_F color;
};
struct D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES {
  D2D1_POINT_2F startPoint;
  D2D1_POINT_2F endPoint;
};
struct D2D1_ARC_SEGMENT {
  D2D1_POINT_2F point;
  D2D1_SIZE_F size;
  FLOAT rotationAngle;
  D2D1_SWEEP_DIRECTION sweepDirection;
  D2D1_ARC_SIZE arcSize;
};
struct D2D1_BEZIER_SEGMENT {
  D2D1_POINT_2F point1;
  D2D1_POINT_2F point2;
  D2D1_POINT_2F point3;
};
struct D2D1_FACTORY_OPTIONS {
  int debugLevel;
};

struct ID2D1Factory;

struct ID2D1Resource : IUnknown {
  virtual void GetFactory(ID2D1Factory** factory) const = 0;
};
struct ID2D1Brush : ID2D1Resource {};
struct ID2D1SolidColorBrush : ID2D1Brush {
  virtual void SetColor(const D2D1_COLOR_F* color) = 0;
  virtual D2D1_COLOR_F GetColor() const = 0;
};
struct ID2D1GradientStopCollection : ID2D1Resource {
  virtual UINT32 GetGradientStopCount() const = 0;
};
struct ID2D1LinearGradientBrush : ID2D1Brush {};
struct ID2D1StrokeStyle : ID2D1Resource {
  virtual D2D1_CAP_STYLE GetStartCap() const = 0;
  virtual D2D1_LINE_JOIN GetLineJoin() const = 0;
};
struct ID2D1Bitmap : ID2D1Resource {
  virtual D2D1_SIZE_U GetPixelSize() const = 0;
};
struct ID2D1Layer : ID2D1Resource {};

struct ID2D1Geometry : ID2D1Resource {
  // The bounds of the figures under the transform (null: identity).
  virtual HRESULT GetBounds(const D2D1_MATRIX_3X2_F* worldTransform, D2D1_RECT_F* bounds) const = 0;
};
struct ID2D1RoundedRectangleGeometry : ID2D1Geometry {};
struct ID2D1GeometrySink : IUnknown {
  virtual void BeginFigure(D2D1_POINT_2F startPoint, D2D1_FIGURE_BEGIN figureBegin) = 0;
  virtual void AddLine(D2D1_POINT_2F point) = 0;
  virtual void AddBezier(const D2D1_BEZIER_SEGMENT* bezier) = 0;
  virtual void AddArc(const D2D1_ARC_SEGMENT* arc) = 0;
  virtual void EndFigure(D2D1_FIGURE_END figureEnd) = 0;
  // D2DERR_WRONG_STATE for a figure left open or a second Close.
  virtual HRESULT Close() = 0;
};
struct ID2D1PathGeometry : ID2D1Geometry {
  // Once only: a second Open fails with D2DERR_WRONG_STATE.
  virtual HRESULT Open(ID2D1GeometrySink** geometrySink) = 0;
  virtual HRESULT GetFigureCount(UINT32* count) const = 0;
};

struct D2D1_LAYER_PARAMETERS {
  D2D1_RECT_F contentBounds;
  ID2D1Geometry* geometricMask;
  D2D1_ANTIALIAS_MODE maskAntialiasMode;
  D2D1_MATRIX_3X2_F maskTransform;
  FLOAT opacity;
  ID2D1Brush* opacityBrush;
  D2D1_LAYER_OPTIONS layerOptions;
};

struct ID2D1RenderTarget : ID2D1Resource {
  virtual HRESULT CreateSolidColorBrush(const D2D1_COLOR_F& color, ID2D1SolidColorBrush** brush) = 0;
  virtual HRESULT CreateGradientStopCollection(const D2D1_GRADIENT_STOP* stops, UINT32 count,
                                               ID2D1GradientStopCollection** collection) = 0;
  virtual HRESULT CreateLinearGradientBrush(const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES& properties,
                                            ID2D1GradientStopCollection* stops, ID2D1LinearGradientBrush** brush) = 0;
  // B8G8R8A8_UNORM with premultiplied (or ignored) alpha only.
  virtual HRESULT CreateBitmap(D2D1_SIZE_U size, const void* source, UINT32 pitch,
                               const D2D1_BITMAP_PROPERTIES& properties, ID2D1Bitmap** bitmap) = 0;
  virtual HRESULT CreateLayer(const D2D1_SIZE_F* size, ID2D1Layer** layer) = 0;

  virtual void BeginDraw() = 0;
  // D2DERR_WRONG_STATE without BeginDraw; D2DERR_PUSH_POP_UNBALANCED with clips or layers still
  // pushed; D2DERR_RECREATE_TARGET when the target is lost and must be created again.
  virtual HRESULT EndDraw(D2D1_TAG* tag1, D2D1_TAG* tag2) = 0;
  virtual void Clear(const D2D1_COLOR_F* color) = 0;
  virtual void SetTransform(const D2D1_MATRIX_3X2_F* transform) = 0;
  virtual void GetTransform(D2D1_MATRIX_3X2_F* transform) const = 0;
  virtual void SetAntialiasMode(D2D1_ANTIALIAS_MODE mode) = 0;
  virtual D2D1_ANTIALIAS_MODE GetAntialiasMode() const = 0;
  virtual void SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE mode) = 0;
  virtual void SetTextRenderingParams(IDWriteRenderingParams* params) = 0;
  virtual void GetTextRenderingParams(IDWriteRenderingParams** params) const = 0;
  virtual D2D1_SIZE_F GetSize() const = 0;
  virtual D2D1_SIZE_U GetPixelSize() const = 0;

  virtual void FillRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush) = 0;
  virtual void DrawRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush, FLOAT strokeWidth,
                             ID2D1StrokeStyle* strokeStyle) = 0;
  virtual void FillRoundedRectangle(const D2D1_ROUNDED_RECT* rect, ID2D1Brush* brush) = 0;
  virtual void DrawRoundedRectangle(const D2D1_ROUNDED_RECT* rect, ID2D1Brush* brush, FLOAT strokeWidth,
                                    ID2D1StrokeStyle* strokeStyle) = 0;
  virtual void FillEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush) = 0;
  virtual void DrawEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush, FLOAT strokeWidth,
                           ID2D1StrokeStyle* strokeStyle) = 0;
  virtual void DrawLine(D2D1_POINT_2F point0, D2D1_POINT_2F point1, ID2D1Brush* brush, FLOAT strokeWidth,
                        ID2D1StrokeStyle* strokeStyle) = 0;
  virtual void FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, ID2D1Brush* opacityBrush) = 0;
  virtual void DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, FLOAT strokeWidth,
                            ID2D1StrokeStyle* strokeStyle) = 0;
  // Null destination: the bitmap's size at the origin; null source: the whole bitmap.
  virtual void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* destination, FLOAT opacity,
                          D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* source) = 0;
  virtual void DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush,
                              D2D1_DRAW_TEXT_OPTIONS options) = 0;

  virtual void PushAxisAlignedClip(const D2D1_RECT_F* clip, D2D1_ANTIALIAS_MODE mode) = 0;
  virtual void PopAxisAlignedClip() = 0;
  virtual void PushLayer(const D2D1_LAYER_PARAMETERS* parameters, ID2D1Layer* layer) = 0;
  virtual void PopLayer() = 0;
};

struct ID2D1HwndRenderTarget : ID2D1RenderTarget {
  // A new surface of that size (the old contents are lost); E_INVALIDARG for a zero side.
  virtual HRESULT Resize(const D2D1_SIZE_U* pixelSize) = 0;
  virtual HWND GetHwnd() const = 0;
  virtual D2D1_WINDOW_STATE CheckWindowState() = 0;
};

struct ID2D1DCRenderTarget : ID2D1RenderTarget {
  // Draws into the bitmap selected into the DC, within the rectangle. E_INVALIDARG for a null
  // DC or rectangle or a DC without a 32-bit bitmap.
  virtual HRESULT BindDC(HDC hdc, const RECT* subRect) = 0;
};

struct ID2D1Factory : IUnknown {
  virtual HRESULT CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& properties,
                                         const D2D1_HWND_RENDER_TARGET_PROPERTIES& hwndProperties,
                                         ID2D1HwndRenderTarget** target) = 0;
  virtual HRESULT CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& properties,
                                       ID2D1DCRenderTarget** target) = 0;
  virtual HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES& properties, const FLOAT* dashes,
                                    UINT32 dashesCount, ID2D1StrokeStyle** strokeStyle) = 0;
  virtual HRESULT CreatePathGeometry(ID2D1PathGeometry** geometry) = 0;
  virtual HRESULT CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT& rect,
                                                 ID2D1RoundedRectangleGeometry** geometry) = 0;
};

// E_POINTER for a null out pointer.
HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE factoryType, ID2D1Factory** factory);

// The inline helpers of d2d1helper.h the program uses.
namespace D2D1 {

inline D2D1_MATRIX_3X2_F IdentityMatrix() { return {1, 0, 0, 1, 0, 0}; }
inline D2D1_MATRIX_3X2_F TranslationMatrix(FLOAT x, FLOAT y) { return {1, 0, 0, 1, x, y}; }
// Clockwise in degrees on screen (y down) about the centre.
D2D1_MATRIX_3X2_F RotationMatrix(FLOAT angle, D2D1_POINT_2F center);
// a then b.
D2D1_MATRIX_3X2_F Multiply(const D2D1_MATRIX_3X2_F& a, const D2D1_MATRIX_3X2_F& b);
inline D2D1_POINT_2F Point2F(FLOAT x, FLOAT y) { return {x, y}; }
inline D2D1_RECT_F RectF(FLOAT left, FLOAT top, FLOAT right, FLOAT bottom) { return {left, top, right, bottom}; }
inline D2D1_SIZE_U SizeU(UINT32 width, UINT32 height) { return {width, height}; }
inline D2D1_SIZE_F SizeF(FLOAT width, FLOAT height) { return {width, height}; }
inline D2D1_ROUNDED_RECT RoundedRect(const D2D1_RECT_F& rect, FLOAT radiusX, FLOAT radiusY) {
  return {rect, radiusX, radiusY};
}
inline D2D1_ELLIPSE Ellipse(D2D1_POINT_2F center, FLOAT radiusX, FLOAT radiusY) { return {center, radiusX, radiusY}; }
// A layer over infinite bounds with the geometric mask, opacity 1.
D2D1_LAYER_PARAMETERS LayerParameters(ID2D1Geometry* mask, D2D1_ANTIALIAS_MODE maskMode);

}  // namespace D2D1
