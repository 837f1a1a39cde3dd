#include "core/config/ConfigSubstitution.hpp"

namespace Lamvex {

void ConfigSubstitutionRules::add_unrecognized_key(const std::string &key)
{
    if (m_unrecognized_set_covers != unrecognized_keys.size()) {
        m_unrecognized_set.clear();
        m_unrecognized_set.insert(unrecognized_keys.begin(), unrecognized_keys.end());
    }
    if (m_unrecognized_set.insert(key).second)
        unrecognized_keys.push_back(key);
    m_unrecognized_set_covers = unrecognized_keys.size();
}

} // namespace Lamvex
