/*
 * Checks how displays are listed, described as JSON and looked up by adapter or name, against
 * simulated graphics hardware. Text fixtures describe adapters, outputs, GDI monitors,
 * configuration paths and forced failures. A test first makes its own machine root, then writes
 * the fixture, then queries, since the query reads whatever fixture is in place at that moment.
 * The last two tests need no fixture and cover the HRESULT texts and the rounding of MulDiv.
 */
#include "capture/displays/display_list.h"

#include <gtest/gtest.h>

#include "capture/displays/display_json.h"
#include "capture/displays/dxgi_lookup.h"
#include "capture/hresult_error.h"
#include "foundation/json_writer.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

using test::ScopedMachineRoot;
using test::WriteDisplayFixture;

// Fixture adapters are told apart by the low part alone, so 0x10 here means the line "adapter
// 0x10".
LUID Luid(DWORD low) { return LUID{low, 0}; }

// Compact text, so that a test can compare the whole object, member order included, with one
// literal.
std::string JsonOf(const DisplayInfo& display) {
  JsonValue object = MakeJsonObject();
  WriteDisplayJson(object, display);
  return SerializeJson(object, false);
}

// The discrete adapter is listed first and has an output of the right name, so plain enumeration
// order would pick it. The adapter named by the path line must win instead, unless it is a
// software adapter or does not exist; then the enumerated one stays.
TEST(DisplayListTest, HybridMachineTakesTheAdapterThatScansTheDisplayOut) {
  struct Case {
    const char* name;
    std::vector<std::string> fixture;
    std::string gpu;
    std::uint32_t vendorId;
    bool hasOutput;
    // Read just when hasOutput is true; the 0 in the second row is a filler.
    DWORD outputAdapter;
  };
  // An adapter line gives LUID, vendor id, software flag and name. An output line gives name,
  // left, top, right, bottom, attached, rotation, HDR, refresh rate, DPI and primary. In the
  // second row the entry reports the integrated GPU with no output; the discrete adapter's output
  // of the same name is not put in its place.
  const Case cases[] = {
      {"the scanning adapter has the output too",
       {"adapter 0x20 10de 0 Discrete GPU", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1",
        "adapter 0x10 8086 0 Integrated GPU", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1",
        "path \\\\.\\DISPLAY1 0x10 0x10 0 1000"},
       "Integrated GPU", 0x8086, true, 0x10},
      {"the scanning adapter has no output of that name",
       {"adapter 0x20 10de 0 Discrete GPU", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1",
        "adapter 0x10 8086 0 Integrated GPU", "path \\\\.\\DISPLAY1 0x10 0x10 0 1000"},
       "Integrated GPU", 0x8086, false, 0},
      {"a software adapter named by the configuration is refused",
       {"adapter 0x20 10de 0 Discrete GPU", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1",
        "adapter 0x30 1414 1 Basic Render Driver", "path \\\\.\\DISPLAY1 0x30 0x30 0 1000"},
       "Discrete GPU", 0x10de, true, 0x20},
      {"the configuration names an adapter that does not exist",
       {"adapter 0x20 10de 0 Discrete GPU", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1",
        "path \\\\.\\DISPLAY1 0x99 0x99 0 1000"},
       "Discrete GPU", 0x10de, true, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedMachineRoot root;
    WriteDisplayFixture(c.fixture);
    const auto displays = EnumerateDisplays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].id, "DISPLAY1");
    EXPECT_EQ(displays[0].gpu, c.gpu);
    EXPECT_EQ(displays[0].vendorId, c.vendorId);
    EXPECT_EQ(static_cast<bool>(displays[0].output), c.hasOutput);
    if (c.hasOutput) {
      // Both adapters can have an output called DISPLAY1, so the name proves nothing; the owning
      // adapter has to be compared.
      EXPECT_TRUE(OutputBelongsToAdapter(displays[0].output.Get(), Luid(c.outputAdapter)));
    }
  }
}

