#include "platform/winhttp/trusted_roots.h"

#include <curl/curl.h>
#include <dirent.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/machine_model.h"
#include "platform/base/unique_resource.h"

namespace brindle::platform::winhttp {
namespace {

constexpr char kFallbackCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// The bundle libcurl was built to use.
std::string SystemCaBundlePath() {
  UniqueResource<CURL, curl_easy_cleanup> probe(curl_easy_init());
  char* path = nullptr;
  if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) return path;
  return kFallbackCaBundle;
}

struct FolderState {
  std::string key;  // The folder and each file's name, size and time.
  std::vector<std::string> files;
};

FolderState ReadFolderState() {
  FolderState state;
  const std::string folder = MachineRoot() + "/trusted-roots";
  state.key = folder;
  UniqueResource<DIR, closedir> dir(opendir(folder.c_str()));
  if (!dir) return state;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] != '.') state.files.push_back(folder + "/" + entry->d_name);
  }
  std::sort(state.files.begin(), state.files.end());
  for (const std::string& file : state.files) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) continue;
    state.key += "|" + file + ":" + std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
                 std::to_string(info.st_mtim.tv_nsec);
  }
  return state;
}

}  // namespace

x509_store_st* AcquireTrustedRoots() {
  static std::mutex mutex;
  static std::string cachedKey;
  static X509_STORE* cached = nullptr;  // Kept for the process's life.
  static const std::string systemBundle = SystemCaBundlePath();

  const FolderState folder = ReadFolderState();
  std::lock_guard lock(mutex);
  if (cached == nullptr || folder.key != cachedKey) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return nullptr;
    X509_STORE_load_file(store, systemBundle.c_str());
    for (const std::string& file : folder.files) X509_STORE_load_file(store, file.c_str());
    if (cached) X509_STORE_free(cached);
    cached = store;
    cachedKey = folder.key;
  }
  X509_STORE_up_ref(cached);
  return cached;
}

}  // namespace brindle::platform::winhttp
