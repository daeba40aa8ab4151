// Textures shared by name between two devices: one set of pixels, the keyed mutex's hand-over by
// key, the documented refusals, and the name gone with its last holder.
#include "platform/d3d11/d3d11.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d11/texture_memory.h"
#include "platform/windows.h"
#include "platform/wrl/client.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_environment.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr const char16_t* kName = u"Local\\Brindle.Test.{6B29FC40-CA47-1067-B31D-00DD010662DA}";

class SharedTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    brindle::test::WriteDisplayFixture({"adapter 77 10de 0 Test GPU",
                                        "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1"});
    ComPtr<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
    ASSERT_EQ(factory->EnumAdapters1(0, adapter_.GetAddressOf()), S_OK);
    ASSERT_EQ(Create(writer_, writerContext_), S_OK);
    ASSERT_EQ(Create(reader_, readerContext_), S_OK);
  }

  HRESULT Create(ComPtr<ID3D11Device>& made, ComPtr<ID3D11DeviceContext>& context) {
    return D3D11CreateDevice(adapter_.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                             nullptr, 0, D3D11_SDK_VERSION, made.GetAddressOf(), nullptr, context.GetAddressOf());
  }

  static D3D11_TEXTURE2D_DESC SharedDesc(UINT width, UINT height) {
    return D3D11_TEXTURE2D_DESC{width,
                                height,
                                1,
                                1,
                                DXGI_FORMAT_B8G8R8A8_UNORM,
                                {1, 0},
                                D3D11_USAGE_DEFAULT,
                                D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                0,
                                D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE};
  }

  // A shared texture of the writer published under kName; its handle in `handle`.
  ComPtr<ID3D11Texture2D> Publish(const D3D11_TEXTURE2D_DESC& desc, HANDLE* handle, const void* pixels = nullptr) {
    ComPtr<ID3D11Texture2D> texture;
    const D3D11_SUBRESOURCE_DATA initial{pixels, desc.Width * 4, 0};
    EXPECT_EQ(writer_->CreateTexture2D(&desc, pixels ? &initial : nullptr, texture.GetAddressOf()), S_OK);
    ComPtr<IDXGIResource1> resource;
    EXPECT_EQ(texture.As(&resource), S_OK);
    if (!resource) return nullptr;
    EXPECT_EQ(resource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE, kName,
                                           handle),
              S_OK);
    return texture;
  }

  HRESULT OpenByName(ComPtr<ID3D11Texture2D>& opened) {
    ComPtr<ID3D11Device1> device1;
    EXPECT_EQ(reader_.As(&device1), S_OK);
    return device1->OpenSharedResourceByName(kName, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                                             ID3D11Texture2D::kIid,
                                             reinterpret_cast<void**>(opened.ReleaseAndGetAddressOf()));
  }

  brindle::test::ScopedMachineRoot machine_;
  ComPtr<IDXGIAdapter1> adapter_;
  ComPtr<ID3D11Device> writer_;
  ComPtr<ID3D11DeviceContext> writerContext_;
  ComPtr<ID3D11Device> reader_;
  ComPtr<ID3D11DeviceContext> readerContext_;
};

