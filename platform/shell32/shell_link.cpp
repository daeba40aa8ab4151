/*
 * Collects the fields of a shell link in a COM object and writes them to a file. The setters fill
 * one ShellLinkFields under a lock, and Save copies it, adds the target's attributes, serializes
 * the copy and writes the bytes. SetPath must have stored a non-empty target before Save can
 * succeed.
 */
#include <mutex>

#include "platform/base/win_errors.h"
#include "platform/combase/com_object.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/fileapi.h"
#include "platform/kernel32/handleapi.h"
#include "platform/shell32/shell_link_format.h"
#include "platform/shell32/shobjidl_link.h"

namespace brindle::platform {

namespace {

// [MS-SHLLINK] 2.4: a counted string holds at most this many characters.
constexpr std::size_t kMaxLinkString = 32767;

// Both interfaces bring their own AddRef and Release, so these are overridden to share the single
// count in ComObject.
class ShellLink final : public ComObject<IShellLinkW>, public IPersistFile {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The casts matter: the two bases lie at different addresses within the object.
    if (IsEqualGUID(riid, IID_IShellLinkW)) {
      *object = static_cast<IShellLinkW*>(this);
    } else if (IsEqualGUID(riid, IID_IPersistFile)) {
      *object = static_cast<IPersistFile*>(this);
    } else {
      return E_NOINTERFACE;
    }
    ComObject<IShellLinkW>::AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ComObject<IShellLinkW>::AddRef(); }
  ULONG Release() override { return ComObject<IShellLinkW>::Release(); }

  HRESULT SetPath(LPCWSTR file) override { return Store(fields_.target, file); }
  HRESULT SetArguments(LPCWSTR arguments) override { return Store(fields_.arguments, arguments); }
  HRESULT SetWorkingDirectory(LPCWSTR folder) override { return Store(fields_.workingDirectory, folder); }
  HRESULT SetDescription(LPCWSTR name) override { return Store(fields_.description, name); }
  HRESULT SetIconLocation(LPCWSTR path, int index) override {
    std::lock_guard guard(lock_);
    // The limit also keeps the length within the 16-bit count that the serializer writes. A
    // refused call leaves both path and index unchanged.
    if (path == nullptr || std::u16string_view(path).size() > kMaxLinkString) return E_INVALIDARG;
    fields_.iconLocation = path;
    fields_.iconIndex = index;
    return S_OK;
  }

  HRESULT Save(LPCWSTR fileName, BOOL) override {
    if (fileName == nullptr) return E_INVALIDARG;
    ShellLinkFields fields;
    {
      // Working on a copy keeps the lock from being held during file access.
      std::lock_guard guard(lock_);
      fields = fields_;
    }
    if (fields.target.empty()) return E_FAIL;
    const DWORD attributes = GetFileAttributesW(fields.target.c_str());
    // A target that cannot be queried does not stop the save; its attributes stay 0.
    if (attributes != INVALID_FILE_ATTRIBUTES) fields.targetAttributes = attributes;
    const std::vector<std::uint8_t> bytes = SerializeShellLink(fields);
    // CREATE_ALWAYS replaces an existing link, and share mode 0 keeps others from opening it
    // during the write.
    HANDLE file = CreateFileW(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Taken before CloseHandle, which may change the last error.
    const DWORD error = GetLastError();
    CloseHandle(file);
    // A write that succeeds but is short carries no error code, so it is reported as a full disk.
    if (!ok || written != bytes.size()) return HRESULT_FROM_WIN32(ok ? ERROR_DISK_FULL : error);
    return S_OK;
  }

 private:
  HRESULT Store(std::u16string& field, LPCWSTR text) {
    if (text == nullptr || std::u16string_view(text).size() > kMaxLinkString) return E_INVALIDARG;
    std::lock_guard guard(lock_);
    field = text;
    return S_OK;
  }

  std::mutex lock_;
  ShellLinkFields fields_;
};

}  // namespace

HRESULT CreateShellLinkObject(const GUID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  auto* link = new ShellLink();
  const HRESULT hr = link->QueryInterface(iid, object);
  // Drops the creating reference. If QueryInterface succeeded, the caller's reference keeps the
  // object alive; if not, this destroys it.
  link->Release();
  return hr;
}

}  // namespace brindle::platform
