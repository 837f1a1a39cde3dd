#include "cli/RunFolder.hpp"

#include "core/utils/Exception.hpp"

#include <boost/log/trivial.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace Lamvex {

RunFolder::RunFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/quorvane-tessaly-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw FileIOError("Creating the run's temporary folder failed: " + std::string(std::strerror(errno)) + " (" +
                              templ + ")",
                          errno);
    m_path = buffer.data();
}

RunFolder::~RunFolder()
{
    std::error_code ec;
    // remove_all does not follow symbolic links inside the folder.
    std::filesystem::remove_all(m_path, ec);
    if (ec)
        BOOST_LOG_TRIVIAL(error) << "Removing the run's temporary folder failed: " << ec.message() << " (" << m_path
                                 << ")";
}

} // namespace Lamvex
