// Linked into the fuzz targets whose refused inputs log an error line each:
// the lines would drown the run.

#include <boost/log/core.hpp>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    boost::log::core::get()->set_logging_enabled(false);
    return 0;
}
