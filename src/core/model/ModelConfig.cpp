#include "core/model/ModelConfig.hpp"
#include "core/utils/Exception.hpp"

#include <utility>

namespace Lamvex {

int ModelConfig::int_value(const std::string &key, int fallback) const
{
    const ConfigOption *opt = m_data.option(key);
    if (opt == nullptr)
        return fallback;
    try {
        return opt->getInt();
    } catch (const BadOptionTypeException &) {
        // Not an integer option: the caller's fallback stands.
        return fallback;
    }
}

void ModelConfig::set_key_value(const std::string &key, ConfigOption *opt)
{
    m_data.set_key_value(key, opt);
    this->touch();
}

bool ModelConfig::erase(const std::string &key)
{
    if (!m_data.erase(key))
        return false;
    this->touch();
    return true;
}

void ModelConfig::reset()
{
    m_data.clear();
    this->touch();
}

void ModelConfig::assign_config(const ModelConfig &other)
{
    if (m_timestamp == other.m_timestamp)
        return;
    m_data = other.m_data;
    m_timestamp = other.m_timestamp;
}

void ModelConfig::assign_config(const DynamicPrintConfig &config)
{
    if (m_data == config)
        return;
    m_data = config;
    this->touch();
}

void ModelConfig::assign_config(DynamicPrintConfig &&config)
{
    if (m_data == config)
        return;
    m_data = std::move(config);
    this->touch();
}

void ModelConfig::apply(const ConfigBase &other, bool ignore_nonexistent)
{
    m_data.apply_keys(other, other.keys(), ignore_nonexistent);
    this->touch();
}

} // namespace Lamvex
