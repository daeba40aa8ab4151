/*
 * Tests loopback recording of the default speaker, from the device enumerator through device and
 * audio client to the capture client, with a PulseAudio server started where a test needs one.
 * LoopbackChain makes the calls in the order they depend on each other, and its Read then drains
 * packets into a sample vector. The pacat and pactl commands act from outside, playing a tone or
 * changing the default sink. A changed sink or lost server must surface as
 * AUDCLNT_E_DEVICE_INVALIDATED, after which a new chain is built. COM has to be initialised on the
 * thread first, which ComScope does.
 */
#include "platform/mmdevapi/mmdeviceapi.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/combase/combaseapi.h"
#include "platform/mmdevapi/audioclient.h"
#include "platform/wrl/client.h"
#include "tests/rtc/command_output.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_environment.h"

namespace {

using brindle::test::PulseServer;
using brindle::test::ScopedVariable;
using Microsoft::WRL::ComPtr;
using Clock = std::chrono::steady_clock;

// The fields depend on each other: 2 channels * 16 bits / 8 = 4 bytes per frame, and 48000 * 4 =
// 192000 bytes per second. Change one and the others must follow.
constexpr WAVEFORMATEX kCaptureFormat{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
constexpr DWORD kLoopbackFlags =
    AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM;

// Locals are destroyed in reverse order, so interface pointers declared after this scope are
// released before CoUninitialize runs.
class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ComScope() { CoUninitialize(); }
};

HRESULT DefaultSpeaker(ComPtr<IMMDevice>& device) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  const HRESULT made = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                        reinterpret_cast<void**>(enumerator.GetAddressOf()));
  if (FAILED(made)) return made;
  // ReleaseAndGetAddressOf drops whatever the caller's pointer held, so the same ComPtr can be
  // passed in again.
  return enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.ReleaseAndGetAddressOf());
}

// The whole chain a loopback reader builds, started.
struct LoopbackChain {
  ComPtr<IMMDevice> device;
  ComPtr<IAudioClient> client;
  ComPtr<IAudioCaptureClient> capture;

  // Each step runs only if those before it succeeded, so the result is the first failure and the
  // later pointers stay empty.
  HRESULT Build() {
    HRESULT hr = DefaultSpeaker(device);
    if (SUCCEEDED(hr)) {
      hr = device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.GetAddressOf()));
    }
    // The buffer duration is in units of 100 ns: 200000 is 20 ms.
    if (SUCCEEDED(hr)) hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, kLoopbackFlags, 200000, 0, &kCaptureFormat, nullptr);
    if (SUCCEEDED(hr)) hr = client->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(capture.GetAddressOf()));
    if (SUCCEEDED(hr)) hr = client->Start();
    return hr;
  }

  // Reads for `duration` (or until a call fails); samples appended, silent packets as zeros.
  HRESULT Read(std::chrono::milliseconds duration, std::vector<std::int16_t>& samples) {
    // The deadline is looked at between packets only, so a packet already begun is finished and
    // released.
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
      UINT32 frames = 0;
      HRESULT hr = capture->GetNextPacketSize(&frames);
      if (FAILED(hr)) return hr;
      // No packet yet is normal, not an error. The short sleep keeps the loop from spinning.
      if (frames == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        continue;
      }
      BYTE* data = nullptr;
      DWORD flags = 0;
      hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (FAILED(hr)) return hr;
      const auto* pcm = reinterpret_cast<const std::int16_t*>(data);
      // A frame is a left and a right sample, so 480 frames append 960 values. When the silent
      // flag is set the buffer's content is not to be used, hence the zeros.
      for (UINT32 i = 0; i < frames * 2; ++i) samples.push_back((flags & AUDCLNT_BUFFERFLAGS_SILENT) ? 0 : pcm[i]);
      // The whole packet goes back before the next GetBuffer, which would otherwise fail as out of
      // order.
      hr = capture->ReleaseBuffer(frames);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
};

// 16-bit stereo at 48 kHz of a sine, written raw for pacat.
std::string WriteTone(const std::filesystem::path& folder, double hz, double seconds, double amplitude) {
  const std::string path = (folder / "tone.raw").string();
  FILE* file = std::fopen(path.c_str(), "wb");
  const int frames = static_cast<int>(48000 * seconds);
  for (int i = 0; i < frames; ++i) {
    // At 1000 Hz a cycle takes 48 frames, and an amplitude of 0.5 peaks at 16383, half of the
    // 16-bit range.
    const auto value = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * M_PI * hz * i / 48000.0));
    const std::int16_t frame[2] = {value, value};
    std::fwrite(frame, sizeof frame, 1, file);
  }
  // Closing flushes the buffered frames, so the file is complete when its path is handed on.
  std::fclose(file);
  return path;
}

