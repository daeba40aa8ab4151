// Direct3D 11 devices and host-memory textures: creation on DXGI adapters with the runtime's
// checks, Direct3D's memory layout (NV12 included) through staging maps, the copies, the DXGI
// faces of devices and textures, and lifetimes that survive a pipeline still holding objects.
#include "platform/d3d11/d3d11.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d11/texture_memory.h"
#include "platform/wrl/client.h"
#include "tests/support/capture_model.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_environment.h"

namespace {

using Microsoft::WRL::ComPtr;

// Gives each test a fresh device on a described adapter. Members are destroyed in reverse order,
// so the context, device and adapter are released before root.
class D3d11DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be written before the factory is created, since the adapter is then enumerated from
    // it. Its 77 and 10de come back as the LUID and vendor id in the adapter test.
    brindle::test::WriteDisplayFixture({"adapter 77 10de 0 Test GPU",
                                        "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1"});
    ComPtr<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
    ASSERT_EQ(factory->EnumAdapters1(0, adapter.GetAddressOf()), S_OK);
    ASSERT_EQ(Create(device, context), S_OK);
  }

  // An explicit adapter requires the driver type UNKNOWN. ReleaseAndGetAddressOf drops whatever
  // the pointers held, so a test can pass the same pair again, and after a failed call they are
  // null instead of stale.
  HRESULT Create(ComPtr<ID3D11Device>& made, ComPtr<ID3D11DeviceContext>& madeContext) {
    return D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                             D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT, nullptr, 0,
                             D3D11_SDK_VERSION, made.ReleaseAndGetAddressOf(), nullptr,
                             madeContext.ReleaseAndGetAddressOf());
  }

  // Fixes one mip level, one array slice and one sample per pixel, so a test states just what it
  // varies.
  static D3D11_TEXTURE2D_DESC Desc(UINT width, UINT height, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind,
                                   UINT cpu = 0, UINT misc = 0) {
    return D3D11_TEXTURE2D_DESC{width, height, 1, 1, format, {1, 0}, usage, bind, cpu, misc};
  }

  // A failed creation marks the test failed and returns null; the caller is not stopped.
  ComPtr<ID3D11Texture2D> Texture(const D3D11_TEXTURE2D_DESC& desc) {
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture.GetAddressOf()), S_OK);
    return texture;
  }

  brindle::test::ScopedMachineRoot root;
  ComPtr<IDXGIAdapter1> adapter;
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
};

TEST_F(D3d11DeviceTest, DeviceStandsOnItsAdapter) {
  ComPtr<IDXGIDevice> dxgi;
  // GetDesc1 is reached in steps: the device's DXGI face gives its adapter as the base interface,
  // which is then queried for IDXGIAdapter1.
  ASSERT_EQ(device.As(&dxgi), S_OK);
  ComPtr<IDXGIAdapter> parent;
  ASSERT_EQ(dxgi->GetAdapter(parent.GetAddressOf()), S_OK);
  ComPtr<IDXGIAdapter1> parent1;
  ASSERT_EQ(parent.As(&parent1), S_OK);
  DXGI_ADAPTER_DESC1 desc{};
  ASSERT_EQ(parent1->GetDesc1(&desc), S_OK);
  EXPECT_EQ(desc.AdapterLuid.LowPart, 77u);
  EXPECT_EQ(desc.VendorId, 0x10deu);
  EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_1);
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);

  ComPtr<ID3D11Multithread> multithread;
  ASSERT_EQ(device.As(&multithread), S_OK);
  // The call returns the previous setting, so the first gives FALSE and the second TRUE.
  EXPECT_EQ(multithread->SetMultithreadProtected(TRUE), FALSE);
  EXPECT_EQ(multithread->SetMultithreadProtected(TRUE), TRUE);
  // The setting made through the device is seen through the context too, so both faces share one
  // flag.
  ComPtr<ID3D11Multithread> fromContext;
  ASSERT_EQ(context.As(&fromContext), S_OK);
  EXPECT_EQ(fromContext->GetMultithreadProtected(), TRUE);
}

