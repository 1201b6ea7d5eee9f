// SPDX-License-Identifier: GPL-3.0-or-later
#include "reporter_secret.h"

#include "text/ascii_text.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamberly {
namespace {

constexpr std::size_t kKeyBytes = 32;
// The hash keeps 16 of the 32 digest bytes, which is 32 hex digits.
constexpr std::size_t kHashBytes = 16;

std::runtime_error failed(const std::string& path, const std::string& what) {
    return std::runtime_error("reporter secret " + path + ": " + what);
}

// Writes a new key beside the path and links it into place: linking never replaces a key another instance made
// meanwhile, and a crash leaves no half-written key.
void create(const std::string& path) {
    unsigned char key[kKeyBytes];
    // With flags 0, getrandom blocks until the kernel's pool is ready. A short read counts as
    // failure.
    if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key))
        throw failed(path, std::string("cannot make a random key: ") + std::strerror(errno));
    const std::string text = lowerHex(key, sizeof key) + "\n";
    // The pid suffix keeps concurrent instances from sharing a temporary file, and O_EXCL refuses
    // one that already exists.
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw failed(path, std::string("cannot create it: ") + std::strerror(errno));
    // fsync comes before link, so the key is on disk before the name appears.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const int linked = written ? ::link(temporary.c_str(), path.c_str()) : -1;
    // Saved before unlink can overwrite errno.
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (!written)
        throw failed(path, "cannot write it");
    // EEXIST means another instance linked its key first. load then reads that key like any other.
    if (linked != 0 && linkError != EEXIST)
        throw failed(path, std::string("cannot create it: ") + std::strerror(linkError));
}

} // namespace

ReporterSecret ReporterSecret::load(const std::string& path) {
    struct stat info {};
    // Only a missing file leads to creation. Any other stat error throws.
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            throw failed(path, std::string("cannot read it: ") + std::strerror(errno));
        create(path);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw failed(path, std::string("cannot read it: ") + std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    // Trailing line ends are stripped, so the "\n" written by create, or a CRLF, still reads as a
    // key.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // Only lowercase digits pass. The 64-character text itself becomes m_key and is used as the
    // HMAC key without being decoded.
    if (text.size() != 2 * kKeyBytes || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw failed(path, "does not hold a key (64 hexadecimal digits); delete it to have a new one made");
    return ReporterSecret(text);
}

std::string ReporterSecret::hash(const std::string& reporter) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), m_key.data(), static_cast<int>(m_key.size()),
         reinterpret_cast<const unsigned char*>(reporter.data()), reporter.size(), out, &size);
    return lowerHex(out, std::min<std::size_t>(size, kHashBytes));
}

} // namespace tamberly
