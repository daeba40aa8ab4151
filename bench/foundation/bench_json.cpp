// Parse and serialize throughput of the JSON library, side by side with nlohmann-json on the same
// texts: a status-sized object (about 2 KB) and a 1 MiB document of records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"

namespace {

using namespace brindle;

// Appends one record to the array. A JsonRef is a handle into the caller's document, so members
// set through it land there and nothing is returned.
void AddSession(JsonRef sessions, int i) {
  JsonRef session = AppendJsonObject(sessions);
  // The base has 12 digits, so the last group of the id keeps its length: i = 3 ends in
  // 100000000003.
  SetJsonStringMember(session, "sessionID", "3f0c9a2e-5b7d-4e11-9c3a-" + std::to_string(100000000000 + i));
  SetJsonStringMember(session, "state", "connected");
  SetJsonIntMember(session, "displayID", i);
  SetJsonStringMember(session, "codec", "H.265");
  SetJsonIntMember(session, "fps", 60);
  SetJsonDoubleMember(session, "bitrateMbps", 18.75 + i);
  // The sum above is exact in binary, this product is not: for i = 2 it is 9.600000000000001, a
  // long number to write and to parse.
  SetJsonDoubleMember(session, "rttMs", 3.2 * (i + 1));
  // Above the 32-bit range, so the 64-bit setter is needed.
  SetJsonUInt64Member(session, "bytesSent", 81234567890ull + static_cast<std::uint64_t>(i));
  SetJsonBoolMember(session, "audio", i % 2 == 0);
  SetJsonStringMember(session, "peer", "laptop-" + std::to_string(i) + ".tail1234.ts.net");
}

// A host status reply of about 2 KB.
std::string StatusText() {
  JsonValue status = MakeJsonObject();
  SetJsonStringMember(status, "version", "1.4.2");
  SetJsonStringMember(status, "hostname", "DESKTOP-7Q2M9LK");
  SetJsonStringMember(status, "tailnetURL", "https://desktop-7q2m9lk.tail1234.ts.net:7443/");
  SetJsonBoolMember(status, "tailscaleRunning", true);
  SetJsonBoolMember(status, "hevcAvailable", true);
  SetJsonIntMember(status, "port", 17581);
  JsonRef direct = AddJsonObjectMember(status, "direct");
  SetJsonBoolMember(direct, "enabled", true);
  SetJsonIntMember(direct, "port", 7444);
  JsonRef addresses = AddJsonArrayMember(direct, "addresses");
  for (const char* address : {"192.168.1.20", "10.0.0.7", "100.101.102.103"}) AppendJsonString(addresses, address);
  JsonRef displays = AddJsonArrayMember(status, "displays");
  for (int i = 0; i < 3; ++i) {
    JsonRef display = AppendJsonObject(displays);
    SetJsonIntMember(display, "id", i);
    // The name is \\.\DISPLAY1 for i = 0; its backslashes must be escaped in JSON, so this member
    // takes both libraries through their escape handling.
    SetJsonStringMember(display, "name", "\\\\.\\DISPLAY" + std::to_string(i + 1));
    SetJsonIntMember(display, "width", 2560);
    SetJsonIntMember(display, "height", 1440);
    SetJsonDoubleMember(display, "refreshHz", 143.998);
    SetJsonBoolMember(display, "primary", i == 0);
    SetJsonBoolMember(display, "hdr", i == 1);
  }
  JsonRef sessions = AddJsonArrayMember(status, "sessions");
  for (int i = 0; i < 5; ++i) AddSession(sessions, i);
  JsonRef update = AddJsonObjectMember(status, "update");
  SetJsonStringMember(update, "state", "idle");
  SetJsonStringMember(update, "latest", "1.4.2");
  SetJsonDoubleMember(update, "progress", 0);
  return SerializeJson(status, false);
}

// An array of session records of at least 1 MiB.
std::string LargeText() {
  JsonValue document = MakeJsonObject();
  JsonRef records = AddJsonArrayMember(document, "records");
  std::string text;
  // Adds 512 records a round until the text reaches 1,048,576 bytes, so it overshoots by less than
  // one batch. The whole document is serialized again each round, and batches keep those passes
  // few. Numbering by i * 512 + k gives round 1 the records 512 to 1023, so no record number
  // repeats.
  for (int i = 0; text.size() < (1u << 20); ++i) {
    for (int k = 0; k < 512; ++k) AddSession(records, i * 512 + k);
    text = SerializeJson(document, false);
  }
  return text;
}

// Built on first use and kept for the life of the program. The callers below evaluate it as an
// argument, before the timed loop starts.
const std::string& Status() {
  static const std::string text = StatusText();
  return text;
}

// Kept like Status(); a run filtered to the small text never builds this one.
const std::string& Large() {
  static const std::string text = LargeText();
  return text;
}

// The value is destroyed at the end of each pass, so the time covers freeing the tree as well as
// building it.
void ParseOurs(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    JsonValue value = ParseJson(text);
    benchmark::DoNotOptimize(value.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ParseNlohmann(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The tree is parsed once, ahead of the loop; each pass produces a new output string.
void SerializeOurs(benchmark::State& state, const std::string& text) {
  const JsonValue value = ParseJson(text);
  for (auto _ : state) {
    std::string out = SerializeJson(value, false);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput is counted on the source text, not on out, so both libraries are credited with the
  // same bytes even where their output differs.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void SerializeNlohmann(benchmark::State& state, const std::string& text) {
  // nlohmann::json keeps object members sorted by key, so dump() writes them in another order than
  // the source text.
  const nlohmann::json value = nlohmann::json::parse(text);
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseStatus_Brindle(benchmark::State& state) { ParseOurs(state, Status()); }
void BM_ParseStatus_Nlohmann(benchmark::State& state) { ParseNlohmann(state, Status()); }
void BM_SerializeStatus_Brindle(benchmark::State& state) { SerializeOurs(state, Status()); }
void BM_SerializeStatus_Nlohmann(benchmark::State& state) { SerializeNlohmann(state, Status()); }
void BM_Parse1MiB_Brindle(benchmark::State& state) { ParseOurs(state, Large()); }
void BM_Parse1MiB_Nlohmann(benchmark::State& state) { ParseNlohmann(state, Large()); }
void BM_Serialize1MiB_Brindle(benchmark::State& state) { SerializeOurs(state, Large()); }
void BM_Serialize1MiB_Nlohmann(benchmark::State& state) { SerializeNlohmann(state, Large()); }

BENCHMARK(BM_ParseStatus_Brindle);
BENCHMARK(BM_ParseStatus_Nlohmann);
BENCHMARK(BM_SerializeStatus_Brindle);
BENCHMARK(BM_SerializeStatus_Nlohmann);
BENCHMARK(BM_Parse1MiB_Brindle);
BENCHMARK(BM_Parse1MiB_Nlohmann);
BENCHMARK(BM_Serialize1MiB_Brindle);
BENCHMARK(BM_Serialize1MiB_Nlohmann);

}  // namespace

BENCHMARK_MAIN();