double Rms(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  // Squared as double: a single square can reach 32768 * 32768 = 1073741824, so an int sum would
  // overflow after a few samples.
  for (const std::int16_t s : samples) sum += static_cast<double>(s) * s;
  // The empty case is split off to avoid dividing by zero.
  return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

TEST(MmDeviceEnumeratorTest, ClassAndArguments) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  // Called before the ComScope below exists, so COM is not yet initialised on this thread.
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                             reinterpret_cast<void**>(enumerator.GetAddressOf())),
            CO_E_NOTINITIALIZED);
  ComScope com;
  // The class is found, but its object does not offer this interface.
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IAudioClient,
                             reinterpret_cast<void**>(enumerator.GetAddressOf())),
            E_NOINTERFACE);
  ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                             reinterpret_cast<void**>(enumerator.GetAddressOf())),
            S_OK);
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, nullptr), E_POINTER);
  ComPtr<IMMDevice> device;
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(static_cast<EDataFlow>(7), eConsole, device.GetAddressOf()),
            E_INVALIDARG);
  // A valid direction without a device is "not found", while the made-up direction above is an
  // invalid argument.
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.GetAddressOf()), E_NOTFOUND);
}

TEST(MmDeviceEnumeratorTest, NoServerMeansNoEndpoint) {
  brindle::test::ScopedTempDir empty;
  // Points at a socket path in an empty directory, where nothing listens.
  ScopedVariable server("PULSE_SERVER", "unix:" + (empty.path() / "native").string());
  ComScope com;
  ComPtr<IMMDevice> device;
  EXPECT_EQ(DefaultSpeaker(device), E_NOTFOUND);
  EXPECT_FALSE(device);
}

TEST(MmDeviceEnumeratorTest, HungServerIsAnErrorInBoundedTime) {
  PulseServer server;
  ASSERT_TRUE(server.started());
  ComScope com;
  // SIGSTOP freezes the process but leaves its socket in place, so the call gets no answer instead
  // of a refusal and has to give up by itself.
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  const auto start = Clock::now();
  ComPtr<IMMDevice> device;
  EXPECT_EQ(DefaultSpeaker(device), E_NOTFOUND);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  kill(server.pid(), SIGCONT);
  // Once the server runs again the same call succeeds, so the earlier failure must not be
  // remembered.
  EXPECT_EQ(DefaultSpeaker(device), S_OK);
}

TEST(AudioClientTest, InitializeChecksModeFlagsAndFormat) {
  PulseServer server;
  ASSERT_TRUE(server.started());
  ComScope com;
  ComPtr<IMMDevice> device;
  ASSERT_EQ(DefaultSpeaker(device), S_OK);
  ComPtr<IAudioClient> client;
  EXPECT_EQ(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(device->Activate(IID_IMMDeviceEnumerator, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.GetAddressOf())),
            E_NOINTERFACE);
  ASSERT_EQ(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.GetAddressOf())), S_OK);

  ComPtr<IAudioCaptureClient> capture;
  // The client exists but is not initialised, so neither a service nor a start is available.
  EXPECT_EQ(client->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(capture.GetAddressOf())),
            AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_INITIALIZED);

  struct Case {
    const char* name;
    WAVEFORMATEX format;
    AUDCLNT_SHAREMODE mode;
    DWORD flags;
    HRESULT expected;
  };
  // The refused formats are consistent in themselves, for example 44100 * 4 = 176400 and 48000 * 2
  // = 96000, so it is the rate, channel count or tag that gets refused and not a faulty sum.
  const Case cases[] = {
      {"44.1 kHz", {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}, AUDCLNT_SHAREMODE_SHARED, kLoopbackFlags,
       AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"mono", {WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0}, AUDCLNT_SHAREMODE_SHARED, kLoopbackFlags,
       AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"float tag", {3, 2, 48000, 384000, 8, 32, 0}, AUDCLNT_SHAREMODE_SHARED, kLoopbackFlags,
       AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"exclusive", kCaptureFormat, AUDCLNT_SHAREMODE_EXCLUSIVE, kLoopbackFlags, AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED},
      {"no loopback", kCaptureFormat, AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM, E_INVALIDARG},
      {"unknown flag", kCaptureFormat, AUDCLNT_SHAREMODE_SHARED, kLoopbackFlags | 0x1, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one client. A refused Initialize must leave it uninitialised, or the valid
    // call after the loop would fail.
    EXPECT_EQ(client->Initialize(c.mode, c.flags, 200000, 0, &c.format, nullptr), c.expected);
  }
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, kLoopbackFlags, 200000, 0, nullptr, nullptr), E_POINTER);
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, kLoopbackFlags, 200000, 0, &kCaptureFormat, nullptr), S_OK);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, kLoopbackFlags, 200000, 0, &kCaptureFormat, nullptr),
            AUDCLNT_E_ALREADY_INITIALIZED);
  EXPECT_EQ(client->GetService(IID_IAudioClient, reinterpret_cast<void**>(capture.GetAddressOf())), E_NOINTERFACE);
  ASSERT_EQ(client->GetService(IID_IAudioCaptureClient, reinterpret_cast<void**>(capture.GetAddressOf())), S_OK);

  // Stopping a stream that is not running is harmless and gives S_FALSE, a success code; starting
  // a running one is an error.
  EXPECT_EQ(client->Stop(), S_FALSE);
  EXPECT_EQ(client->Start(), S_OK);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_STOPPED);
  EXPECT_EQ(client->Stop(), S_OK);
}

