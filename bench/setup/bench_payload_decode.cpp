// Payload decoding speed of our LZMA decoder with the x86 filter, side by side with liblzma's raw
// decoder (lzma_raw_buffer_decode with the x86 and LZMA1 filters) on the same payloads: the
// build's own install tree (Brindle.exe, brindle.com, Web) packed by scripts/pack-payload, and
// 128 MiB of mixed text, code and random bytes. Throughput counts output bytes; "ratio" is
// packed over unpacked size; "memoryBytes" is what each decoder holds besides its input.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "setup/payload/lzma_decoder.h"
#include "setup/payload/payload_header.h"

namespace {

namespace fs = std::filesystem;
using namespace brindle;

// A file that cannot be opened yields an empty vector, not an error: the stream iterator then
// equals the end iterator at once.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The packed trees and payloads of this run, removed when the program exits.
struct WorkFolderOwner {
  // The process id in the name keeps runs going on at the same time out of each other's folders.
  WorkFolderOwner() : path(fs::temp_directory_path() / ("brindle-bench-payload-" + std::to_string(getpid()))) {
    fs::create_directories(path);
  }
  ~WorkFolderOwner() {
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  const fs::path path;
};

fs::path WorkFolder() {
  static const WorkFolderOwner folder;
  return folder.path;
}

// `source` goes into the shell command as it stands, so callers pass the option together with its
// quoted path. A non-zero exit gives an empty payload.
std::vector<std::uint8_t> Pack(const std::string& source, const fs::path& out) {
  const std::string command = "'" BRINDLE_BENCH_SOURCE_DIR "/scripts/pack-payload' " + source + " --out '" +
                              out.string() + "' --dict 64MiB";
  if (std::system(command.c_str()) != 0) return {};
  return ReadBytes(out);
}

// The lambda runs on the first call only, so both decoders get the same bytes. The benchmarks call
// this before their timed loops, which keeps the copying and packing out of the measurement.
const std::vector<std::uint8_t>& BuildPayload() {
  static const std::vector<std::uint8_t> payload = [] {
    const fs::path tree = WorkFolder() / "tree";
    fs::create_directories(tree);
    for (const char* name : {"Brindle.exe", "brindle.com"}) {
      fs::copy_file(fs::path(BRINDLE_BENCH_BIN_DIR) / name, tree / name, fs::copy_options::overwrite_existing);
    }
    fs::copy(fs::path(BRINDLE_BENCH_BIN_DIR) / "Web", tree / "Web",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return Pack("--tree '" + tree.string() + "'", WorkFolder() / "build.payload");
  }();
  return payload;
}

const std::vector<std::uint8_t>& MixedPayload() {
  static const std::vector<std::uint8_t> payload = [] {
    constexpr std::size_t kSize = 128u << 20;
    std::vector<std::uint8_t> data;
    data.reserve(kSize);
    const std::vector<std::uint8_t> code = ReadBytes(fs::path(BRINDLE_BENCH_BIN_DIR) / "Brindle.exe");
    // The fixed seed repeats the same sequence of draws in every run; only the code chunks depend
    // on the build.
    std::mt19937_64 random(5);
    std::size_t codeAt = 0;
    while (data.size() < kSize) {
      // Between 4096 and 69631, drawn anew for each round.
      const std::size_t chunk = 4096 + random() % 65536;
      switch (random() % 3) {
        case 0:
          // The step is 60 but a line has only 34 to 38 bytes, so a text chunk comes out shorter
          // than `chunk`: 6000 gives 100 lines, at most 3800 bytes.
          for (std::size_t i = 0; i < chunk; i += 60) {
            const std::string line = "line " + std::to_string(random() % 100000) + ": status ready, 2 connected\n";
            data.insert(data.end(), line.begin(), line.end());
          }
          break;
        case 1:
          // `codeAt` runs on across chunks and wraps at the end of the executable, so successive
          // chunks continue through it. If the executable could not be read, this case adds
          // nothing and the other two fill the data.
          for (std::size_t i = 0; i < chunk && !code.empty(); ++i) data.push_back(code[(codeAt++) % code.size()]);
          break;
        default:
          for (std::size_t i = 0; i < chunk; ++i) data.push_back(static_cast<std::uint8_t>(random()));
      }
    }
    // The last chunk usually runs past the target; this cuts the data to exactly 134217728 bytes.
    data.resize(kSize);
    const fs::path raw = WorkFolder() / "mixed.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the packer reads it.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                               static_cast<std::streamsize>(data.size()));
    return Pack("--archive '" + raw.string() + "'", WorkFolder() / "mixed.payload");
  }();
  return payload;
}

void ReportCounters(benchmark::State& state, const std::vector<std::uint8_t>& payload, const PayloadHeader& header,
                    double memoryBytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * header.unpackedSize));
  state.counters["ratio"] = static_cast<double>(payload.size()) / static_cast<double>(header.unpackedSize);
  state.counters["memoryBytes"] = memoryBytes;
}

void BM_OurDecoder(benchmark::State& state, const std::vector<std::uint8_t>& (*payloadOf)()) {
  const auto& payload = payloadOf();
  PayloadHeader header;
  if (!ParsePayloadHeader(payload.data(), payload.size(), &header)) {
    state.SkipWithError("no payload");
    return;
  }
  std::vector<std::uint8_t> output(header.unpackedSize);
  // Rounds the byte count up to whole 16-bit entries: 7 bytes take 4 entries.
  std::vector<std::uint16_t> probabilities((header.probabilityBytes + 1) / 2);
  for (auto _ : state) {
    if (!LzmaDecode(payload.data(), payload.size(), output.data(), output.size(), probabilities.data(),
                    probabilities.size())) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(output.data());
  }
  ReportCounters(state, payload, header, static_cast<double>(output.size() + probabilities.size() * 2));
}

void BM_Liblzma(benchmark::State& state, const std::vector<std::uint8_t>& (*payloadOf)()) {
  const auto& payload = payloadOf();
  PayloadHeader header;
  if (!ParsePayloadHeader(payload.data(), payload.size(), &header)) {
    state.SkipWithError("no payload");
    return;
  }
  // Zeroed first, so there is no preset dictionary; the raw decoder needs just the four values set
  // below.
  lzma_options_lzma options{};
  options.dict_size = header.dictionarySize;
  options.lc = header.lc;
  options.lp = header.lp;
  options.pb = header.pb;
  // liblzma takes the chain in encoding order, x86 before LZMA1, and undoes it from the back;
  // LZMA_VLI_UNKNOWN ends the list.
  lzma_filter filters[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // One byte of room past the data lets it read the end marker that follows.
  std::vector<std::uint8_t> output(header.unpackedSize + 1);
  for (auto _ : state) {
    // The call advances both positions, so each iteration sets them again; input starts after the
    // payload header.
    std::size_t in = kPayloadHeaderSize, out = 0;
    const lzma_ret result = lzma_raw_buffer_decode(filters, nullptr, payload.data(), &in, payload.size(), output.data(),
                                                   &out, output.size());
    // The exact size is checked as well, because the buffer has room for one byte more than the
    // data.
    if (result != LZMA_OK || out != header.unpackedSize) {
      state.SkipWithError("liblzma decode failed");
      return;
    }
    benchmark::DoNotOptimize(output.data());
  }
  ReportCounters(state, payload, header,
                 static_cast<double>(header.unpackedSize + lzma_raw_decoder_memusage(filters)));
}

BENCHMARK_CAPTURE(BM_OurDecoder, BuildPayload, BuildPayload)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Liblzma, BuildPayload, BuildPayload)->Unit(benchmark::kMillisecond);
// Three iterations are set by hand for the large payload, in place of the library's own choice.
BENCHMARK_CAPTURE(BM_OurDecoder, Mixed128MiB, MixedPayload)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Liblzma, Mixed128MiB, MixedPayload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
