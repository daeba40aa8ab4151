// Textures shared by name between two devices: one set of pixels, the keyed mutex's hand-over by
// key, the documented refusals, the name gone with its last holder, and a key abandoned by a
// process that ended holding it.
#include "platform/d3d11/d3d11.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "platform/d3d11/texture_memory.h"
#include "platform/windows.h"
#include "platform/wrl/client.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_child.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"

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

// The holder of the abandonment test: this same program, started again by the test below, opens
// the texture, takes key 0, says so, and then either waits to be killed or, once told, ends the
// process without releasing the key.
TEST(SharedTextureChild, DISABLED_HoldKeyZeroUntilTheEnd) {
  const char* ready = std::getenv("BRINDLE_TEST_KEYED_READY");
  const char* end = std::getenv("BRINDLE_TEST_KEYED_END");
  ASSERT_TRUE(ready != nullptr && end != nullptr);
  ComPtr<IDXGIFactory1> factory;
  ComPtr<IDXGIAdapter1> adapter;
  ComPtr<ID3D11Device> device;
  ASSERT_EQ(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
  ASSERT_EQ(factory->EnumAdapters1(0, adapter.GetAddressOf()), S_OK);
  ASSERT_EQ(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                              nullptr, 0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr, nullptr),
            S_OK);
  ComPtr<ID3D11Device1> device1;
  ASSERT_EQ(device.As(&device1), S_OK);
  ComPtr<ID3D11Texture2D> opened;
  ASSERT_EQ(device1->OpenSharedResourceByName(kName, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                                              ID3D11Texture2D::kIid, reinterpret_cast<void**>(opened.GetAddressOf())),
            S_OK);
  ComPtr<IDXGIKeyedMutex> mutex;
  ASSERT_EQ(opened.As(&mutex), S_OK);
  ASSERT_EQ(mutex->AcquireSync(0, 5000), S_OK);
  std::ofstream(ready) << "";
  while (!std::filesystem::exists(end)) Sleep(5);
  ExitProcess(0);  // Holding the key: no release, no destructor.
}

// A process that ends between AcquireSync and ReleaseSync abandons the key: the next AcquireSync of
// that key returns WAIT_ABANDONED and holds it, whether it was already waiting, came after a kill,
// or came after the process ended on its own and before anyone collected it.
TEST_F(SharedTextureTest, AKeyHeldByAnEndedProcessIsAbandoned) {
  enum class Ending { kKilledWhileWaited, kKilled, kEndedUncollected };
  const struct Case {
    const char* name;
    Ending ending;
  } cases[] = {
      {"killed while a waiter waits", Ending::kKilledWhileWaited},
      {"killed, then acquired", Ending::kKilled},
      {"ended by itself, not yet collected", Ending::kEndedUncollected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE handle = nullptr;
    ComPtr<ID3D11Texture2D> texture = Publish(SharedDesc(4, 4), &handle);
    ASSERT_NE(handle, nullptr);
    ComPtr<IDXGIKeyedMutex> mutex;
    ASSERT_EQ(texture.As(&mutex), S_OK);
    const std::filesystem::path ready = machine_.path() / "holder-ready";
    const std::filesystem::path end = machine_.path() / "holder-end";
    std::filesystem::remove(ready);
    std::filesystem::remove(end);
    brindle::test::RunningTestChild holder(
        {.arguments = u"--gtest_also_run_disabled_tests --gtest_filter=SharedTextureChild.*",
         .addedVariables = {"BRINDLE_TEST_KEYED_READY=" + ready.string(), "BRINDLE_TEST_KEYED_END=" + end.string(),
                            "ASAN_OPTIONS=detect_leaks=0"},
         .program = std::filesystem::read_symlink("/proc/self/exe")});
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(brindle::test::WaitUntil([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(10)));
    EXPECT_EQ(mutex->AcquireSync(0, 50), DXGI_KEYED_WAIT_TIMEOUT);  // the holder lives

    const auto started = std::chrono::steady_clock::now();
    HRESULT acquired = E_FAIL;
    if (c.ending == Ending::kKilledWhileWaited) {
      auto waiter = std::async(std::launch::async, [&] { return mutex->AcquireSync(0, 5000); });
      Sleep(100);
      ASSERT_TRUE(TerminateProcess(holder.process(), 9));
      acquired = waiter.get();
    } else {
      if (c.ending == Ending::kKilled) {
        ASSERT_TRUE(TerminateProcess(holder.process(), 9));
      } else {
        std::ofstream(end) << "";
        // The holder is gone, but nothing has waited for it: it lingers as an uncollected child.
        const std::filesystem::path image = "/proc/" + std::to_string(holder.pid()) + "/exe";
        ASSERT_TRUE(brindle::test::WaitUntil([&] { return !std::filesystem::exists(image); }, std::chrono::seconds(10)));
      }
      acquired = mutex->AcquireSync(0, 5000);
    }
    EXPECT_EQ(acquired, DXGI_KEYED_WAIT_ABANDONED);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // The caller holds the key now and hands it on as usual.
    EXPECT_EQ(mutex->AcquireSync(0, 0), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(mutex->ReleaseSync(1), S_OK);
    EXPECT_EQ(mutex->AcquireSync(1, 0), S_OK);
    EXPECT_EQ(mutex->ReleaseSync(0), S_OK);
    mutex.Reset();
    texture.Reset();
    CloseHandle(handle);
  }
}

}  // namespace
