#ifndef LAMVEX_TESTS_UTILS_TEMPDIR_HPP
#define LAMVEX_TESTS_UTILS_TEMPDIR_HPP

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <string>

// A private scratch folder removed at the end of the test.
struct TempDir
{
    boost::filesystem::path path;
    TempDir()
    {
        std::string templ = (boost::filesystem::temp_directory_path() / "lamvex-utils-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = templ;
    }
    ~TempDir()
    {
        boost::system::error_code ec;
        boost::filesystem::permissions(path, boost::filesystem::owner_all | boost::filesystem::add_perms, ec);
        boost::filesystem::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
    boost::filesystem::path operator/(const std::string &s) const { return path / s; }
};

#endif
