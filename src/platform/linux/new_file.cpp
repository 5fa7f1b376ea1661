#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace skylift {

std::FILE* CreateNewFile(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

namespace {

class FlockHold final : public FileHold {
  public:
    explicit FlockHold(int fd) : m_fd(fd) {}
    ~FlockHold() override { ::close(m_fd); }

  private:
    int m_fd;
};

}  // namespace

std::unique_ptr<FileHold> HoldFile(std::FILE* file, const char*) {
    // A descriptor of its own, so the lock outlives the stream's close.
    const int fd = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FlockHold>(fd);
}

bool FileHeldElsewhere(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool held = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace skylift
