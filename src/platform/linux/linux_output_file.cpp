#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/output_file.h"

namespace skylift {

namespace {

std::string Describe(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Renames without replacing what may have appeared at to meanwhile.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // Nor links (FAT): the last check and the rename are as close as it gets.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Why what stands at path may not be replaced: only a plain file (or a link to
// one, which is replaced itself) may go. Empty when it may, or nothing is there.
std::string NotReplaceable(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) return {};
    struct stat target {};
    const bool isLink = S_ISLNK(link.st_mode);
    if (isLink && ::stat(path.c_str(), &target) != 0) return {};  // a dangling link
    const mode_t mode = isLink ? target.st_mode : link.st_mode;
    const char* what = S_ISREG(mode)    ? nullptr
                       : S_ISDIR(mode)  ? "a folder"
                       : S_ISFIFO(mode) ? "a named pipe (FIFO)"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "not a plain file";
    if (what == nullptr) return {};
    return path + ": " + (isLink ? std::string("a link to ") : std::string("is ")) + what +
           "; only a plain file is ever replaced";
}

class PosixOutputFile final : public OutputFile {
  public:
    PosixOutputFile(std::string path, std::string temporary, int fd, bool replace)
        : m_path(std::move(path)),
          m_temporary(std::move(temporary)),
          m_fd(fd),
          m_replace(replace) {}

    ~PosixOutputFile() override {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    }

    OutputFileError Commit(const std::uint8_t* data, std::size_t size,
                           std::string* error) override {
        if (m_fd < 0 || m_temporary.empty()) {
            *error = m_path + ": already written";
            return OutputFileError::kWriteFailed;
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Failed(error, Describe(m_temporary, n < 0 ? errno : EIO));
            done += static_cast<std::size_t>(n);
        }
        // A reservation larger than the bytes is given back.
        if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
            return Failed(error, Describe(m_temporary, errno));
        if (::fsync(m_fd) != 0) return Failed(error, Describe(m_temporary, errno));
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) return Failed(error, Describe(m_temporary, errno));

        // Checked again: something else may have been put there during the work.
        if (std::string refusal = m_replace ? NotReplaceable(m_path) : std::string();
            !refusal.empty())
            return KeptWhole(error, std::move(refusal), OutputFileError::kCannotCreate);
        const int renamed = m_replace
                                ? (::rename(m_temporary.c_str(), m_path.c_str()) == 0 ? 0 : errno)
                                : RenameNoReplace(m_temporary, m_path);
        if (renamed == EEXIST) {
            return KeptWhole(error,
                             m_path + ": a file appeared there meanwhile; it is left as it is",
                             OutputFileError::kExists);
        }
        if (renamed != 0)
            return KeptWhole(error, Describe(m_path, renamed), OutputFileError::kWriteFailed);
        m_temporary.clear();
        // The new name is on the disk only once its folder is.
        const int folder = ::open(FolderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return OutputFileError::kNone;
    }

    bool Reserve(std::uint64_t size, std::string* error) override {
        if (m_fd < 0) return false;
        const int result = ::posix_fallocate(m_fd, 0, static_cast<off_t>(size));
        if (result == 0) return true;
        *error =
            Describe(m_temporary, result) + " (the log needs " + std::to_string(size) + " bytes)";
        return false;
    }

  private:
    // The bytes are whole and on the disk: they stay under the temporary name.
    OutputFileError KeptWhole(std::string* error, std::string text, OutputFileError kind) {
        *error = std::move(text) + "; the complete file is kept as " + m_temporary;
        m_temporary.clear();
        return kind;
    }

    OutputFileError Failed(std::string* error, std::string text) {
        *error = std::move(text);
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        return OutputFileError::kWriteFailed;
    }

    std::string m_path;
    std::string m_temporary;
    int m_fd;
    bool m_replace;
};

}  // namespace

std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path, bool replace,
                                             OutputFileError* kind, std::string* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        *kind = OutputFileError::kCannotCreate;
        *error = path + ": is a folder";
        return nullptr;
    }
    if (!replace && ::lstat(path.c_str(), &info) == 0) {
        *kind = OutputFileError::kExists;
        *error = path + ": exists";
        return nullptr;
    }
    if (std::string refusal = replace ? NotReplaceable(path) : std::string(); !refusal.empty()) {
        *kind = OutputFileError::kCannotCreate;
        *error = std::move(refusal);
        return nullptr;
    }
    // A name of its own beside the target: the process id and a counter. Mode
    // 0666 at creation, so the file gets the user's umask like any new file of
    // theirs (mkstemp's would be private).
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = path + ".part-" + std::to_string(::getpid()) + "-" +
                                std::to_string(counter.fetch_add(1) + 1);
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            *kind = OutputFileError::kNone;
            return std::make_unique<PosixOutputFile>(path, std::move(temporary), fd, replace);
        }
        if (errno != EEXIST) {
            *kind = OutputFileError::kCannotCreate;
            *error = Describe(temporary, errno);
            return nullptr;
        }
    }
    *kind = OutputFileError::kCannotCreate;
    *error = path + ": no free name for the temporary file beside it";
    return nullptr;
}

}  // namespace skylift
