// Writing a file so that nothing is lost: a failed or interrupted write never destroys the file it
// was to replace.

#include "document/data_set_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mv {

namespace {

std::string failureMessage(const std::string& path, int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return "Access to " + path + " was denied.";
    case ENOSPC:
    case EDQUOT: return "Disk full while accessing " + path + ".";
    default: return "Could not write " + path + ": " + std::error_code(error, std::generic_category()).message() + ".";
    }
}

// Where the bytes of path end up.
struct Target {
    std::string file;  // the file itself, a symbolic link followed
    bool exists = false;
    bool inPlace = false;  // not a regular file: written where it is
    struct stat st = {};
};

std::optional<int> resolve(const std::string& path, Target& t) {
    t.file = path;
    struct stat link = {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Replacing the link would cut it; the file it names is replaced instead.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            t.file = real;
            std::free(real);
        } else {
            t.inPlace = true;  // a dangling link: created through it, as before
            return std::nullopt;
        }
    }
    if (::stat(t.file.c_str(), &t.st) != 0) {
        if (errno != ENOENT) return errno;
        return std::nullopt;
    }
    t.exists = true;
    if (S_ISDIR(t.st.st_mode)) return EISDIR;
    if (!S_ISREG(t.st.st_mode)) {
        t.inPlace = true;
        return std::nullopt;
    }
    // A file its owner protected stays protected, though its folder would let it be replaced.
    if (::access(t.file.c_str(), W_OK) != 0) return errno;
    return std::nullopt;
}

std::string folderOf(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

// A new, empty file beside target, named after it and hidden; its name goes into name.
int createTemporary(const Target& t, std::string& name) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = t.file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : t.file.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? t.file : t.file.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        if (name.size() - folder.size() > NAME_MAX)
            name = folder + ".marvolen." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes all bytes; 0 or the error.
int writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // no progress and no error: never spin on it
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::optional<std::string> writeInPlace(const std::string& path, const Target& t, std::string_view bytes) {
    const int fd = ::open(t.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failureMessage(path, errno);
    if (const int error = writeAll(fd, bytes)) {
        ::close(fd);
        return failureMessage(path, error);
    }
    // Delayed write errors (network and quota-limited file systems) surface only here.
    if (::close(fd) != 0 && errno != EINTR) return failureMessage(path, errno);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> writeTextFile(const std::string& path, std::string_view bytes) {
    // The system would take the name only up to a NUL and write another file.
    if (const size_t nul = path.find('\0'); nul != std::string::npos)
        return failureMessage(path.substr(0, nul), EINVAL);
    Target t;
    if (const auto error = resolve(path, t)) return failureMessage(path, *error);
    if (t.inPlace) return writeInPlace(path, t, bytes);

    std::string temporary;
    const int fd = createTemporary(t, temporary);
    if (fd < 0) return failureMessage(path, errno);
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return failureMessage(path, error);
    };
    if (t.exists) {
        if (::fchmod(fd, t.st.st_mode & 07777) != 0) return fail(errno);
        (void)!::fchown(fd, t.st.st_uid, t.st.st_gid);  // only the owner's own group may be kept
    }
    if (const int error = writeAll(fd, bytes)) return fail(error);
    if (::fsync(fd) != 0 && errno != EINVAL) return fail(errno);
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failureMessage(path, error);
    }
    if (::rename(temporary.c_str(), t.file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failureMessage(path, error);
    }
    // The new name is durable once the folder is; a failure here no longer endangers the data.
    const int folder = ::open(folderOf(t.file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

std::optional<std::string> checkWritable(const std::string& path) {
    if (const size_t nul = path.find('\0'); nul != std::string::npos)
        return failureMessage(path.substr(0, nul), EINVAL);
    Target t;
    if (const auto error = resolve(path, t)) return failureMessage(path, *error);
    if (t.inPlace) {
        if (!t.exists) return std::nullopt;  // a dangling link: its file is made only when written
        const int fd = ::open(t.file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return failureMessage(path, errno);
        ::close(fd);
        return std::nullopt;
    }
    std::string temporary;
    const int fd = createTemporary(t, temporary);
    if (fd < 0) return failureMessage(path, errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::nullopt;
}

}  // namespace mv
