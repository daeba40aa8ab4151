#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/base/unique_resource.h"
#include "platform/base/win_errors.h"
#include "platform/wintrust/appended_signature.h"
#include "platform/wintrust/wintrust.h"
#include "platform/winhttp/trusted_roots.h"

namespace brindle::platform::wintrust {
namespace {

// The file mapped read-only for the length of one check: the signed bytes reach OpenSSL without a
// copy, whatever the file's size.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      missing_ = errno == ENOENT || errno == ENOTDIR;
      return;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<std::size_t>(info.st_size);
      if (size_ > 0) {
        void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) bytes_ = static_cast<const std::uint8_t*>(mapped);
      }
    }
    close(fd);
  }
  ~MappedFile() {
    if (bytes_ != nullptr) munmap(const_cast<std::uint8_t*>(bytes_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool missing() const { return missing_; }
  const std::uint8_t* bytes() const { return bytes_; }
  std::size_t size() const { return bytes_ != nullptr ? size_ : 0; }

 private:
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  bool missing_ = false;
};

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

template <typename T, int (*Encode)(const T*, unsigned char**)>
std::vector<std::uint8_t> Der(const T* object) {
  const int length = Encode(object, nullptr);
  if (length <= 0) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
  unsigned char* cursor = out.data();
  Encode(object, &cursor);
  return out;
}

std::int64_t UnixTime(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return 0;
  return static_cast<std::int64_t>(timegm(&parts));
}

ChainCertificate Describe(X509* cert) {
  ChainCertificate out;
  out.der = Der<X509, i2d_X509>(cert);
  out.subjectDer = Der<X509_NAME, i2d_X509_NAME>(X509_get_subject_name(cert));
  out.issuerDer = Der<X509_NAME, i2d_X509_NAME>(X509_get_issuer_name(cert));
  UniqueResource<BIGNUM, BN_free> serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  if (serial) {
    out.serialLittleEndian.resize(static_cast<std::size_t>(BN_num_bytes(serial.get())));
    BN_bn2bin(serial.get(), out.serialLittleEndian.data());
    std::reverse(out.serialLittleEndian.begin(), out.serialLittleEndian.end());
  }
  char oid[128] = {};
  OBJ_obj2txt(oid, sizeof oid, OBJ_nid2obj(X509_get_signature_nid(cert)), 1);
  out.signatureAlgorithmOid = oid;
  out.version = static_cast<std::uint32_t>(X509_get_version(cert));
  out.notBeforeUnix = UnixTime(X509_get0_notBefore(cert));
  out.notAfterUnix = UnixTime(X509_get0_notAfter(cert));
  out.selfSigned = X509_check_issued(cert, cert) == X509_V_OK;
  return out;
}

HRESULT ChainResult(int verifyError, bool topSelfSigned) {
  switch (verifyError) {
    case X509_V_OK:
      return 0;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CERT_E_EXPIRED;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return CERT_E_UNTRUSTEDROOT;
    default:
      // The chain stopped at a certificate whose issuer is nowhere: no root to judge.
      return topSelfSigned ? CERT_E_UNTRUSTEDROOT : CERT_E_CHAINING;
  }
}

void CheckSignerChain(CMS_ContentInfo* cms, X509* signer, SignatureVerdict& verdict) {
  UniqueResource<X509_STORE, X509_STORE_free> roots(winhttp::AcquireTrustedRoots());
  UniqueResource<X509_STORE_CTX, X509_STORE_CTX_free> context(X509_STORE_CTX_new());
  STACK_OF(X509)* carried = CMS_get1_certs(cms);
  if (!roots || !context || X509_STORE_CTX_init(context.get(), roots.get(), signer, carried) != 1) {
    sk_X509_pop_free(carried, X509_free);
    verdict.result = CERT_E_CHAINING;
    verdict.chain.push_back(Describe(signer));
    return;
  }
  const bool verified = X509_verify_cert(context.get()) == 1;
  STACK_OF(X509)* chain = X509_STORE_CTX_get1_chain(context.get());
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
    verdict.chain.push_back(Describe(sk_X509_value(chain, i)));
  }
  if (verdict.chain.empty()) verdict.chain.push_back(Describe(signer));
  verdict.result = verified ? 0 : ChainResult(X509_STORE_CTX_get_error(context.get()), verdict.chain.back().selfSigned);
  verdict.trustedRoot = verified;
  sk_X509_pop_free(chain, X509_free);
  sk_X509_pop_free(carried, X509_free);
}

}  // namespace

SignatureVerdict CheckAppendedSignature(const std::string& linuxPath) {
  SignatureVerdict verdict;
  const MappedFile file(linuxPath);
  if (file.missing()) {
    verdict.result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return verdict;
  }
  verdict.result = TRUST_E_NOSIGNATURE;
  const std::size_t size = file.size();
  if (size < kSignatureTrailerBytes) return verdict;
  const std::uint8_t* trailer = file.bytes() + size - kSignatureTrailerBytes;
  if (std::memcmp(trailer + 8, kSignatureMagic, sizeof kSignatureMagic) != 0 ||
      ReadLe32(trailer + 4) != kSignatureFormatVersion) {
    return verdict;
  }
  const std::size_t signatureBytes = ReadLe32(trailer);
  if (signatureBytes == 0 || signatureBytes > size - kSignatureTrailerBytes) return verdict;
  const std::size_t signedBytes = size - kSignatureTrailerBytes - signatureBytes;

  const unsigned char* cursor = file.bytes() + signedBytes;
  UniqueResource<CMS_ContentInfo, CMS_ContentInfo_free> cms(
      d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(signatureBytes)));
  if (!cms || cursor != file.bytes() + signedBytes + signatureBytes ||
      OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || CMS_is_detached(cms.get()) != 1) {
    return verdict;
  }
  verdict.signatureRead = true;
  if (signedBytes > static_cast<std::size_t>(INT32_MAX)) {
    verdict.result = TRUST_E_BAD_DIGEST;  // Beyond what a memory BIO can carry.
    return verdict;
  }
  UniqueResource<BIO, BIO_free> content(BIO_new_mem_buf(file.bytes(), static_cast<int>(signedBytes)));
  if (!content ||
      CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
    verdict.result = TRUST_E_BAD_DIGEST;
    return verdict;
  }
  STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
  if (signers == nullptr || sk_X509_num(signers) < 1) {
    sk_X509_free(signers);
    verdict.result = TRUST_E_NOSIGNATURE;
    verdict.signatureRead = false;
    return verdict;
  }
  CheckSignerChain(cms.get(), sk_X509_value(signers, 0), verdict);
  sk_X509_free(signers);
  return verdict;
}

}  // namespace brindle::platform::wintrust
