/*
 * Wraps an OpenSSL digest context that is set up on construction, fed by Update and used up by
 * Finish. The one-call helpers run that same sequence over a string or over a file read in blocks,
 * and return hex text.
 */
#include "base/Digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace base {

namespace {
const EVP_MD* Algorithm(DigestKind kind) {
    switch (kind) {
        case DigestKind::Md5:
            return EVP_md5();
        case DigestKind::Sha1:
            return EVP_sha1();
        case DigestKind::Sha256:
            return EVP_sha256();
    }
    // Reached only by a value outside the enumerators, which is treated as MD5.
    return EVP_md5();
}
}  // namespace

Digest::Digest(DigestKind kind) : m_ctx(EVP_MD_CTX_new()) {
    if (!m_ctx || EVP_DigestInit_ex(m_ctx, Algorithm(kind), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is released here;
        // freeing null does nothing.
        EVP_MD_CTX_free(m_ctx);
        throw std::runtime_error("digest failed");
    }
}

Digest::~Digest() {
    EVP_MD_CTX_free(m_ctx);
}

void Digest::Update(std::span<const std::uint8_t> bytes) {
    if (!m_ctx || EVP_DigestUpdate(m_ctx, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("digest failed");
}

void Digest::Update(std::string_view text) {
    Update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> Digest::Finish() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const bool ok = m_ctx && EVP_DigestFinal_ex(m_ctx, md, &n) == 1;
    // Freed and set to null before the result is checked, so a failed Finish also leaves the
    // object spent, the destructor has nothing left to free, and a later Update or Finish throws.
    EVP_MD_CTX_free(m_ctx);
    m_ctx = nullptr;
    if (!ok) throw std::runtime_error("digest failed");
    // OpenSSL sets n to the real length: 16 bytes for MD5, 20 for SHA-1, 32 for SHA-256.
    return std::vector<std::uint8_t>(md, md + n);
}

std::string Digest::FinishHex(HexCase letters) {
    return Hex(Finish(), letters);
}

std::string DigestHex(DigestKind kind, std::string_view data, HexCase letters) {
    Digest d(kind);
    d.Update(data);
    return d.FinishHex(letters);
}

std::string FileDigestHex(DigestKind kind, const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        throw FileError("Could not open file '" + path + "': " + std::strerror(err), err);
    }
    Digest d(kind);
    // One fixed block is reused, so memory use does not grow with the file.
    std::vector<std::uint8_t> buf(64 * 1024);
    while (true) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            throw FileError("Could not read file '" + path + "'", err);
        }
        if (n == 0) break;
        // A read may return less than a full block, so just the n bytes received are fed.
        d.Update(std::span(buf.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return d.FinishHex();
}

}  // namespace base
