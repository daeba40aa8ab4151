#include "platform/kernel32/file_information.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/base/kernel_object.h"
#include "platform/base/win_errors.h"
#include "platform/kernel32/errhandlingapi.h"
#include "platform/kernel32/file_object.h"
#include "platform/kernel32/file_system_linux.h"
#include "platform/kernel32/fileapi.h"

using namespace brindle::platform;

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || lpFileInformation == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const auto path = MapPathArgument(lpFileName);
  if (!path) return FALSE;
  struct stat status {};
  if (lstat(path->c_str(), &status) != 0) return Fail(ErrorFromFileErrno(errno, *path));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  data.dwFileAttributes = AttributesFromStatus(*path, status);
  data.ftCreationTime = FileTimeFromTimespec(status.st_ctim);  // Linux keeps no birth time in stat.
  data.ftLastAccessTime = FileTimeFromTimespec(status.st_atim);
  data.ftLastWriteTime = FileTimeFromTimespec(status.st_mtim);
  // Windows reports no size for folders.
  const auto size = S_ISDIR(status.st_mode) ? 0 : static_cast<std::uint64_t>(status.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  *static_cast<LPWIN32_FILE_ATTRIBUTE_DATA>(lpFileInformation) = data;
  return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass, LPVOID lpFileInformation,
                                DWORD dwBufferSize) {
  if (FileInformationClass != FileDispositionInfo || lpFileInformation == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (dwBufferSize < sizeof(FILE_DISPOSITION_INFO)) return Fail(ERROR_BAD_LENGTH);
  auto file = LookupHandleAs<FileObject>(hFile, ObjectType::kFile);
  if (!file) return FALSE;
  if ((file->access() & (DELETE | GENERIC_ALL)) == 0 || file->linuxPath().empty()) return Fail(ERROR_ACCESS_DENIED);
  file->SetDeleteOnClose(static_cast<const FILE_DISPOSITION_INFO*>(lpFileInformation)->DeleteFile != 0);
  return TRUE;
}
