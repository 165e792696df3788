/*
 * SHA-256 over one OpenSSL digest context, set up on construction and again after each digest, so
 * one object can hash file after file; updateFrom reads a file by position with pread, leaving its
 * offset where it was.
 */
#include "platform/linux/net/Sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vantel {

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { reset(); }
Sha256::~Sha256() = default;

void Sha256::reset() { EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr); }

void Sha256::update(const void* bytes, std::size_t size) { EVP_DigestUpdate(context_->md, bytes, size); }

// Each byte gives two hex digits, high half first: 0x3a becomes "3a".
std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest, &length);
    reset();
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xF];
    }
    return text;
}

// An interrupted read is retried; an error or an early end of file gives false, with the bytes
// read so far already hashed.
bool Sha256::updateFrom(int fd, std::uint64_t bytes) {
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t at = 0; at < bytes;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes - at));
        const ssize_t got = pread(fd, buffer.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        update(buffer.data(), static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace vantel
