// The PNG decoder and encoder over libpng's simplified API, and the imaging factory.
#include <png.h>

#include <cstring>
#include <vector>

#include "platform/base/win_errors.h"
#include "platform/windowscodecs/image_codec.h"
#include "platform/windowscodecs/wic_bitmaps.h"
#include "platform/windowscodecs/wic_object.h"

namespace brindle::platform {
namespace {

// Connects streams to the image codecs in both directions. For decoding, the factory reads the
// rest of the stream into memory and lets CreateImageDecoder pick a codec by signature, PNG being
// one of them. For encoding, the calls must run in order: initialise the encoder with a stream,
// create its single frame, initialise that frame, write a source, commit the frame, then commit
// the encoder. Committing the frame compresses the pixels into the encoder's memory, and the
// stream is written only by the encoder's own commit.
constexpr BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads from the current position, not from the start: a 100-byte stream standing at 30 gives 70
// bytes.
HRESULT ReadWholeStream(IStream* stream, std::vector<BYTE>& bytes) {
  STATSTG stat{};
  HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  ULARGE_INTEGER position{};
  // A move by zero leaves the stream where it is and reports the position.
  hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &position);
  if (FAILED(hr)) return hr;
  // A position past the end would make the subtraction wrap, and the upper limit keeps the length
  // within the ULONG that Read takes.
  if (stat.cbSize.QuadPart < position.QuadPart || stat.cbSize.QuadPart - position.QuadPart > 0x7FFFFFFF) {
    return WINCODEC_ERR_BADIMAGE;
  }
  bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart - position.QuadPart));
  ULONG read = 0;
  hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  if (FAILED(hr)) return hr;
  // A short read is not an error here; the buffer shrinks to what arrived and the codecs judge it.
  bytes.resize(read);
  return S_OK;
}

class PngEncoder;

// Collects the pixels of one picture and passes them to its encoder on Commit. Methods that depend
// on the frame's state return WINCODEC_ERR_WRONGSTATE until Initialize has run, which it may do
// once.
class PngFrameEncode final : public WicObject<IWICBitmapFrameEncode> {
 public:
  explicit PngFrameEncode(PngEncoder& encoder);
  ~PngFrameEncode() override;

  HRESULT Initialize(IPropertyBag2*) override {
    if (initialised_) return WINCODEC_ERR_WRONGSTATE;
    initialised_ = true;
    return S_OK;
  }
  HRESULT SetSize(UINT uiWidth, UINT uiHeight) override {
    if (!initialised_) return WINCODEC_ERR_WRONGSTATE;
    if (uiWidth == 0 || uiHeight == 0) return E_INVALIDARG;
    width_ = uiWidth;
    height_ = uiHeight;
    return S_OK;
  }
  // The parameter goes both ways: whatever format was asked for is replaced by 32-bit BGRA with
  // S_OK, so a caller must look at the result and convert its source to match.
  HRESULT SetPixelFormat(WICPixelFormatGUID* pPixelFormat) override {
    if (pPixelFormat == nullptr) return E_INVALIDARG;
    if (!initialised_) return WINCODEC_ERR_WRONGSTATE;
    *pPixelFormat = GUID_WICPixelFormat32bppBGRA;
    return S_OK;
  }
  HRESULT WriteSource(IWICBitmapSource* pIBitmapSource, WICRect* prc) override {
    if (pIBitmapSource == nullptr) return E_INVALIDARG;
    if (!initialised_) return WINCODEC_ERR_WRONGSTATE;
    // Writing part of a source is not supported; a null rectangle means the whole of it.
    if (prc != nullptr) return E_NOTIMPL;
    UINT width = 0;
    UINT height = 0;
    const HRESULT hr = ReadAllPixels(pIBitmapSource, width, height, pixels_);
    if (FAILED(hr)) return hr;
    // SetSize is optional, and without it the first source decides the size. SetSize refuses
    // zeros, so a zero width means that no size was given.
    if (width_ == 0) {
      width_ = width;
      height_ = height;
    }
    // The source is neither scaled nor cropped, so it has to match the size exactly.
    if (width != width_ || height != height_) return E_INVALIDARG;
    return S_OK;
  }
  HRESULT Commit() override;

 private:
  PngEncoder* encoder_;
  bool initialised_ = false;
  UINT width_ = 0;
  UINT height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

class PngEncoder final : public WicObject<IWICBitmapEncoder> {
 public:
  ~PngEncoder() override {
    if (stream_ != nullptr) stream_->Release();
  }
  HRESULT Initialize(IStream* pIStream, WICBitmapEncoderCacheOption) override {
    if (pIStream == nullptr) return E_INVALIDARG;
    // A held stream doubles as the mark of an initialised encoder. The reference taken below is
    // released in the destructor.
    if (stream_ != nullptr) return WINCODEC_ERR_WRONGSTATE;
    pIStream->AddRef();
    stream_ = pIStream;
    return S_OK;
  }
  HRESULT CreateNewFrame(IWICBitmapFrameEncode** ppIFrameEncode, IPropertyBag2** ppIEncoderOptions) override {
    if (ppIFrameEncode == nullptr) return E_INVALIDARG;
    *ppIFrameEncode = nullptr;
    if (ppIEncoderOptions != nullptr) *ppIEncoderOptions = nullptr;
    // One frame for the encoder's whole life: the flag stays set even after that frame is
    // released.
    if (stream_ == nullptr || framed_) return WINCODEC_ERR_WRONGSTATE;
    framed_ = true;
    *ppIFrameEncode = new PngFrameEncode(*this);
    return S_OK;
  }
  HRESULT Commit() override {
    // An empty buffer means that no frame has been committed successfully. The flag is set before
    // the write, so a failed write cannot be repeated.
    if (stream_ == nullptr || png_.empty() || committed_) return WINCODEC_ERR_WRONGSTATE;
    committed_ = true;
    return stream_->Write(png_.data(), static_cast<ULONG>(png_.size()), nullptr);
  }

