#include "platform/linux/whole_device_path.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/device_path.h"

namespace skylift {

namespace {

bool IsRelativePath(const std::string& port) {
    return !port.empty() && port.front() != '/' && port.find('/') != std::string::npos;
}

// The working folder; empty when it cannot be told (removed, say).
std::string WorkingFolder() {
    std::vector<char> buffer(PATH_MAX);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() >= 65536) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// folder/port with the empty and "." steps left out.
std::string Joined(const std::string& folder, const std::string& port) {
    std::string whole = folder;
    std::size_t start = 0;
    while (start <= port.size()) {
        std::size_t end = port.find('/', start);
        if (end == std::string::npos) end = port.size();
        const std::string step = port.substr(start, end - start);
        if (!step.empty() && step != ".") {
            if (whole.back() != '/') whole += '/';
            whole += step;
        }
        start = end + 1;
    }
    return whole;
}

// The folder the last step lies in, as the system resolves it; the path as it
// is where that folder cannot be resolved (then opening it fails in its own
// words) or where the last step is no name.
std::string WithRealFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "..") return path;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(folder.c_str(), nullptr),
                                                        &::free);
    if (!real) return path;
    std::string whole = real.get();
    if (whole.back() != '/') whole += '/';
    return whole + name;
}

}  // namespace

std::string WholeDevicePathIn(const std::string& port, const std::string& folder) {
    if (!IsRelativePath(port) || folder.empty() || folder.front() != '/') return port;
    return WithRealFolder(Joined(folder, port));
}

std::string WholeDevicePath(const std::string& port) {
    if (!IsRelativePath(port)) return port;
    return WholeDevicePathIn(port, WorkingFolder());
}

}  // namespace skylift
