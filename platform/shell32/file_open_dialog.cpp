#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/utf_conversion.h"
#include "platform/base/win_errors.h"
#include "platform/combase/com_object.h"
#include "platform/combase/combaseapi.h"
#include "platform/shell32/shobjidl_file_dialog.h"
#include "platform/user32/ui_records.h"

namespace brindle::platform {

namespace {

// New items answer a plain options value: file-system items only, as Windows' default.
constexpr FILEOPENDIALOGOPTIONS kDefaultOptions = FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;

class PickedItem final : public ComObject<IShellItem> {
 public:
  explicit PickedItem(std::u16string path) : path_(std::move(path)) {}
  HRESULT GetDisplayName(SIGDN form, LPWSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    if (form != SIGDN_FILESYSPATH) return E_INVALIDARG;
    auto* block = static_cast<LPWSTR>(CoTaskMemAlloc((path_.size() + 1) * sizeof(char16_t)));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, path_.c_str(), (path_.size() + 1) * sizeof(char16_t));
    *name = block;
    return S_OK;
  }

 private:
  const std::u16string path_;
};

class FileOpenDialog final : public ComObject<IFileOpenDialog> {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(riid, IID_IFileOpenDialog)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IFileOpenDialog*>(this);
    return S_OK;
  }
  HRESULT SetOptions(FILEOPENDIALOGOPTIONS options) override {
    std::lock_guard guard(lock_);
    options_ = options;
    return S_OK;
  }
  HRESULT GetOptions(FILEOPENDIALOGOPTIONS* options) override {
    if (options == nullptr) return E_POINTER;
    std::lock_guard guard(lock_);
    *options = options_;
    return S_OK;
  }
  HRESULT Show(HWND owner) override {
    FILEOPENDIALOGOPTIONS options = 0;
    {
      std::lock_guard guard(lock_);
      options = options_;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(options));
    AppendUiRecord("IFileOpenDialog.Show", {WindowText(owner), hex});
    const std::optional<std::string> answer = TakeScriptedAnswer("file-dialog-path");
    if (!answer || answer->empty()) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    std::lock_guard guard(lock_);
    result_ = Utf8ToUtf16(*answer);
    return S_OK;
  }
  HRESULT GetResult(IShellItem** item) override {
    if (item == nullptr) return E_POINTER;
    *item = nullptr;
    std::lock_guard guard(lock_);
    if (!result_) return E_UNEXPECTED;
    *item = new PickedItem(*result_);
    return S_OK;
  }

 private:
  std::mutex lock_;
  FILEOPENDIALOGOPTIONS options_ = kDefaultOptions;
  std::optional<std::u16string> result_;
};

}  // namespace

HRESULT CreateFileOpenDialog(const GUID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  auto* dialog = new FileOpenDialog();
  const HRESULT hr = dialog->QueryInterface(iid, object);
  dialog->Release();
  return hr;
}

}  // namespace brindle::platform