  // Called from the frame's Commit. A repeated call replaces the earlier PNG, and a failure leaves
  // the buffer empty, so the encoder's Commit then refuses.
  HRESULT TakeFrame(UINT width, UINT height, const std::vector<std::uint8_t>& pixels) {
    png_.clear();
    return EncodePng(width, height, pixels, png_) ? S_OK : E_FAIL;
  }

 private:
  IStream* stream_ = nullptr;
  bool framed_ = false;
  bool committed_ = false;
  std::vector<BYTE> png_;
};

// The frame holds a counted reference, so the encoder survives even if its caller releases it
// first. The encoder keeps no pointer back, which avoids a cycle.
PngFrameEncode::PngFrameEncode(PngEncoder& encoder) : encoder_(&encoder) { encoder_->AddRef(); }
PngFrameEncode::~PngFrameEncode() { encoder_->Release(); }

HRESULT PngFrameEncode::Commit() {
  if (!initialised_ || pixels_.empty()) return WINCODEC_ERR_WRONGSTATE;
  return encoder_->TakeFrame(width_, height_, pixels_);
}

class ImagingFactory final : public WicObject<IWICImagingFactory> {
 public:
  HRESULT CreateStream(IWICStream** ppIWICStream) override {
    if (ppIWICStream == nullptr) return E_INVALIDARG;
    *ppIWICStream = CreateMemoryStream(false);
    return S_OK;
  }
  // The vendor and the options are ignored. The bytes are read at once and moved into the decoder,
  // so later decoding does not need the stream.
  HRESULT CreateDecoderFromStream(IStream* pIStream, const GUID*, WICDecodeOptions,
                                  IWICBitmapDecoder** ppIDecoder) override {
    if (pIStream == nullptr || ppIDecoder == nullptr) return E_INVALIDARG;
    *ppIDecoder = nullptr;
    std::vector<BYTE> bytes;
    const HRESULT hr = ReadWholeStream(pIStream, bytes);
    if (FAILED(hr)) return hr;
    return CreateImageDecoder(std::move(bytes), ppIDecoder);
  }
  HRESULT CreateFormatConverter(IWICFormatConverter** ppIFormatConverter) override {
    if (ppIFormatConverter == nullptr) return E_INVALIDARG;
    *ppIFormatConverter = CreateFormatConverterObject();
    return S_OK;
  }
  HRESULT CreateBitmapScaler(IWICBitmapScaler** ppIBitmapScaler) override {
    if (ppIBitmapScaler == nullptr) return E_INVALIDARG;
    *ppIBitmapScaler = CreateBitmapScalerObject();
    return S_OK;
  }
  HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** ppIBitmapFlipRotator) override {
    if (ppIBitmapFlipRotator == nullptr) return E_INVALIDARG;
    *ppIBitmapFlipRotator = CreateFlipRotatorObject();
    return S_OK;
  }
  // PNG is the one format written here; other containers are answered as a missing component.
  HRESULT CreateEncoder(REFGUID guidContainerFormat, const GUID*, IWICBitmapEncoder** ppIEncoder) override {
    if (ppIEncoder == nullptr) return E_INVALIDARG;
    *ppIEncoder = nullptr;
    if (!IsEqualGUID(guidContainerFormat, GUID_ContainerFormatPng)) return WINCODEC_ERR_COMPONENTNOTFOUND;
    *ppIEncoder = new PngEncoder();
    return S_OK;
  }
};

}  // namespace

// Expects tightly packed rows, width x 4 bytes each, which is what the stride of 0 tells libpng.
bool EncodePng(UINT width, UINT height, const std::vector<std::uint8_t>& bgra, std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  // With no buffer, this call only reports the size needed; the second one writes the data.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bgra.data(), 0, nullptr)) return false;
  png.resize(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, bgra.data(), 0, nullptr)) {
    png.clear();
    return false;
  }
  // The second call sets the size to the bytes really written, so the buffer is trimmed to it.
  png.resize(size);
  return true;
}

namespace {

bool RecognisesPng(const ImageBytes& bytes) {
  return bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

bool ReadPngSize(const ImageBytes& bytes, UINT& width, UINT& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  width = image.width;
  height = image.height;
  // Only the header was read, so libpng's state has to be freed by hand. When the begin call
  // fails, libpng has already freed it.
  png_image_free(&image);
  return true;
}

bool DecodePng(const ImageBytes& bytes, UINT width, UINT height, std::vector<std::uint8_t>& bgra) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // The format must be set before the size test, since PNG_IMAGE_SIZE depends on it: 10 x 5 pixels
  // in BGRA make 200 bytes.
  image.format = PNG_FORMAT_BGRA;
  if (image.width != width || image.height != height || PNG_IMAGE_SIZE(image) != bgra.size()) {
    png_image_free(&image);
    return false;
  }
  // BGRA keeps the alpha, so no background colour is needed. A successful finish frees libpng's
  // state itself, hence no free before the last return.
  if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace

const ImageCodec& PngCodec() {
  static const ImageCodec codec{GUID_ContainerFormatPng, RecognisesPng, ReadPngSize, DecodePng};
  return codec;
}

IWICImagingFactory* CreateWicImagingFactory() { return new ImagingFactory(); }

}  // namespace brindle::platform
