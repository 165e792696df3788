#pragma once
// SHA-256 of bytes fed in pieces (OpenSSL), as lower-case hex: how a model file is checked
// against the checksum the hub lists for it, while it is written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantel {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Starts again from no bytes.
    void reset();
    void update(const void* bytes, std::size_t size);
    // The digest of every byte since the start; the hash starts again afterwards.
    std::string hex();

    // Adds the first `bytes` of the file open at `fd` (readable); false when they cannot be read.
    bool updateFrom(int fd, std::uint64_t bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace vantel