TEST_F(D3d11DeviceTest, CreationFollowsTheRuntimesRulesAndTheModel) {
  ComPtr<ID3D11Device> other;
  ComPtr<ID3D11DeviceContext> otherContext;
  // UNKNOWN means "use the given adapter", so it is refused when no adapter is given.
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                              other.GetAddressOf(), nullptr, otherContext.GetAddressOf()),
            E_INVALIDARG);
  // The reverse mismatch: a given adapter does not go with a driver type that would pick one
  // itself.
  EXPECT_EQ(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                              other.GetAddressOf(), nullptr, otherContext.GetAddressOf()),
            E_INVALIDARG);
  // The list offers 10_0 and nothing else, so no acceptable level is left to create the device
  // with.
  const D3D_FEATURE_LEVEL tooLow = D3D_FEATURE_LEVEL_10_0;
  EXPECT_EQ(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &tooLow, 1, D3D11_SDK_VERSION,
                              other.GetAddressOf(), nullptr, otherContext.GetAddressOf()),
            E_INVALIDARG);

  // The second creation from now fails; the ones around it do not.
  brindle::test::WriteCaptureModel({"fail D3D11CreateDevice 0x887a0004 2", "device-removed 0x887a0005"});
  EXPECT_EQ(Create(other, otherContext), S_OK);
  EXPECT_EQ(Create(other, otherContext), DXGI_ERROR_UNSUPPORTED);
  // The pointer held the device from the call before; the failed creation leaves it null.
  EXPECT_EQ(other.Get(), nullptr);
  EXPECT_EQ(Create(other, otherContext), S_OK);
  // A removed device is still created successfully; the removal shows when the reason is asked
  // for.
  EXPECT_EQ(other->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);

  // The context was made in SetUp, before this line was written, so hiding takes effect when the
  // interface is queried. The base ID3D11VideoContext stays available, which is what code with a
  // fall-back depends on.
  brindle::test::WriteCaptureModel({"hide ID3D11VideoContext1"});
  ComPtr<ID3D11VideoContext> video;
  ComPtr<ID3D11VideoContext1> video1;
  EXPECT_EQ(context.As(&video), S_OK);
  EXPECT_EQ(context.As(&video1), E_NOINTERFACE);
}

