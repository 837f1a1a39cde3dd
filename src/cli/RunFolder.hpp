#ifndef LAMVEX_CLI_RUNFOLDER_HPP
#define LAMVEX_CLI_RUNFOLDER_HPP

#include <string>

namespace Lamvex {

// A private temporary folder for one run (mkdtemp, mode 0700) in the system's
// temporary folder ($TMPDIR, else /tmp), removed with everything in it when
// the object goes, whichever way the run ends.
class RunFolder
{
public:
    // Throws FileIOError when the folder cannot be made.
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace Lamvex

#endif
