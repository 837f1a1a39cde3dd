#ifndef LAMVEX_CORE_UTILS_EXCEPTION_HPP
#define LAMVEX_CORE_UTILS_EXCEPTION_HPP

// The program's exception classes. Handlers choose what to catch by kind:
// configuration failures are ConfigurationError kinds, fatal core failures
// are CriticalException kinds, and the cancellation signals stand outside
// the hierarchy so that an error handler never swallows a cancellation.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace Lamvex {

#define LAMVEX_DECLARE_EXCEPTION(NAME, BASE)                                                                           \
    class NAME : public BASE                                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        explicit NAME(const std::string &msg) : BASE(msg) {}                                                           \
        explicit NAME(const char *msg) : BASE(std::string(msg ? msg : "")) {}                                          \
    }

class Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string &msg) : std::runtime_error(msg) {}
    explicit Exception(const char *msg) : std::runtime_error(msg ? msg : "") {}
};

LAMVEX_DECLARE_EXCEPTION(CriticalException, Exception);
LAMVEX_DECLARE_EXCEPTION(RuntimeError, CriticalException);
LAMVEX_DECLARE_EXCEPTION(LogicError, CriticalException);
LAMVEX_DECLARE_EXCEPTION(IOError, CriticalException);
LAMVEX_DECLARE_EXCEPTION(ExportError, CriticalException);
LAMVEX_DECLARE_EXCEPTION(HardCrash, CriticalException);

LAMVEX_DECLARE_EXCEPTION(ConfigurationError, RuntimeError);
LAMVEX_DECLARE_EXCEPTION(PlaceholderParserError, RuntimeError);
LAMVEX_DECLARE_EXCEPTION(InfillFailedException, RuntimeError);
LAMVEX_DECLARE_EXCEPTION(MissingProfileError, RuntimeError);

LAMVEX_DECLARE_EXCEPTION(InvalidArgument, LogicError);
LAMVEX_DECLARE_EXCEPTION(OutOfRange, LogicError);
LAMVEX_DECLARE_EXCEPTION(FlowError, InvalidArgument);

// A file that could not be read or written; carries the system error number
// when one caused it (0 otherwise).
class FileIOError : public IOError
{
public:
    explicit FileIOError(const std::string &msg, int error_number = 0) : IOError(msg), m_error_number(error_number) {}
    explicit FileIOError(const char *msg, int error_number = 0) : IOError(msg), m_error_number(error_number) {}
    int error_number() const { return m_error_number; }

private:
    int m_error_number = 0;
};

LAMVEX_DECLARE_EXCEPTION(HostNetworkError, IOError);

#undef LAMVEX_DECLARE_EXCEPTION

// An option key that a store neither holds nor can create.
class UnknownOptionException : public ConfigurationError
{
public:
    UnknownOptionException() : ConfigurationError("Unknown option exception") {}
    explicit UnknownOptionException(const std::string &opt_key)
        : ConfigurationError("Unknown option exception: " + opt_key)
    {}
};

// A store without a definition table asked to create or resolve an option.
class NoDefinitionException : public ConfigurationError
{
public:
    NoDefinitionException() : ConfigurationError("No definition exception") {}
    explicit NoDefinitionException(const std::string &opt_key)
        : ConfigurationError("No definition exception: " + opt_key)
    {}
};

// An option whose type does not allow the requested access or conversion.
class BadOptionTypeException : public ConfigurationError
{
public:
    BadOptionTypeException() : ConfigurationError("Bad option type exception") {}
    explicit BadOptionTypeException(const std::string &message) : ConfigurationError(message) {}
    explicit BadOptionTypeException(const char *message) : ConfigurationError(message) {}
};

// A text that cannot be turned into the value of an option.
class BadOptionValueException : public ConfigurationError
{
public:
    BadOptionValueException() : ConfigurationError("Bad option value exception") {}
    explicit BadOptionValueException(const std::string &message) : ConfigurationError(message) {}
    explicit BadOptionValueException(const char *message) : ConfigurationError(message) {}
};

class FlowErrorNegativeSpacing : public FlowError
{
public:
    FlowErrorNegativeSpacing()
        : FlowError("Flow::spacing() produced negative spacing. Did you set some extrusion width too small?")
    {}
};

class FlowErrorNegativeFlow : public FlowError
{
public:
    FlowErrorNegativeFlow()
        : FlowError("Flow::mm3_per_mm() produced negative flow. Did you set some extrusion width too small?")
    {}
};

class FlowErrorMissingVariable : public FlowError
{
public:
    explicit FlowErrorMissingVariable(const std::string &what_arg) : FlowError(what_arg) {}
    explicit FlowErrorMissingVariable(const char *what_arg) : FlowError(what_arg) {}
};

// The slicing of one object failed; carries the id of the object at fault.
class SlicingError : public Exception
{
public:
    explicit SlicingError(const std::string &msg, uint64_t object_id = 0) : Exception(msg), m_object_id(object_id) {}
    explicit SlicingError(const char *msg, uint64_t object_id = 0) : Exception(msg), m_object_id(object_id) {}
    uint64_t object_id() const { return m_object_id; }

private:
    uint64_t m_object_id = 0;
};

// Several objects failed at once.
class SlicingErrors : public Exception
{
public:
    explicit SlicingErrors(const std::vector<SlicingError> &errors) : Exception("Errors"), m_errors(errors) {}
    const std::vector<SlicingError> &errors() const { return m_errors; }

private:
    std::vector<SlicingError> m_errors;
};

// Thrown to unwind background processing when the user cancels it.
class CanceledException : public std::exception
{
public:
    const char *what() const noexcept override { return "Background processing has been canceled"; }
};

class RepairCanceledException : public std::exception
{
public:
    const char *what() const noexcept override { return "Model repair has been canceled"; }
};

// True for the cancellation signals; a catch-all that must clean up before it
// rethrows a cancellation asks this of std::current_exception().
inline bool is_cancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CanceledException &) {
        return true;
    } catch (const RepairCanceledException &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Lamvex

// A project file written by a newer version of the program.
class version_error : public Lamvex::FileIOError
{
public:
    explicit version_error(const std::string &msg) : Lamvex::FileIOError(msg) {}
    explicit version_error(const char *msg) : Lamvex::FileIOError(msg) {}
};

// A GUI background job that failed.
class JobException : public std::runtime_error
{
public:
    explicit JobException(const std::string &msg) : std::runtime_error(msg) {}
    explicit JobException(const char *msg) : std::runtime_error(msg ? msg : "") {}
};

#endif // LAMVEX_CORE_UTILS_EXCEPTION_HPP