TEST_F(D3d11DeviceTest, TexturesTheRuntimeRefuses) {
  struct Case {
    const char* name;
    D3D11_TEXTURE2D_DESC desc;
  };
  // Each entry breaks one rule. NV12 shares chroma between 2 x 2 pixels, so odd sizes cannot be
  // stored. Default usage allows no CPU access, while staging needs it and allows no binding. GDI
  // compatibility needs a BGRA format with both the render target and the shader binding.
  const Case cases[] = {
      {"zero width", Desc(0, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE)},
      {"odd NV12 width", Desc(5, 4, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET)},
      {"odd NV12 height", Desc(4, 3, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET)},
      {"CPU access on default usage",
       Desc(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, 0, D3D11_CPU_ACCESS_READ)},
      {"staging with binding",
       Desc(4, 4, DXGI_FORMAT_NV12, D3D11_USAGE_STAGING, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_READ)},
      {"staging without CPU access", Desc(4, 4, DXGI_FORMAT_NV12, D3D11_USAGE_STAGING, 0)},
      {"GDI compatible NV12", Desc(4, 4, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0,
                                   D3D11_RESOURCE_MISC_GDI_COMPATIBLE)},
      {"GDI compatible without shader binding",
       Desc(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0,
            D3D11_RESOURCE_MISC_GDI_COMPATIBLE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&c.desc, nullptr, texture.GetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(texture.Get(), nullptr);
  }
  // A driver that cannot sample NV12 refuses the shader binding, and only that.
  brindle::test::WriteCaptureModel({"nv12-render-target-only"});
  ComPtr<ID3D11Texture2D> texture;
  // The two descriptions differ in the shader binding alone, so the refusal of the first and
  // success of the second isolate that flag.
  auto both = Desc(8, 8, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  EXPECT_EQ(device->CreateTexture2D(&both, nullptr, texture.GetAddressOf()), E_INVALIDARG);
  auto targetOnly = Desc(8, 8, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
  EXPECT_EQ(device->CreateTexture2D(&targetOnly, nullptr, texture.GetAddressOf()), S_OK);
}

// An NV12 frame written with UpdateSubresource, copied to a staging texture and mapped reads back
// in Direct3D's layout: luma rows of RowPitch bytes, then the chroma rows at RowPitch x Height.
TEST_F(D3d11DeviceTest, Nv12RoundTripsThroughStagingInDirect3DLayout) {
  constexpr UINT kWidth = 6, kHeight = 4;
  std::vector<std::uint8_t> image(kWidth * kHeight * 3 / 2);
  // The 36 values run from 1 to 246 without repeating or overflowing a byte, so a row or plane in
  // the wrong place cannot compare equal by chance.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
  auto gpu = Texture(Desc(kWidth, kHeight, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET));
  auto staging = Texture(Desc(kWidth, kHeight, DXGI_FORMAT_NV12, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ));
  // The source rows are kWidth bytes apart, and the chroma rows follow the luma rows directly: 24
  // bytes of luma, then 12 of chroma.
  context->UpdateSubresource(gpu.Get(), 0, nullptr, image.data(), kWidth, 0);
  context->CopyResource(staging.Get(), gpu.Get());

  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  // The pitch may be larger than the 6 bytes of a row, so the reads below step by RowPitch in the
  // mapped memory and by kWidth in the image.
  EXPECT_GE(mapped.RowPitch, kWidth);
  D3D11_MAPPED_SUBRESOURCE twice{};
  // A texture can be mapped once at a time. The refused call must not disturb the first mapping,
  // which is read next.
  EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &twice), E_INVALIDARG);
  const auto* bytes = static_cast<const std::uint8_t*>(mapped.pData);
  for (UINT row = 0; row < kHeight; ++row) {
    EXPECT_EQ(std::memcmp(bytes + row * mapped.RowPitch, image.data() + row * kWidth, kWidth), 0) << "luma row " << row;
  }
  // The chroma has half as many rows, each as many bytes wide as a luma row. Its first row is at 4
  // x RowPitch in the mapping and at byte 24 of the image.
  for (UINT row = 0; row < kHeight / 2; ++row) {
    EXPECT_EQ(std::memcmp(bytes + (kHeight + row) * mapped.RowPitch, image.data() + (kHeight + row) * kWidth, kWidth), 0)
        << "chroma row " << row;
  }
  // Unmapping first matters for the last check: the write map is then refused for lack of write
  // access and not because a mapping is still open.
  context->Unmap(staging.Get(), 0);

  // A default texture is not mappable, and a staging one not for writing without write access.
  EXPECT_EQ(context->Map(gpu.Get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
  EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_WRITE, 0, &mapped), E_INVALIDARG);
}

TEST_F(D3d11DeviceTest, CopiesNeedCompatibleTexturesAndHonourRegions) {
  auto source = Texture(Desc(4, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE));
  std::vector<std::uint32_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  // The pitch of 16 is four pixels of four bytes.
  context->UpdateSubresource(source.Get(), 0, nullptr, pixels.data(), 16, 0);

  // Reads a texture through a staging copy, since default textures cannot be mapped. The width and
  // height must be the texture's own, because CopyResource does nothing when sizes differ. Rows
  // are gathered one by one to leave out any padding after them.
  auto readBack = [&](ID3D11Texture2D* texture, UINT width, UINT height) {
    auto staging = Texture(Desc(width, height, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ));
    context->CopyResource(staging.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    std::vector<std::uint32_t> out;
    for (UINT y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch);
      out.insert(out.end(), row, row + width);
    }
    context->Unmap(staging.Get(), 0);
    return out;
  };
  EXPECT_EQ(readBack(source.Get(), 4, 2), pixels);

  // Another size: CopyResource does nothing.
  auto smaller = Texture(Desc(2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE));
  context->CopyResource(smaller.Get(), source.Get());
  // The zeros show two things: a texture made without initial data starts cleared, and the
  // mismatched copy wrote nothing, not even the part that would fit.
  EXPECT_EQ(readBack(smaller.Get(), 2, 2), (std::vector<std::uint32_t>{0, 0, 0, 0}));
  // A region lands where it is told.
  const D3D11_BOX box{1, 0, 0, 3, 2, 1};
  // The box's right and bottom edges are exclusive, so it takes columns 1 and 2 of both rows: 2, 3
  // from the first and 6, 7 from the second.
  context->CopySubresourceRegion(smaller.Get(), 0, 0, 0, 0, source.Get(), 0, &box);
  EXPECT_EQ(readBack(smaller.Get(), 2, 2), (std::vector<std::uint32_t>{2, 3, 6, 7}));
}

TEST_F(D3d11DeviceTest, SurfaceDcOnlyOnGdiCompatibleTextures) {
  auto plain = Texture(Desc(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET));
  ComPtr<IDXGISurface1> surface;
  // The surface interface is there on a plain texture too, so a successful query does not mean
  // that GetDC will work.
  ASSERT_EQ(plain.As(&surface), S_OK);
  HDC dc = nullptr;
  EXPECT_EQ(surface->GetDC(FALSE, &dc), DXGI_ERROR_INVALID_CALL);

  auto gdi = Texture(Desc(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, D3D11_RESOURCE_MISC_GDI_COMPATIBLE));
  ASSERT_EQ(gdi.As(&surface), S_OK);
  // Refused because no DC is out yet; the same call succeeds below once GetDC has been made.
  EXPECT_EQ(surface->ReleaseDC(nullptr), DXGI_ERROR_INVALID_CALL);
  ASSERT_EQ(surface->GetDC(TRUE, &dc), S_OK);
  EXPECT_NE(dc, nullptr);
  HDC again = nullptr;
  // One DC at a time: a second request is refused until ReleaseDC.
  EXPECT_EQ(surface->GetDC(FALSE, &again), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(surface->ReleaseDC(nullptr), S_OK);

  // The surface belongs to the device that made the texture.
  ComPtr<IDXGIResource> resource;
  ASSERT_EQ(gdi.As(&resource), S_OK);
  ComPtr<ID3D11Device> owner;
  // The device is compared by pointer, so the texture must return the very object that created it
  // and not a wrapper.
  ASSERT_EQ(resource->GetDevice(ID3D11Device::kIid, reinterpret_cast<void**>(owner.GetAddressOf())), S_OK);
  EXPECT_EQ(owner.Get(), device.Get());
}

// A texture keeps its device; a pipeline that still holds views and shaders does not keep either
// (leaks here are caught by the leak checker at exit).
TEST_F(D3d11DeviceTest, LifetimesFollowReferencesNotBindings) {
  auto texture = Texture(Desc(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET));
  ComPtr<ID3D11ShaderResourceView> view;
  ASSERT_EQ(device->CreateShaderResourceView(texture.Get(), nullptr, view.GetAddressOf()), S_OK);
  ID3D11ShaderResourceView* raw = view.Get();
  // The binding must not hold a counted reference. The view needs its texture and the texture its
  // device, so a counted binding in that device's context would close a ring that keeps all of
  // them alive.
  context->PSSetShaderResources(0, 1, &raw);
  view.Reset();
  // From here the texture is the one object the test still holds, and it has to keep the device
  // alive by itself.
  context.Reset();
  device.Reset();
  ComPtr<ID3D11Device> still;
  // GetDevice adds a reference, so the device outlives the texture's release below and goes with
  // the last Reset.
  texture->GetDevice(still.GetAddressOf());
  ASSERT_NE(still.Get(), nullptr);
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 4u);
  texture.Reset();
  still.Reset();  // frees the device, its context, the bound view and the texture
}

// The video processor as the conversion's fall-back builds it: the enumerator, the processor, an
// NV12 output view, the ColorSpace1 check, and a blit of white and black halves at the same size
// and scaled down, in BT.709 studio range.
TEST_F(D3d11DeviceTest, VideoProcessorConvertsBgraToNv12) {
  ComPtr<ID3D11VideoDevice> video;
  ASSERT_EQ(device.As(&video), S_OK);
  ComPtr<ID3D11VideoContext> videoContext;
  ASSERT_EQ(context.As(&videoContext), S_OK);
  struct Size {
    UINT width, height;
  };
  // The input stays 16 x 8, so the first pass converts without scaling and the second halves both
  // dimensions.
  for (const Size out : {Size{16, 8}, Size{8, 4}}) {
    SCOPED_TRACE(out.width);
    const D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE, {60, 1}, 16, 8, {60, 1},
                                                     out.width, out.height, D3D11_VIDEO_USAGE_PLAYBACK_NORMAL};
    ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
    ASSERT_EQ(video->CreateVideoProcessorEnumerator(&content, enumerator.GetAddressOf()), S_OK);
    ComPtr<ID3D11VideoProcessorEnumerator1> enumerator1;
    ASSERT_EQ(enumerator.As(&enumerator1), S_OK);
    BOOL supported = FALSE;
    // The HRESULT says whether the question was valid, and the flag whether the conversion is
    // possible. Both have to be checked.
    ASSERT_EQ(enumerator1->CheckVideoProcessorFormatConversion(
                  DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, DXGI_FORMAT_NV12,
                  DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P709, &supported),
              S_OK);
    EXPECT_TRUE(supported);
    ComPtr<ID3D11VideoProcessor> processor;
    ASSERT_EQ(video->CreateVideoProcessor(enumerator.Get(), 0, processor.GetAddressOf()), S_OK);

    auto nv12 = Texture(Desc(out.width, out.height, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET));
    // The empty braces zero the rest of the description, which selects mip slice 0.
    D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outputDesc{D3D11_VPOV_DIMENSION_TEXTURE2D, {}};
    ComPtr<ID3D11VideoProcessorOutputView> outputView;
    ASSERT_EQ(video->CreateVideoProcessorOutputView(nv12.Get(), enumerator.Get(), &outputDesc, outputView.GetAddressOf()),
              S_OK);
    std::vector<std::uint32_t> halves(16 * 8);
    for (UINT y = 0; y < 8; ++y) {
      // The left eight columns are white and the right eight black. The samples checked later lie
      // at the outer ends of a row, away from the boundary, so scaling does not blend them.
      for (UINT x = 0; x < 16; ++x) halves[y * 16 + x] = x < 8 ? 0xFFFFFFFF : 0xFF000000;
    }
    const D3D11_TEXTURE2D_DESC frameDesc = Desc(16, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT,
                                                D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    // The row pitch of 64 bytes is 16 pixels of four bytes.
    const D3D11_SUBRESOURCE_DATA initial{halves.data(), 64, 0};
    ComPtr<ID3D11Texture2D> frame;
    ASSERT_EQ(device->CreateTexture2D(&frameDesc, &initial, frame.GetAddressOf()), S_OK);
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inputDesc{0, D3D11_VPIV_DIMENSION_TEXTURE2D, {}};
    ComPtr<ID3D11VideoProcessorInputView> inputView;
    ASSERT_EQ(video->CreateVideoProcessorInputView(frame.Get(), enumerator.Get(), &inputDesc, inputView.GetAddressOf()),
              S_OK);
    D3D11_VIDEO_PROCESSOR_STREAM stream{};
    // The stream starts zeroed, with no past or future frames; enabling it and naming the input
    // surface is all this blit needs.
    stream.Enable = TRUE;
    stream.pInputSurface = inputView.Get();
    // Automatic processing would let a driver adjust the picture, and the exact values below would
    // no longer be certain.
    videoContext->VideoProcessorSetStreamAutoProcessingMode(processor.Get(), 0, FALSE);
    ASSERT_EQ(videoContext->VideoProcessorBlt(processor.Get(), outputView.Get(), 0, 1, &stream), S_OK);
    // The same call with a stream count of 0 is refused, even though a stream pointer is passed.
    EXPECT_EQ(videoContext->VideoProcessorBlt(processor.Get(), outputView.Get(), 0, 0, &stream), E_INVALIDARG);

    brindle::platform::TextureBytes bytes;
    // Reaches the texture's host memory directly, so no staging copy or map is needed to inspect
    // the result.
    ASSERT_TRUE(brindle::platform::TextureBytesOf(nv12.Get(), bytes));
    // In studio range luma runs from 16 for black to 16 + 219 = 235 for white. Both colours are
    // grey levels, so their chroma sits at the neutral 128.
    EXPECT_EQ(bytes.data[0], 235);                   // white
    EXPECT_EQ(bytes.data[out.width - 1], 16);        // black
    EXPECT_EQ(bytes.chroma()[0], 128);               // neutral Cb
    EXPECT_EQ(bytes.chroma()[1], 128);               // and Cr
  }

  // Written after the loop so that the conversions above run without it. The base enumerator can
  // still be created; its newer interface is missing, and creating the processor fails with
  // 0x80004005, which is E_FAIL.
  brindle::test::WriteCaptureModel({"hide ID3D11VideoProcessorEnumerator1", "fail CreateVideoProcessor 0x80004005"});
  const D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE, {60, 1}, 16, 8, {60, 1},
                                                   16, 8, D3D11_VIDEO_USAGE_PLAYBACK_NORMAL};
  ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
  ASSERT_EQ(video->CreateVideoProcessorEnumerator(&content, enumerator.GetAddressOf()), S_OK);
  ComPtr<ID3D11VideoProcessorEnumerator1> enumerator1;
  EXPECT_EQ(enumerator.As(&enumerator1), E_NOINTERFACE);
  ComPtr<ID3D11VideoProcessor> processor;
  EXPECT_EQ(video->CreateVideoProcessor(enumerator.Get(), 0, processor.GetAddressOf()), E_FAIL);
}

}  // namespace
