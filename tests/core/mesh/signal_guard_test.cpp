#include "core/mesh/SignalGuard.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

using namespace Lamvex;

TEST(SignalGuard, FilterTable)
{
    const int fpe[] = {8};
    const int segv_fpe[] = {11, 8};
    struct Case
    {
        int        count;
        const int *list;
        uint32_t   code;
        bool       caught;
    } cases[] = {
        {1, fpe, 0xC0000094u, true},   {1, fpe, 0xC000008Eu, true},      {1, fpe, 0xC0000005u, false},
        {1, fpe, 0xC0000090u, false},  {2, segv_fpe, 0xC0000005u, true}, {2, segv_fpe, 0xC000001Du, false},
        {0, nullptr, 0xC0000005u, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(signal_guard_filter(c.count, c.list, c.code) == SignalGuardDecision::Catch, c.caught) << std::hex << c.code;
}

TEST(SignalGuard, RunsActionAndPassesExceptions)
{
    const int list[] = {11, 8};
    int ran = 0, fell_back = 0;
    run_signal_guarded(2, list, [&] { ++ran; }, [&] { ++fell_back; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(fell_back, 0);
    EXPECT_THROW(run_signal_guarded(2, list, [] { throw std::runtime_error("x"); }, [] {}), std::runtime_error);
    EXPECT_THROW(run_signal_guarded(2, list, std::function<void()>(), [] {}), std::bad_function_call);
}

// A fault inside the guard ends the process like any crash; it never
// returns into a half-updated state.
TEST(SignalGuardDeathTest, FaultIsACrash)
{
    const int list[] = {11, 8};
    EXPECT_DEATH(run_signal_guarded(2, list, [] { std::raise(SIGSEGV); }, [] {}), "");
}
