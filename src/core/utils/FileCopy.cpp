#include "core/utils/FileCopy.hpp"

#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"

#include <boost/filesystem.hpp>
#include <boost/format.hpp>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Lamvex {

namespace fs = boost::filesystem;

namespace {

struct Fd
{
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int release()
    {
        int f = fd;
        fd    = -1;
        return f;
    }
};

ssize_t read_some(int fd, char *data, size_t len)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// Copies the bytes of `from` over `to` through the atomic writer, keeping
// the source's permission bits (masked by the umask). Returns 0 or an errno
// value, which the copy's error text reports.
int copy_file_bytes(const std::string &from, const std::string &to)
{
    // Non-blocking open so that a FIFO cannot stall the copy; only regular
    // files are copied.
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.fd < 0)
        return errno;
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    try {
        AtomicFileWriter out(to, st.st_mode & 0777);
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = read_some(in.fd, buf.data(), buf.size());
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            out.write(buf.data(), size_t(n));
        }
        out.commit();
    } catch (const FileIOError &ex) {
        return ex.error_number() != 0 ? ex.error_number() : EIO;
    }
    return 0;
}

// Byte-wise comparison of two files.
FileCopyResult compare_files(const std::string &a, const std::string &b)
{
    Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    if (fa.fd < 0)
        return SourceCheckUnopened;
    Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
    if (fb.fd < 0)
        return TargetCheckUnopened;
    struct stat sa, sb;
    if (::fstat(fa.fd, &sa) != 0)
        return SourceCheckUnopened;
    if (::fstat(fb.fd, &sb) != 0)
        return TargetCheckUnopened;
    if (sa.st_size != sb.st_size)
        return ContentMismatch;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        const ssize_t na = read_some(fa.fd, ba.data(), ba.size());
        if (na < 0)
            return SourceCheckUnopened;
        size_t got = 0;
        while (got < size_t(na)) {
            const ssize_t nb = read_some(fb.fd, bb.data() + got, size_t(na) - got);
            if (nb < 0)
                return TargetCheckUnopened;
            if (nb == 0)
                return ContentMismatch;
            got += size_t(nb);
        }
        if (std::memcmp(ba.data(), bb.data(), size_t(na)) != 0)
            return ContentMismatch;
        if (na == 0) {
            char extra;
            return read_some(fb.fd, &extra, 1) == 0 ? Success : ContentMismatch;
        }
    }
}

// True when `inner` is `outer` or lies below it (both made absolute and
// canonical as far as they exist).
bool is_within(const fs::path &inner, const fs::path &outer)
{
    boost::system::error_code ec;
    const fs::path i = fs::weakly_canonical(fs::absolute(inner), ec);
    if (ec)
        return false;
    const fs::path o = fs::weakly_canonical(fs::absolute(outer), ec);
    if (ec)
        return false;
    auto it_i = i.begin();
    for (auto it_o = o.begin(); it_o != o.end(); ++it_o, ++it_i) {
        if (*it_o == ".")
            continue; // trailing separator
        if (it_i == i.end() || *it_i != *it_o)
            return false;
    }
    return true;
}

bool copy_tree(const fs::path &source, const fs::path &target, const CopySkipFilter &skip)
{
    BOOST_LOG_TRIVIAL(debug) << boost::format("copy_directory_recursively %1% -> %2%") % source % target;
    if (!fs::exists(source) || !fs::is_directory(source)) {
        BOOST_LOG_TRIVIAL(error) << boost::format("copy_directory_recursively source is invalid: %1%") % source;
        return false;
    }
    if (fs::exists(fs::symlink_status(target)))
        fs::remove_all(target);
    fs::create_directories(target);
    for (const fs::directory_entry &entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        const fs::file_status link_st = entry.symlink_status();
        if (fs::is_symlink(link_st) && fs::is_directory(entry.status())) {
            // Following links to folders could copy without end (a link to a
            // parent) or pull in content from elsewhere.
            BOOST_LOG_TRIVIAL(warning)
                << boost::format("copy_directory_recursively: skipping the link to a folder %1%") % entry.path();
            continue;
        }
        if (fs::is_directory(link_st)) {
            if (!copy_tree(entry.path(), target / name, skip))
                return false;
            continue;
        }
        if (skip && skip(name))
            continue;
        const std::string from = entry.path().string();
        const std::string to   = (target / name).string();
        std::string error;
        const int res = copy_file_win32(from, to, error, false);
        if (res != Success) {
            BOOST_LOG_TRIVIAL(error) << "Copying failed(" << res << "): " << error << " (" << from << " -> " << to << ")";
            return false;
        }
    }
    return true;
}

