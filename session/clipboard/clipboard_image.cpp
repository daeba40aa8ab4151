// An image file decoded by the Windows Imaging Component into a bottom-up 32-bit BGRA bitmap with
// a version 5 header, so that every program can paste it, and for PNG files the file itself.
#include "session/clipboard/clipboard_image.h"

#include <cstring>
#include <mutex>

#include "foundation/path.h"
#include "foundation/scoped_handle.h"
#include "foundation/text.h"
#include "platform/combase/combaseapi.h"
#include "platform/wrl/client.h"
#include "session/clipboard/clipboard_limits.h"

namespace brindle {
namespace {

using Microsoft::WRL::ComPtr;

// Decoding is heavy and rare: one image at a time for the whole host.
std::mutex& ImageMutex() {
  static std::mutex mutex;
  return mutex;
}

ScopedGlobal MovableCopy(const void* bytes, std::size_t size) {
  ScopedGlobal block(GlobalAlloc(GMEM_MOVEABLE, size));
  if (!block) return {};
  void* data = GlobalLock(block.get());
  if (data == nullptr) return {};
  std::memcpy(data, bytes, size);
  GlobalUnlock(block.get());
  return block;
}

BITMAPV5HEADER DibHeader(UINT width, UINT height) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(BITMAPV5HEADER);
  header.bV5Width = static_cast<LONG>(width);
  header.bV5Height = static_cast<LONG>(height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5SizeImage = width * height * 4;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  header.bV5CSType = LCS_sRGB;
  header.bV5Intent = LCS_GM_IMAGES;
  return header;
}

// The CF_DIBV5 block of the decoder's first frame; null when it fails or is too large.
ScopedGlobal DecodeToDib(IWICImagingFactory* factory, IWICBitmapDecoder* decoder) {
  ComPtr<IWICBitmapFrameDecode> frame;
  UINT width = 0;
  UINT height = 0;
  if (FAILED(decoder->GetFrame(0, frame.GetAddressOf())) || FAILED(frame->GetSize(&width, &height))) return {};
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<std::uint64_t>(width) * height * 4 > kMaxImagePixelBytes) {
    return {};
  }
  ComPtr<IWICFormatConverter> converter;
  ComPtr<IWICBitmapFlipRotator> flipped;
  if (FAILED(factory->CreateFormatConverter(converter.GetAddressOf())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(factory->CreateBitmapFlipRotator(flipped.GetAddressOf())) ||
      FAILED(flipped->Initialize(converter.Get(), WICBitmapTransformFlipVertical))) {
    return {};
  }
  const std::size_t pixelBytes = static_cast<std::size_t>(width) * height * 4;
  ScopedGlobal block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPV5HEADER) + pixelBytes));
  if (!block) return {};
  auto* data = static_cast<BYTE*>(GlobalLock(block.get()));
  if (data == nullptr) return {};
  const BITMAPV5HEADER header = DibHeader(width, height);
  std::memcpy(data, &header, sizeof header);
  const HRESULT copied =
      flipped->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixelBytes), data + sizeof(BITMAPV5HEADER));
  GlobalUnlock(block.get());
  if (FAILED(copied)) return {};
  return block;
}

}  // namespace

bool IsImageFileName(const std::u16string& path) {
  const std::string extension = ToLowerAscii(WideToUtf8(PathExtension(path)));
  for (const char* image : {".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp"}) {
    if (extension == image) return true;
  }
  return false;
}

std::optional<std::vector<BYTE>> ReadImageFile(const std::u16string& path) {
  ScopedHandle file(ValidHandleOrNull(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return std::nullopt;
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size == 0 || size > kMaxImageFileBytes) return std::nullopt;
  std::vector<BYTE> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto piece = static_cast<DWORD>(std::min(kImageReadPieceBytes, bytes.size() - done));
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data() + done, piece, &read, nullptr) || read == 0) break;
    done += read;
  }
  if (done == 0) return std::nullopt;
  bytes.resize(done);
  return bytes;
}

bool IsPngContainer(const GUID& container) { return IsEqualGUID(container, GUID_ContainerFormatPng) != FALSE; }

ClipboardImage ImageFileToClipboard(const std::u16string& path) {
  std::lock_guard hold(ImageMutex());
  ClipboardImage image;
  auto bytes = ReadImageFile(path);
  if (!bytes) return image;
  // Another apartment model already on this thread serves as well.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    GUID container{};
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(factory.GetAddressOf()))) &&
        SUCCEEDED(factory->CreateStream(stream.GetAddressOf())) &&
        SUCCEEDED(stream->InitializeFromMemory(bytes->data(), static_cast<DWORD>(bytes->size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                   decoder.GetAddressOf())) &&
        SUCCEEDED(decoder->GetContainerFormat(&container))) {
      image.dib = DecodeToDib(factory.Get(), decoder.Get());
      if (IsPngContainer(container)) {
        image.pngFormat = RegisterClipboardFormatW(u"PNG");
        if (image.pngFormat != 0) image.png = MovableCopy(bytes->data(), bytes->size());
      }
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return image;
}

}  // namespace brindle
