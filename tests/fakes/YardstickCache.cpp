#include "YardstickCache.h"

#include "core/AtomicFile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vantel {
namespace {

class Digest {
public:
    Digest() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("cannot start a SHA-256 digest");
    }
    void add(const void* data, std::size_t size) {
        if (EVP_DigestUpdate(context_.get(), data, size) != 1) throw std::runtime_error("SHA-256 digest failed");
    }
    void add(const std::string& text) { add(text.data(), text.size() + 1); }  // with its end, so joined texts differ
    void addFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + file.string());
        std::vector<char> buffer(1 << 20);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            add(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    std::string hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context_.get(), bytes.data(), &size) != 1) throw std::runtime_error("SHA-256 digest failed");
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < size; ++i) text += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

// Hundreds of megabytes of model files are read once per process, not once per cache.
std::string dependenciesDigest(const std::vector<std::filesystem::path>& dependencies, const std::string& settings) {
    static std::mutex mutex;
    static std::map<std::string, std::string> known;
    std::string name = settings;
    for (const auto& file : dependencies) name += "\n" + std::filesystem::weakly_canonical(file).string();
    const std::lock_guard lock(mutex);
    if (const auto found = known.find(name); found != known.end()) return found->second;
    Digest digest;
    digest.add(settings);
    for (const auto& file : dependencies) digest.addFile(file);
    return known[name] = digest.hex();
}

class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::system_error(errno, std::generic_category(), file.string());
    }
    ~FileLock() { ::close(fd_); }  // closing lets the lock go
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

}  // namespace

YardstickCache::YardstickCache(std::filesystem::path folder, const std::vector<std::filesystem::path>& dependencies,
                               const std::string& settings)
    : folder_(std::move(folder)), base_(dependenciesDigest(dependencies, settings)) {
    std::filesystem::create_directories(folder_);
}

std::string YardstickCache::text(const std::vector<float>& samples, const std::function<std::string()>& decode) const {
    Digest digest;
    digest.add(base_);
    digest.add(samples.data(), samples.size() * sizeof(float));
    const auto key = digest.hex();
    const auto file = folder_ / (key + ".txt");
    const FileLock lock(folder_ / (key + ".lock"));
    if (std::ifstream in(file, std::ios::binary); in) {
        std::ostringstream kept;
        kept << in.rdbuf();
        return kept.str();
    }
    auto text = decode();
    if (const auto written = writeFileAtomically(file, text); !written.ok())
        throw std::runtime_error("cannot keep the yardstick: " + written.error().description);
    return text;
}

}  // namespace vantel
