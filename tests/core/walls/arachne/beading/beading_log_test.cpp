#include <gtest/gtest.h>

#include <boost/core/null_deleter.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/make_shared.hpp>

#include <sstream>
#include <string>

#include "core/utils/Logging.hpp"
#include "core/walls/arachne/beading/BeadingStrategyFactory.hpp"
#include "core/walls/arachne/beading/DistributedBeadingStrategy.hpp"
#include "core/walls/arachne/beading/LimitedBeadingStrategy.hpp"

using namespace Lamvex;
using namespace Lamvex::Arachne;

namespace {

// Collects the messages of the process-wide logger, one per line, at every level.
class LogCapture
{
public:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

    LogCapture() : m_previous_level(get_log_level())
    {
        auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
        backend->add_stream(boost::shared_ptr<std::ostream>(&m_stream, boost::null_deleter()));
        m_sink = boost::make_shared<Sink>(backend);
        boost::log::core::get()->add_sink(m_sink);
        set_log_level(5);
    }
    ~LogCapture()
    {
        boost::log::core::get()->remove_sink(m_sink);
        set_log_level(m_previous_level);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text()
    {
        m_sink->flush();
        return m_stream.str();
    }

private:
    int m_previous_level;
    std::ostringstream m_stream;
    boost::shared_ptr<Sink> m_sink;
};

BeadingStrategyPtr distributed()
{
    return std::make_unique<DistributedBeadingStrategy>(400'000, 1000, 0.2, 0.5, 0.5, 1);
}

} // namespace

TEST(BeadingStrategyLog, FactoryNamesEachStepWithItsSettings)
{
    LogCapture log;
    create_beading_strategy(420'000, 450'000, 400'000, 0.17f, true, 315'000, 250'000, 0.5, 0.5, 6, 20'000, 1, 0.5);
    EXPECT_EQ(log.text(),
              "Applying the Redistribute meta-strategy with outer-wall width = 420000, inner-wall width = 450000.\n"
              "Applying the Widening Beading meta-strategy with minimum input width 250000 and minimum output "
              "width 315000.\n"
              "Applying the OuterWallOffset meta-strategy with offset = 20000.\n"
              "Applying the Limited Beading meta-strategy with maximum bead count = 6.\n");
}

TEST(BeadingStrategyLog, LimitedWarnsAboutOddCapsAndCountsFarAboveTheCap)
{
    {
        LogCapture log;
        const LimitedBeadingStrategy s(4, distributed());
        s.compute_beading(3'000'000, 5);
        EXPECT_EQ(log.text(), "");
        s.compute_beading(3'000'000, 9);
        EXPECT_EQ(log.text(), "Too many beads! 9 != 5\n");
    }
    LogCapture log;
    const LimitedBeadingStrategy odd(3, distributed());
    EXPECT_EQ(log.text(), "LimitedBeadingStrategy with odd bead count is odd indeed!\n");
}
