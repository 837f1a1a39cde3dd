#include "core/utils/RenameFile.hpp"

#include "core/utils/FileCopy.hpp"
#include "core/utils/Logging.hpp"

#include <boost/format.hpp>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace Lamvex {

namespace WindowsSupport {

std::error_code rename(const std::string &from, const std::string &to)
{
    static const char *const prefix = "Lamvex::WindowsSupport::rename";
    // A rename can meet a briefly busy name (EBUSY/ETXTBSY on some file
    // systems): retry a bounded number of times.
    int err = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::rename(from.c_str(), to.c_str()) == 0)
            return {};
        err = errno;
        if (err != EBUSY && err != ETXTBSY && err != EINTR)
            break;
    }
    if (err == EXDEV) {
        // Different file systems: copy beside the destination and rename it
        // into place; the source goes only once the copy stands.
        std::string error;
        const int res = copy_file_win32(from, to, error, true);
        if (res == Success) {
            if (::unlink(from.c_str()) != 0) {
                const std::error_code ec(errno, std::generic_category());
                BOOST_LOG_TRIVIAL(warning) << prefix << boost::format(", copied %1% to %2% but could not remove the source: %3%") %
                                                           from % to % ec.message();
            }
            return {};
        }
        BOOST_LOG_TRIVIAL(error) << prefix << boost::format(",copy file from %1% to %2% failed, reason: %3%") % from % to %
                                                  (error.empty() ? std::string("verification failed") : error);
        return std::make_error_code(std::errc::io_error);
    }
    const std::error_code ec(err, std::generic_category());
    if (err == ENOENT && ::access(from.c_str(), F_OK) != 0)
        BOOST_LOG_TRIVIAL(error) << prefix << boost::format("can not open file %1%, error: %2%") % from % ec.message();
    else
        BOOST_LOG_TRIVIAL(error) << prefix << boost::format(",first rename file from %1% to %2% failed, reason: %3%") % from %
                                                  to % ec.message();
    return ec;
}

} // namespace WindowsSupport

std::error_code rename_file(const std::string &from, const std::string &to) { return WindowsSupport::rename(from, to); }

} // namespace Lamvex
