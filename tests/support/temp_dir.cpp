// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <stdexcept>

namespace tamberly::test {
namespace {
// The runtime folder too: the file store keeps its locks there.
const char* const kVariables[4] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME", "XDG_RUNTIME_DIR"};

#ifdef _WIN32
// The C runtime's environment is the one getenv reads.
void setenv(const char* name, const char* value, int) {
    // The third argument is ignored, so a value is always overwritten, as every caller here asks.
    _putenv_s(name, value);
}
void unsetenv(const char* name) {
    // An empty value makes _putenv_s remove the variable rather than set it empty.
    _putenv_s(name, "");
}

// Stands in for POSIX mkdtemp: the last six characters of pattern are replaced with random letters
// and digits, with up to 100 tries.
char* mkdtemp(char* pattern) {
    std::random_device seed;
    std::mt19937 generator(seed());
    std::string path(pattern);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (auto i = path.size() - 6; i < path.size(); ++i)
            path[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[generator() % 36];
        std::error_code ec;
        // create_directory fails on a name that already exists, so a taken name just leads to
        // another try.
        if (std::filesystem::create_directory(path, ec)) {
            // The new name has the same length as the pattern, so it is copied back in place and
            // the terminator stays.
            path.copy(pattern, path.size());
            return pattern;
        }
    }
    return nullptr;
}
#endif
} // namespace

TempDir::TempDir() {
    // The name ends in six X characters because mkdtemp rewrites exactly those in the buffer it is
    // given.
    std::string pattern = (std::filesystem::temp_directory_path() / "tamberly-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir() {
    // Errors go into ec and are not thrown; a destructor must not throw, so a failed removal only
    // leaves files behind.
    std::error_code ec;
    // Tests may leave read-only folders behind; give write access back so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    std::filesystem::remove_all(m_path, ec);
}

ScopedUserHome::ScopedUserHome() {
    // Matches kVariables by index; configDir() depends on the "/config" here.
    const std::string values[4] = {m_dir.path() + "/config", m_dir.path() + "/data", m_dir.path(), m_dir.path()};
    for (int i = 0; i < 4; ++i) {
        // A variable that is set but empty still counts as set, so it is restored rather than
        // removed.
        if (const char* old = std::getenv(kVariables[i])) {
            m_had[i] = true;
            m_saved[i] = old;
        }
        setenv(kVariables[i], values[i].c_str(), 1);
    }
}

ScopedUserHome::~ScopedUserHome() {
    for (int i = 0; i < 4; ++i) {
        if (m_had[i])
            setenv(kVariables[i], m_saved[i].c_str(), 1);
        else
            unsetenv(kVariables[i]);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // A file that could not be opened also fails here, so every failure throws.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace tamberly::test
