#include "core/mesh/SignalGuard.hpp"

namespace Lamvex {

SignalGuardDecision signal_guard_filter(int signal_count, const int *signals, uint32_t code)
{
    for (int i = 0; signals != nullptr && i < signal_count; ++i) {
        switch (signals[i]) {
        case 4:
            if (code == 0xC000001Du)
                return SignalGuardDecision::Catch;
            break;
        case 8:
            if (code == 0xC000008Eu || code == 0xC0000091u || code == 0xC0000093u || code == 0xC0000094u)
                return SignalGuardDecision::Catch;
            break;
        case 11:
            if (code == 0xC0000005u)
                return SignalGuardDecision::Catch;
            break;
        default: break;
        }
    }
    return SignalGuardDecision::Pass;
}

void run_signal_guarded(int /*signal_count*/, const int * /*signals*/, const std::function<void()> &action,
                        const std::function<void()> & /*fallback*/)
{
    if (!action)
        throw std::bad_function_call();
    action();
}

} // namespace Lamvex