bool remove_step(const fs::path &p)
{
    boost::system::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec)))
        return true;
    fs::remove_all(p, ec);
    if (ec) {
        BOOST_LOG_TRIVIAL(warning) << boost::format("atomic_replace_directory: failed to remove %1%: %2%") % p % ec.message();
        return false;
    }
    return true;
}

} // namespace

int copy_file_win32(const std::string &from, const std::string &to, std::string &error_message, bool verify)
{
    const int err = copy_file_bytes(from, to);
    if (err != 0) {
        error_message = "Error: " + std::to_string(err);
        return CopyFailed;
    }
    if (verify)
        return compare_files(from, to);
    return Success;
}

bool copy_directory_recursively(const fs::path &source, const fs::path &target, CopySkipFilter skip)
{
    if (fs::exists(source) && fs::is_directory(source) &&
        (is_within(target, source) || is_within(source, target))) {
        BOOST_LOG_TRIVIAL(error) << boost::format(
                                        "copy_directory_recursively: source %1% and target %2% lie inside each other") %
                                        source % target;
        return false;
    }
    return copy_tree(source, target, skip);
}

bool atomic_replace_directory(const fs::path &source, const fs::path &target, CopySkipFilter skip,
                              std::function<bool(const fs::path &)> validator)
{
    BOOST_LOG_TRIVIAL(debug) << boost::format("atomic_replace_directory %1% -> %2%") % source % target;
    if (!fs::exists(source) || !fs::is_directory(source)) {
        BOOST_LOG_TRIVIAL(error) << boost::format("atomic_replace_directory: invalid source %1%") % source;
        return false;
    }
    const fs::path staging(target.string() + ".new");
    const fs::path backup(target.string() + ".old");
    if (is_within(staging, source) || is_within(backup, source) || is_within(target, source) ||
        is_within(source, target)) {
        BOOST_LOG_TRIVIAL(error) << boost::format("atomic_replace_directory: source %1% and target %2% overlap") %
                                        source % target;
        return false;
    }
    if (!remove_step(staging)) {
        BOOST_LOG_TRIVIAL(error) << boost::format("atomic_replace_directory: failed to clear staging %1%") % staging;
        return false;
    }
    if (!copy_directory_recursively(source, staging, skip)) {
        BOOST_LOG_TRIVIAL(error) << boost::format("atomic_replace_directory: failed to stage %1% -> %2%") % source % staging;
        remove_step(staging);
        return false;
    }
    if (validator && !validator(staging)) {
        BOOST_LOG_TRIVIAL(error) << boost::format("atomic_replace_directory: staging validation failed for %1%") % target;
        remove_step(staging);
        return false;
    }
    if (!remove_step(backup)) {
        BOOST_LOG_TRIVIAL(error) << boost::format("atomic_replace_directory: failed to clear backup %1%") % backup;
        remove_step(staging);
        return false;
    }
    boost::system::error_code ec;
    fs::rename(target, backup, ec);
    if (ec && ec != boost::system::errc::no_such_file_or_directory) {
        BOOST_LOG_TRIVIAL(error) << boost::format("atomic_replace_directory: failed to backup %1%: %2%") % target % ec.message();
        remove_step(staging);
        return false;
    }
    fs::rename(staging, target, ec);
    if (!ec) {
        remove_step(backup);
        BOOST_LOG_TRIVIAL(info) << boost::format("atomic_replace_directory: replaced %1%") % target;
        return true;
    }
    BOOST_LOG_TRIVIAL(error) << boost::format("atomic_replace_directory: failed to activate %1%: %2%") % target % ec.message();
    if (fs::exists(backup)) {
        boost::system::error_code ec2;
        fs::rename(backup, target, ec2);
        if (ec2)
            BOOST_LOG_TRIVIAL(error) << boost::format("atomic_replace_directory: failed to restore %1% from backup: %2%") %
                                            target % ec2.message();
    }
    remove_step(staging);
    return false;
}

bool calculate_file_md5(const std::string &path, std::string &md5_out)
{
    md5_out.clear();
    boost::system::error_code ec;
    const fs::file_status st = fs::status(fs::path(path), ec);
    if (ec || !fs::is_regular_file(st))
        return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return false;
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return false;
    std::vector<char> buf(65536);
    for (;;) {
        const ssize_t n = read_some(in.fd, buf.data(), buf.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buf.data(), size_t(n)) != 1)
            return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int  len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len != 16)
        return false;
    char hex[33];
    for (unsigned i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    md5_out.assign(hex, 32);
    return true;
}

} // namespace Lamvex
