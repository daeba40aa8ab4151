// D3DCompile: recognises the colour-conversion program's entry points and hands out bytecode that
// names their CPU kernels (platform/d3d11/shader_bytecode.h).
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/shader_bytecode.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "platform/dxgi/capture_model.h"

namespace {

using brindle::platform::ShaderKernel;

// A byte buffer under COM reference counting. The count starts at 1, so the pointer from new
// already carries the caller's reference and is handed out without AddRef.
class Blob final : public ID3DBlob {
 public:
  explicit Blob(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, ID3DBlob::kIid)) return E_NOINTERFACE;
    AddRef();
    *out = this;
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The new count is kept in a local because references_ no longer exists after the delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  void* GetBufferPointer() override { return bytes_.data(); }
  SIZE_T GetBufferSize() override { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::atomic<ULONG> references_{1};
};

struct EntryPoint {
  const char* name;
  const char* profile;
  ShaderKernel kernel;
};

// Names are compared with exact case, and each fits one profile only. A kernel added here also
// gets the resource check in D3DCompile, which exempts just the full-screen triangle.
constexpr EntryPoint kEntryPoints[] = {
    {"vsMain", "vs_4_0", ShaderKernel::kFullScreenTriangle},
    {"psY", "ps_4_0", ShaderKernel::kLuma},
    {"psUV", "ps_4_0", ShaderKernel::kChroma},
    {"psTonemap", "ps_4_0", ShaderKernel::kToneMap},
};

// The compiler's messages end with a NUL, as callers print the blob as a C string.
HRESULT Fail(const std::string& message, ID3DBlob** errors) {
  // A caller that passes no error pointer still gets E_FAIL, only without the text.
  if (errors != nullptr) {
    std::vector<std::uint8_t> bytes(message.begin(), message.end());
    bytes.push_back(0);
    *errors = new Blob(std::move(bytes));
  }
  return E_FAIL;
}

// The cast matters because isalnum is undefined for negative values, which a plain char may hold
// for bytes above 127.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The text with white space dropped except one space between two names, which is enough to find
// declarations and definitions.
std::string Compact(const std::string& text) {
  std::string compact;
  bool pendingSpace = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      pendingSpace = true;
      continue;
    }
    // "float4 psY ( VSOut i ) : SV_Target {" becomes "float4 psY(VSOut i):SV_Target{". The space
    // before psY has to stay, or the name would merge with its return type and DefinesFunction
    // would not find it.
    if (pendingSpace && !compact.empty() && IsNameChar(compact.back()) && IsNameChar(c)) compact.push_back(' ');
    pendingSpace = false;
    compact.push_back(c);
  }
  return compact;
}

// A declaration "<kind>...: register(<slot>)" in one statement.
bool DeclaresSlot(const std::string& compact, const std::string& kind, const std::string& slot) {
  // The closing parenthesis is part of the search, so slot t1 does not match t10.
  const std::string binding = ":register(" + slot + ")";
  for (std::size_t at = compact.find(binding); at != std::string::npos; at = compact.find(binding, at + 1)) {
    // Looks back from the binding to the end of the previous statement or block. In "float
    // a;Texture2D tex:register(t0);" the statement then starts at "Texture2D", and the test below
    // needs the kind right there.
    const std::size_t start = compact.find_last_of(";{}", at);
    const std::string statement = compact.substr(start == std::string::npos ? 0 : start + 1, at);
    if (statement.rfind(kind, 0) == 0) return true;
  }
  return false;
}

// What the kernels read must be declared where they read it.
bool DeclaresResources(const std::string& compact) {
  return DeclaresSlot(compact, "Texture2D", "t0") && DeclaresSlot(compact, "SamplerState", "s0") &&
         DeclaresSlot(compact, "cbuffer", "b0");
}

// "name(...)" followed by an optional ":SEMANTIC" and the body's "{".
bool DefinesFunction(const std::string& compact, const std::string& name) {
  const std::string opening = name + "(";
  for (std::size_t at = compact.find(opening); at != std::string::npos; at = compact.find(opening, at + 1)) {
    // Skips a longer name that merely ends in this one, such as "mypsY(" when looking for psY.
    if (at > 0 && IsNameChar(compact[at - 1])) continue;
    std::size_t end = compact.find(')', at);
    // Without a closing parenthesis from here on, no later match could be a definition either.
    if (end == std::string::npos) return false;
    ++end;
    if (end < compact.size() && compact[end] == ':') {
      ++end;
      while (end < compact.size() && IsNameChar(compact[end])) ++end;
    }
    // A call such as "psY(i);" has no brace here, so the search goes on to the next occurrence.
    if (end < compact.size() && compact[end] == '{') return true;
  }
  return false;
}

}  // namespace

HRESULT D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR, const D3D_SHADER_MACRO*, ID3DInclude* pInclude,
                   LPCSTR pEntrypoint, LPCSTR pTarget, UINT, UINT, ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
  // Both outputs are cleared before any check, so a caller finds null in them after a failure
  // unless Fail stores a message.
  if (ppCode != nullptr) *ppCode = nullptr;
  if (ppErrorMsgs != nullptr) *ppErrorMsgs = nullptr;
  if (pSrcData == nullptr || pEntrypoint == nullptr || pTarget == nullptr || ppCode == nullptr || pInclude != nullptr) {
    return E_INVALIDARG;
  }
  const std::string entry = pEntrypoint;
  // This comes before the text is looked at, so a refusal set up in the capture model wins over
  // every other compile error.
  if (brindle::platform::CaptureCompileFails(entry)) return Fail("error X3000: compilation refused", ppErrorMsgs);
  // The source is taken by its size and needs no final NUL.
  const std::string text = Compact(std::string(static_cast<const char*>(pSrcData), SrcDataSize));
  for (const EntryPoint& known : kEntryPoints) {
    if (entry != known.name) continue;
    if (std::strcmp(pTarget, known.profile) != 0) {
      return Fail("error X3501: '" + entry + "' does not fit the profile " + pTarget, ppErrorMsgs);
    }
    if (!DefinesFunction(text, entry)) return Fail("error X3501: '" + entry + "': entrypoint not found", ppErrorMsgs);
    // The vertex entry is exempt because the texture, sampler and constants are needed only by the
    // pixel kernels. Each pixel entry needs all three declared in the text, whether or not its own
    // body uses them.
    if (known.kernel != ShaderKernel::kFullScreenTriangle && !DeclaresResources(text)) {
      return Fail("error X3004: the source texture, sampler or colour constants are not declared", ppErrorMsgs);
    }
    *ppCode = new Blob(brindle::platform::EncodeShaderBytecode(known.kernel));
    return S_OK;
  }
  return Fail("error X3501: '" + entry + "': entrypoint not found", ppErrorMsgs);
}
