#include "core/utils/Logging.hpp"
#include "core/utils/ScopedTimer.hpp"

#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/make_shared.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace Lamvex;
using namespace std::chrono_literals;

namespace {

// Collects the messages of every record the logging core accepts while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
        backend->add_stream(boost::shared_ptr<std::ostream>(&m_text, [](std::ostream *) {}));
        m_sink = boost::make_shared<Sink>(backend);
        m_sink->set_formatter(boost::log::expressions::stream << boost::log::expressions::smessage);
        boost::log::core::get()->add_sink(m_sink);
    }
    ~LogCapture() { boost::log::core::get()->remove_sink(m_sink); }
    std::string text()
    {
        m_sink->flush();
        return m_text.str();
    }

private:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
    std::ostringstream m_text;
    boost::shared_ptr<Sink> m_sink;
};

} // namespace

TEST(ScopedTimer, WholeMillisecondsDropTheRemainder)
{
    EXPECT_EQ(whole_milliseconds(1900us), 1);
    EXPECT_EQ(whole_milliseconds(400us), 0);
    EXPECT_EQ(whole_milliseconds(999999ns), 0);
    EXPECT_EQ(whole_milliseconds(2s), 2000);
}

TEST(ScopedTimer, WritesOneDebugRecordEvenWhenLeftByAnException)
{
    LogCapture capture;
    set_log_level(4);
    try {
        ScopedTimer timer("enumerate_fonts");
        throw std::logic_error("leave the block");
    } catch (const std::logic_error &) {}
    const std::string text = capture.text();
    EXPECT_EQ(text.rfind("Timer 'enumerate_fonts' spend ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 3), "ms\n") << text;
    EXPECT_EQ(text.find("Timer", 1), std::string::npos) << text;
    set_log_level(2);
}

TEST(ScopedTimer, SilentWhenDebugIsFilteredOut)
{
    LogCapture capture;
    set_log_level(3);
    {
        ScopedTimer timer("hidden");
    }
    EXPECT_EQ(capture.text(), "");
    set_log_level(2);
}
