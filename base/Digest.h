#pragma once
// Message digests (OpenSSL's EVP) of memory and of files, whole or fed in pieces.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "base/Hex.h"

struct evp_md_ctx_st;

namespace base {

enum class DigestKind { Md5, Sha1, Sha256 };

// A digest fed in pieces (e.g. a large file over several frames). Throws std::runtime_error when
// the library cannot compute it.
class Digest {
public:
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::string_view text);
    // The digest of everything fed so far; the object is then spent (a later call throws).
    std::vector<std::uint8_t> Finish();
    std::string FinishHex(HexCase letters = HexCase::Lower);

private:
    evp_md_ctx_st* m_ctx = nullptr;
};

std::string DigestHex(DigestKind kind, std::string_view data, HexCase letters = HexCase::Lower);
// Reads the whole file. Throws FileError ("Could not open file '<path>': <reason>", "Could not
// read file '<path>'").
std::string FileDigestHex(DigestKind kind, const std::string& path);

}  // namespace base
