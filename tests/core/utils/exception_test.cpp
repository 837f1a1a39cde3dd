#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

using namespace Lamvex;

TEST(Exceptions, MessagesAndKinds)
{
    EXPECT_STREQ(UnknownOptionException("").what(), "Unknown option exception: ");
    EXPECT_STREQ(UnknownOptionException("nozzle_diameter#2").what(), "Unknown option exception: nozzle_diameter#2");
    EXPECT_STREQ(NoDefinitionException("k").what(), "No definition exception: k");
    EXPECT_STREQ(CanceledException().what(), "Background processing has been canceled");
    SlicingErrors errs({SlicingError("a", 7), SlicingError("b", 9)});
    SlicingErrors copy = errs;
    ASSERT_EQ(copy.errors().size(), 2u);
    EXPECT_EQ(copy.errors()[1].object_id(), 9u);
    EXPECT_STREQ(copy.what(), "Errors");
    // Kinds: configuration errors are critical; slicing errors and cancellations are not.
    EXPECT_NO_THROW(try { throw BadOptionValueException("x"); } catch (const CriticalException &){});
    EXPECT_NO_THROW(try { throw FileIOError("x"); } catch (const IOError &){});
    EXPECT_NO_THROW(try { throw FlowErrorNegativeFlow(); } catch (const InvalidArgument &){});
    EXPECT_THROW(
        try { throw SlicingError("x"); } catch (const CriticalException &){}, SlicingError);
    EXPECT_THROW(
        try { throw CanceledException(); } catch (const Exception &){}, CanceledException);
}