TEST(AudioCaptureClientTest, RecordsWhatTheDefaultSinkPlays) {
  PulseServer server;
  ASSERT_TRUE(server.started());
  brindle::test::ScopedTempDir folder;
  // The tone lasts 3 s and the main read 1.5 s, so sound is still playing when the packet checks
  // follow.
  const std::string tone = WriteTone(folder.path(), 1000, 3.0, 0.5);
  ComScope com;
  LoopbackChain chain;
  ASSERT_EQ(chain.Build(), S_OK);

  // The buffer protocol: one packet held at a time, released whole or not at all.
  EXPECT_EQ(chain.capture->ReleaseBuffer(0), AUDCLNT_E_OUT_OF_ORDER);

  // Playback gets its own thread so that this one can record while the tone plays.
  std::thread player([&] { CommandOutput("pacat --playback --format=s16le --rate=48000 --channels=2 " + tone); });
  std::vector<std::int16_t> samples;
  EXPECT_EQ(chain.Read(std::chrono::milliseconds(1500), samples), S_OK);

  UINT32 frames = 0;
  // Up to 200 tries with 3 ms sleeps wait about 600 ms for a packet.
  for (int i = 0; i < 200 && frames == 0; ++i) {
    chain.capture->GetNextPacketSize(&frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  ASSERT_GT(frames, 0u);
  BYTE* data = nullptr;
  DWORD flags = 0;
  ASSERT_EQ(chain.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
  EXPECT_EQ(chain.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_E_OUT_OF_ORDER);
  // A refused release keeps the packet held, so the correct size still works on the next line.
  EXPECT_EQ(chain.capture->ReleaseBuffer(frames + 1), AUDCLNT_E_INVALID_SIZE);
  EXPECT_EQ(chain.capture->ReleaseBuffer(frames), S_OK);
  player.join();

  // The tone's last second: 1 kHz (zero crossings) at about the level played (0.5 of full scale).
  ASSERT_GT(samples.size(), 96000u);
  std::vector<std::int16_t> left;
  // Read appends whole frames, so the size is even and steps of 2 from here stay on the left
  // channel.
  for (std::size_t i = samples.size() - 96000; i < samples.size(); i += 2) left.push_back(samples[i]);
  int crossings = 0;
  // A sine changes sign twice per cycle, so 1 kHz gives about 2000 crossings in this second; half
  // of that is the frequency.
  for (std::size_t i = 1; i < left.size(); ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
  EXPECT_NEAR(crossings / 2.0, 1000, 10);
  // The RMS of a sine is its peak divided by the square root of 2: 16383.5 / 1.414 is about 11585.
  EXPECT_NEAR(Rms(left), 0.5 * 32767 / std::sqrt(2.0), 1500);
}

TEST(AudioCaptureClientTest, NewDefaultSinkInvalidatesTheStream) {
  PulseServer server({.sinks = {"speakers", "headphones"}});
  ASSERT_TRUE(server.started());
  ComScope com;
  LoopbackChain chain;
  ASSERT_EQ(chain.Build(), S_OK);
  std::vector<std::int16_t> samples;
  // Shows that the stream works before the switch, so the failure below can be put down to the new
  // default.
  ASSERT_EQ(chain.Read(std::chrono::milliseconds(100), samples), S_OK);
  CommandOutput("pactl set-default-sink headphones");
  // Read returns at the first failing call, so 2 s is only the longest wait; a stream that carried
  // on would return S_OK and fail the test.
  EXPECT_EQ(chain.Read(std::chrono::milliseconds(2000), samples), AUDCLNT_E_DEVICE_INVALIDATED);
  // The stream stays invalid: even Stop reports it, so the chain cannot be reused.
  EXPECT_EQ(chain.client->Stop(), AUDCLNT_E_DEVICE_INVALIDATED);

  // The rebuilt chain records the new default.
  LoopbackChain rebuilt;
  EXPECT_EQ(rebuilt.Build(), S_OK);
}

TEST(AudioCaptureClientTest, LostServerInvalidatesTheStream) {
  PulseServer server;
  ASSERT_TRUE(server.started());
  ComScope com;
  LoopbackChain chain;
  ASSERT_EQ(chain.Build(), S_OK);
  server.Kill();
  std::vector<std::int16_t> samples;
  const auto start = Clock::now();
  EXPECT_EQ(chain.Read(std::chrono::milliseconds(2000), samples), AUDCLNT_E_DEVICE_INVALIDATED);
  // Far below the 2 s given to Read, so the loss has to be noticed promptly.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  LoopbackChain rebuilt;
  // Fails at the first step, since without a server there is no default speaker to find.
  EXPECT_EQ(rebuilt.Build(), E_NOTFOUND);
}

}  // namespace