// Separates two ways to end up without DXGI outputs: when none is attached, the GDI monitors are
// listed instead, while a failed DXGI call gives an empty list even if a GDI monitor exists.
TEST(DisplayListTest, OrderDuplicatesUnattachedOutputsAndGdiFallBack) {
  struct Case {
    const char* name;
    std::vector<std::string> fixture;
    std::vector<std::string> ids;
    // Checked once for each entry found, so it has no effect in the rows that expect an empty
    // list.
    bool gdiOnly;
  };
  // In the first row the second adapter repeats DISPLAY1 in lower case. Names compare without
  // regard to case and the first one stays, so DISPLAY3 follows directly. DISPLAY2 leads although
  // it is not primary, because the list is not sorted.
  const Case cases[] = {
      {"DXGI order, one entry per GDI name",
       {"adapter 0x10 8086 0 First", "output \\\\.\\DISPLAY2 1920 0 3840 1080 1 1 0 60 96 0",
        "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1", "adapter 0x20 10de 0 Second",
        "output \\\\.\\display1 0 0 1920 1080 1 1 0 60 96 1", "output \\\\.\\DISPLAY3 0 1080 800 1680 1 1 0 60 96 0"},
       {"DISPLAY2", "DISPLAY1", "DISPLAY3"}, false},
      {"outputs off the desktop are skipped",
       {"adapter 0x10 8086 0 First", "output \\\\.\\DISPLAY1 0 0 1920 1080 0 1 0 60 96 1",
        "output \\\\.\\DISPLAY2 0 0 1280 720 1 1 0 60 96 1"},
       {"DISPLAY2"}, false},
      {"no attached output: one entry per GDI monitor, empty ones skipped",
       {"adapter 0x10 1414 1 Basic Render Driver", "monitor \\\\.\\DISPLAY7 0 0 1024 768 0 96 1",
        "monitor \\\\.\\DISPLAY8 0 0 0 768 0 96 0", "monitor \\\\.\\DISPLAY9 1024 0 2048 768 75 120 0"},
       {"DISPLAY7", "DISPLAY9"}, true},
      {"a failure mid-way empties the list and skips the GDI fall-back",
       {"adapter 0x10 8086 0 First", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1",
        "output \\\\.\\DISPLAY2 0 0 1920 1080 1 1 0 60 96 0", "monitor \\\\.\\DISPLAY9 0 0 800 600 60 96 0",
        "fail EnumOutputs 0x80070005 1"},
       {}, false},
      {"a failed adapter description empties the list",
       {"adapter 0x10 8086 0 First", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1", "fail GetDesc1 0x80004005 0"},
       {}, false},
      {"no factory", {"adapter 0x10 8086 0 First", "fail CreateDXGIFactory1 0x887a0004"}, {}, false},
      {"without IDXGIFactory6 the adapters come from EnumAdapters1",
       {"adapter 0x10 8086 0 First", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1", "fail IDXGIFactory6 0x80004002"},
       {"DISPLAY1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedMachineRoot root;
    WriteDisplayFixture(c.fixture);
    const auto displays = EnumerateDisplays();
    std::vector<std::string> ids;
    for (const auto& display : displays) {
      ids.push_back(display.id);
      // A GDI entry must lack adapter, output, GPU name and HDR all at once; a DXGI entry must
      // have at least one of them.
      EXPECT_EQ(!display.adapter && !display.output && display.gpu.empty() && !display.hdr, c.gdiOnly);
    }
    EXPECT_EQ(ids, c.ids);
  }
}

// Each output carries its own edge values: the first a refresh rate of 0 and 144 DPI, the second
// rate 1, HDR and a rotation, the third a negative left edge and 0 DPI.
TEST(DisplayListTest, EntryValues) {
  ScopedMachineRoot root;
  WriteDisplayFixture({"adapter 0x10 8086 0 Integrated GPU",
                       "output \\\\.\\DISPLAY1 0 0 2560 1440 1 1 0 0 144 1",
                       "output \\\\.\\DISPLAY2 2560 0 4480 1080 1 2 1 1 96 0",
                       "output \\\\.\\DISPLAY3 -1280 0 0 1024 1 1 0 75 0 0",
                       "path \\\\.\\DISPLAY1 0x10 0x10 1 2500", "path \\\\.\\DISPLAY2 0x10 0x10 2 800",
                       "path \\\\.\\DISPLAY3 0x10 0x10 3 1000"});
  const auto displays = EnumerateDisplays();
  ASSERT_EQ(displays.size(), 3u);
  // Width and height are scaled to 96 DPI: 2560 * 96 / 144 = 1706.67 gives 1707, and 1440 * 96 /
  // 144 = 960. The pixel sizes stay unscaled, and the rate of 0 is reported as 60.
  EXPECT_EQ(JsonOf(displays[0]),
            R"({"id":"DISPLAY1","name":"DISPLAY1","width":1707,"height":960,"pixelWidth":2560,"pixelHeight":1440,)"
            R"("refreshRate":60,"primary":true,"isVirtual":false,"canRestore":false,"gpu":"Integrated GPU","hdr":false})");
  EXPECT_EQ(displays[0].gdiName, u"\\\\.\\DISPLAY1");
  EXPECT_EQ(displays[0].rotation, 1u);
  EXPECT_NE(displays[0].monitor, nullptr);
  EXPECT_EQ(displays[1].refreshRate, 60u);  // 1 is the hardware default
  EXPECT_TRUE(displays[1].hdr);
  EXPECT_FALSE(displays[1].primary);
  EXPECT_EQ(displays[1].rotation, 2u);
  EXPECT_EQ(displays[2].refreshRate, 75u);
  EXPECT_EQ(displays[2].dpi, 96u);  // a zero DPI is not kept
  EXPECT_EQ(displays[2].desktopRect.left, -1280);

  // The last number of a path line is the white level in thousandths, so 2500 gives 2.5. Results
  // below 1 are raised to 1, and a name without a path gives 1 as well.
  EXPECT_FLOAT_EQ(GetSdrWhiteScale(u"\\\\.\\DISPLAY1"), 2.5f);
  EXPECT_FLOAT_EQ(GetSdrWhiteScale(u"\\\\.\\display2"), 1.0f);  // 800 is below the reference
  EXPECT_FLOAT_EQ(GetSdrWhiteScale(u"\\\\.\\DISPLAY9"), 1.0f);
  EXPECT_FLOAT_EQ(GetSdrWhiteScale(u""), 1.0f);

  // The last argument is the answer when nothing is found. In the first two calls it is the
  // opposite of the expected result, so a failed lookup cannot pass.
  EXPECT_TRUE(QueryDisplayHdr(Luid(0x10), u"\\\\.\\DISPLAY2", nullptr, false));
  EXPECT_FALSE(QueryDisplayHdr(Luid(0x10), u"\\\\.\\DISPLAY1", nullptr, true));
  EXPECT_TRUE(QueryDisplayHdr(Luid(0x10), u"\\\\.\\DISPLAY9", nullptr, true));  // nowhere: the default
  // With an empty name the answer has to come from the output passed in, here that of DISPLAY2.
  EXPECT_TRUE(QueryDisplayHdr(Luid(0x10), u"", displays[1].output.Get(), false));
}

// The number is how many queries in a row report that the configuration changed meanwhile. After
// two the third attempt still succeeds; three use up all attempts and give an empty list.
TEST(DisplayListTest, ActiveSourcesRetryWhileTheConfigurationChanges) {
  const std::vector<std::string> fixture = {"adapter 0x10 8086 0 First",
                                            "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1",
                                            "path \\\\.\\DISPLAY1 0x10 0x10 0 1000", "path \\\\.\\DISPLAY1 0x10 0x10 1 1000",
                                            "path \\\\.\\DISPLAY2 0x20 0x20 0 1000"};
  for (int changes : {0, 2, 3}) {
    SCOPED_TRACE(changes);
    ScopedMachineRoot root;
    WriteDisplayFixture(fixture);
    test::SetDisplayConfigurationChanges(changes);
    const auto sources = QueryActiveDisplaySources();
    if (changes < 3) {
      ASSERT_EQ(sources.size(), 2u);  // the repeated name is listed once
      EXPECT_EQ(sources[0].name, u"\\\\.\\DISPLAY1");
      EXPECT_EQ(sources[1].adapterLuid.LowPart, 0x20u);
    } else {
      EXPECT_TRUE(sources.empty());  // three attempts in all
    }
  }
}

// Looks for the same output name on an adapter other than the given one. The software adapter 0x30
// also has DISPLAY2 and stands before 0x20 in the fixture, yet 0x20 must be found. Looking up 0x30
// by its LUID finds nothing either.
TEST(DisplayListTest, OtherAdapterLookups) {
  ScopedMachineRoot root;
  WriteDisplayFixture({"adapter 0x10 8086 0 First", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1",
                       "adapter 0x30 1414 1 Software", "output \\\\.\\DISPLAY2 0 0 800 600 1 1 0 60 96 0",
                       "adapter 0x20 10de 0 Second", "output \\\\.\\DISPLAY1 0 0 1920 1080 1 1 0 60 96 1",
                       "output \\\\.\\DISPLAY2 0 0 800 600 1 1 0 60 96 0"});
  Microsoft::WRL::ComPtr<IDXGIFactory1> factory;
  ASSERT_EQ(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
  auto other = FindOutputOnOtherAdapter(factory.Get(), u"\\\\.\\DISPLAY1", Luid(0x10));
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(OutputBelongsToAdapter(other->output.Get(), Luid(0x20)));
  auto skipsSoftware = FindOutputOnOtherAdapter(factory.Get(), u"\\\\.\\DISPLAY2", Luid(0x10));
  ASSERT_TRUE(skipsSoftware.has_value());
  EXPECT_TRUE(OutputBelongsToAdapter(skipsSoftware->output.Get(), Luid(0x20)));
  // An empty name matches no output, and null outputs below answer false.
  EXPECT_FALSE(FindOutputOnOtherAdapter(factory.Get(), u"", Luid(0x10)).has_value());
  EXPECT_FALSE(FindAdapterByLuid(factory.Get(), Luid(0x30)).has_value());
  EXPECT_FALSE(OutputBelongsToAdapter(nullptr, Luid(0x10)));
  EXPECT_FALSE(IsOutputHdr(nullptr));
}

TEST(HresultErrorTest, FormatsTheCodeAsEightLowerCaseDigits) {
  EXPECT_EQ(FormatHresultError(E_ACCESSDENIED, "EnumOutputs"), "EnumOutputs (HRESULT 0x80070005)");
  EXPECT_EQ(FormatHresultError(0x1, "Step"), "Step (HRESULT 0x00000001)");
  const std::string longName(300, 'x');
  // The whole text is cut at 199 characters, so a very long step name loses the code at its end.
  EXPECT_EQ(FormatHresultError(E_FAIL, longName.c_str()).size(), 199u);

  // Success leaves an earlier text alone and failure replaces it, so one string can serve a chain
  // of calls. The string may also be left out, as the last call does.
  std::string error = "previous";
  EXPECT_TRUE(CheckHresult(S_OK, "Ok", &error));
  EXPECT_EQ(error, "previous");
  EXPECT_FALSE(CheckHresult(DXGI_ERROR_NOT_FOUND, "EnumAdapters1", &error));
  EXPECT_EQ(error, "EnumAdapters1 (HRESULT 0x887a0002)");
  EXPECT_FALSE(CheckHresult(E_FAIL, "No text"));
}

// Halves round away from zero: 5 * -3 / 2 = -7.5 gives -8. A zero denominator and a result beyond
// 32 bits give -1, which is also a normal result, as for -1 * 1 / 2, so -1 alone does not prove a
// failure.
TEST(MulDivTest, RoundsToNearestAndRefusesWhatDoesNotFit) {
  struct Row {
    int number, numerator, denominator, expected;
  };
  const Row rows[] = {{2560, 96, 144, 1707}, {1440, 96, 144, 960}, {1, 1, 2, 1},   {-1, 1, 2, -1},
                      {5, -3, 2, -8},        {7, 1, 0, -1},        {0x7fffffff, 2, 1, -1}, {-2560, 96, -144, 1707}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.number) + "*" + std::to_string(row.numerator) + "/" + std::to_string(row.denominator));
    EXPECT_EQ(MulDiv(row.number, row.numerator, row.denominator), row.expected);
  }
}

}  // namespace
}  // namespace brindle