TEST_F(SharedTextureTest, BothDevicesSeeOneSetOfPixels) {
  std::vector<std::uint32_t> pixels(8 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xff000000u | static_cast<std::uint32_t>(i * 0x010203);
  HANDLE handle = nullptr;
  ComPtr<ID3D11Texture2D> texture = Publish(SharedDesc(8, 4), &handle, pixels.data());
  ASSERT_NE(handle, nullptr);
  ComPtr<ID3D11Texture2D> opened;
  ASSERT_EQ(OpenByName(opened), S_OK);
  D3D11_TEXTURE2D_DESC desc{};
  opened->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Height, 4u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  ComPtr<ID3D11Device> owner;
  opened->GetDevice(owner.GetAddressOf());
  EXPECT_EQ(owner.Get(), reader_.Get());

  brindle::platform::TextureBytes seen;
  ASSERT_TRUE(brindle::platform::TextureBytesOf(opened.Get(), seen));
  for (UINT y = 0; y < 4; ++y) {
    EXPECT_EQ(std::memcmp(seen.data + y * seen.rowPitch, &pixels[y * 8], 8 * 4), 0) << y;
  }
  // A write through the reader's device shows on the writer's texture.
  const std::uint32_t red = 0xffff0000u;
  const D3D11_BOX box{3, 2, 0, 4, 3, 1};
  readerContext_->UpdateSubresource(opened.Get(), 0, &box, &red, 4, 0);
  brindle::platform::TextureBytes written;
  ASSERT_TRUE(brindle::platform::TextureBytesOf(texture.Get(), written));
  std::uint32_t pixel = 0;
  std::memcpy(&pixel, written.data + 2 * written.rowPitch + 3 * 4, 4);
  EXPECT_EQ(pixel, red);
  CloseHandle(handle);
}

TEST_F(SharedTextureTest, TheKeyedMutexHandsTheTextureOverByKey) {
  HANDLE handle = nullptr;
  ComPtr<ID3D11Texture2D> texture = Publish(SharedDesc(4, 4), &handle);
  ComPtr<ID3D11Texture2D> opened;
  ASSERT_EQ(OpenByName(opened), S_OK);
  ComPtr<IDXGIKeyedMutex> writer;
  ComPtr<IDXGIKeyedMutex> reader;
  ASSERT_EQ(texture.As(&writer), S_OK);
  ASSERT_EQ(opened.As(&reader), S_OK);

  EXPECT_EQ(reader->AcquireSync(1, 0), DXGI_KEYED_WAIT_TIMEOUT);  // a new texture is free under key 0
  EXPECT_EQ(reader->ReleaseSync(0), DXGI_ERROR_INVALID_CALL);     // not held
  ASSERT_EQ(writer->AcquireSync(0, 0), S_OK);
  EXPECT_EQ(writer->AcquireSync(0, 0), DXGI_ERROR_INVALID_CALL);  // held already
  EXPECT_EQ(reader->AcquireSync(0, 20), DXGI_KEYED_WAIT_TIMEOUT);  // held by the other side
  ASSERT_EQ(writer->ReleaseSync(1), S_OK);
  EXPECT_EQ(writer->AcquireSync(0, 0), DXGI_KEYED_WAIT_TIMEOUT);  // now under key 1
  ASSERT_EQ(reader->AcquireSync(1, 0), S_OK);
  EXPECT_EQ(writer->ReleaseSync(0), DXGI_ERROR_INVALID_CALL);
  ASSERT_EQ(reader->ReleaseSync(0), S_OK);
  EXPECT_EQ(writer->AcquireSync(0, 100), S_OK);
  EXPECT_EQ(writer->ReleaseSync(0), S_OK);
  CloseHandle(handle);
}

TEST_F(SharedTextureTest, RefusalsAreTheDocumentedOnes) {
  HANDLE handle = nullptr;
  ComPtr<ID3D11Texture2D> texture = Publish(SharedDesc(4, 4), &handle);
  ASSERT_NE(handle, nullptr);

  // A second texture cannot take a live name, nor publish without one.
  ComPtr<ID3D11Texture2D> second;
  const D3D11_TEXTURE2D_DESC desc = SharedDesc(4, 4);
  ASSERT_EQ(writer_->CreateTexture2D(&desc, nullptr, second.GetAddressOf()), S_OK);
  ComPtr<IDXGIResource1> secondResource;
  ASSERT_EQ(second.As(&secondResource), S_OK);
  HANDLE secondHandle = nullptr;
  EXPECT_EQ(secondResource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ, kName, &secondHandle),
            DXGI_ERROR_NAME_ALREADY_EXISTS);
  EXPECT_EQ(secondResource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ, nullptr, &secondHandle),
            E_INVALIDARG);
  EXPECT_EQ(secondHandle, nullptr);

  // A texture made without the sharing flags has neither face.
  D3D11_TEXTURE2D_DESC plainDesc = desc;
  plainDesc.MiscFlags = 0;
  ComPtr<ID3D11Texture2D> plain;
  ASSERT_EQ(writer_->CreateTexture2D(&plainDesc, nullptr, plain.GetAddressOf()), S_OK);
  ComPtr<IDXGIKeyedMutex> mutex;
  EXPECT_EQ(plain.As(&mutex), E_NOINTERFACE);
  ComPtr<IDXGIResource1> plainResource;
  EXPECT_EQ(plain.As(&plainResource), E_NOINTERFACE);

  ComPtr<ID3D11Device1> device1;
  ASSERT_EQ(reader_.As(&device1), S_OK);
  ComPtr<ID3D11Texture2D> opened;
  EXPECT_EQ(device1->OpenSharedResourceByName(u"Local\\Brindle.Test.Nothing", DXGI_SHARED_RESOURCE_READ,
                                              ID3D11Texture2D::kIid,
                                              reinterpret_cast<void**>(opened.GetAddressOf())),
            E_INVALIDARG);
  EXPECT_EQ(device1->OpenSharedResourceByName(kName, DXGI_SHARED_RESOURCE_READ, ID3D11Buffer::kIid,
                                              reinterpret_cast<void**>(opened.GetAddressOf())),
            E_NOINTERFACE);
  CloseHandle(handle);
}

TEST_F(SharedTextureTest, TheNameGoesWithItsLastHolder) {
  HANDLE handle = nullptr;
  ComPtr<ID3D11Texture2D> texture = Publish(SharedDesc(4, 4), &handle);
  ComPtr<ID3D11Texture2D> opened;
  ASSERT_EQ(OpenByName(opened), S_OK);
  // The creator lets go of both its texture and its handle; the opener still holds the name.
  texture.Reset();
  CloseHandle(handle);
  ComPtr<ID3D11Texture2D> again;
  EXPECT_EQ(OpenByName(again), S_OK);
  again.Reset();
  opened.Reset();
  EXPECT_EQ(OpenByName(again), E_INVALIDARG);
  // And the name is free for a new texture.
  texture = Publish(SharedDesc(4, 4), &handle);
  EXPECT_NE(handle, nullptr);
  CloseHandle(handle);
}

}  // namespace
