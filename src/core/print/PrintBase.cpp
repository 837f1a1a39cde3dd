#include "core/print/PrintBase.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/log/trivial.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Logging.hpp"
#include "core/utils/Version.hpp"

namespace Lamvex {

namespace {

// Only one print at a time asks its low-memory question.
std::atomic<bool> g_low_memory_question_open{false};

// Significant digits of the scale placeholder.
constexpr int scale_text_digits = 17;
constexpr double percent_per_unit = 100.;

std::string scale_text(double v)
{
    if (std::isnan(v))
        return std::signbit(v) ? "-nan" : "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.*g", scale_text_digits, v);
    return buf;
}

std::string file_stem(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = last.find_last_of('.');
    return dot == std::string::npos ? last : last.substr(0, dot);
}

} // namespace

PrintBase::PrintBase() = default;
PrintBase::~PrintBase() = default;

void PrintBase::set_memory_probe(MemoryProbe probe, ClockNs clock)
{
    m_memory_probe = std::move(probe);
    m_clock = std::move(clock);
}

uint64_t PrintBase::read_available_memory() const { return m_memory_probe ? m_memory_probe() : get_available_memory(); }

int64_t PrintBase::now_ns() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PrintBase::set_status(int percent, const std::string &text, unsigned flags, int warning_step) const
{
    if (m_status_callback) {
        SlicingStatus status;
        status.percent = percent;
        status.text = text;
        status.flags = flags;
        status.warning_step = warning_step;
        m_status_callback(status);
    } else {
        BOOST_LOG_TRIVIAL(debug) << "Percent " << percent << ": " << text;
    }
}

void PrintBase::status_update_warnings(int step, int level, const std::string &message, const ObjectBase *object,
                                       int message_type) const
{
    if (m_status_callback) {
        SlicingStatus status;
        status.percent = -1;
        status.text = message;
        status.flags =
            object != nullptr ? SlicingStatus::UpdatePrintObjectStepWarnings : SlicingStatus::UpdatePrintStepWarnings;
        status.warning_object_id = object != nullptr ? object->id() : this->id();
        status.warning_step = step;
        status.message_type = message_type;
        status.warning_level = level;
        m_status_callback(status);
    } else if (!message.empty()) {
        BOOST_LOG_TRIVIAL(info) << "PrintBase::status_update_warnings, Print warning: " << message;
    }
}

void PrintBase::throw_if_canceled() const
{
    if (this->canceled())
        throw CanceledException();
    this->check_memory();
}

void PrintBase::check_memory() const
{
    const int64_t now = this->now_ns();
    if (now - m_last_memory_check.load(std::memory_order_relaxed) < memory_check_interval_ns)
        return;
    m_last_memory_check.store(now, std::memory_order_relaxed);
    const uint64_t available = this->read_available_memory();
    if (available == 0)
        return;
    if (available >= low_memory_threshold_bytes) {
        m_low_memory_count.store(0, std::memory_order_relaxed);
        return;
    }
    // One low reading is tolerated; the second in a row asks.
    if (m_low_memory_count.fetch_add(1, std::memory_order_relaxed) < 1)
        return;
    if (m_low_memory_answered.load(std::memory_order_relaxed))
        return;
    bool expected = false;
    if (!g_low_memory_question_open.compare_exchange_strong(expected, true))
        return;
    bool go_on = true;
    if (m_low_memory_callback) {
        try {
            go_on = m_low_memory_callback();
        } catch (...) {
            g_low_memory_question_open.exchange(false);
            throw;
        }
    } else if (!m_empty_low_memory_warned.exchange(true)) {
        BOOST_LOG_TRIVIAL(warning) << "Available memory is low (" << memory_megabytes_text(available)
                                   << ") and nobody can be asked; slicing goes on";
    }
    g_low_memory_question_open.exchange(false);
    if (go_on) {
        m_low_memory_answered.store(true, std::memory_order_relaxed);
        return;
    }
    const_cast<PrintBase *>(this)->cancel(1);
    throw CanceledException();
}

void PrintBase::restart()
{
    m_cancel_status.store(0, std::memory_order_release);
    m_low_memory_answered.store(false, std::memory_order_relaxed);
    m_low_memory_count.store(0, std::memory_order_relaxed);
}

std::string sanitize_file_name_component(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7f ? '_' : c);
    }
    // A leading dot run would make "..", "." or a hidden file.
    for (char &c : out) {
        if (c != '.')
            break;
        c = '_';
    }
    return out;
}

void PrintBase::fill_object_placeholders(DynamicConfig &config, const std::string &default_ext) const
{
    int num_objects = 0;
    int num_instances = 0;
    std::vector<std::string> scales;
    std::string input_file;
    for (const ModelObject *object : m_model.objects) {
        const ModelInstance *last_printable = nullptr;
        for (const ModelInstance *instance : object->instances)
            if (object->printable && instance->printable && instance->print_volume_state == PrintVolumeState::Inside) {
                ++num_instances;
                last_printable = instance;
            }
        if (last_printable == nullptr)
            continue;
        ++num_objects;
        const Vector3d s = last_printable->get_scaling_factors() * percent_per_unit;
        scales.push_back("x:" + scale_text(s.x()) + "% y:" + scale_text(s.y()) + "% z:" + scale_text(s.z()) + "%");
        if (input_file.empty())
            input_file = object->name.empty() ? object->input_file : object->name;
    }
    config.set_key_value("num_objects", new ConfigOptionInt(num_objects));
    config.set_key_value("num_instances", new ConfigOptionInt(num_instances));
    auto *scale = new ConfigOptionStrings();
    scale->values = scales;
    config.set_key_value("scale", scale);
    if (!input_file.empty()) {
        const std::string base = sanitize_file_name_component(file_stem(input_file));
        config.set_key_value("input_filename", new ConfigOptionString(base + default_ext));
        config.set_key_value("input_filename_base", new ConfigOptionString(base));
    }
}

std::string PrintBase::make_output_filename(const std::string &format, const std::string &default_ext,
                                            const std::string &filename_base,
                                            const DynamicConfig *config_override) const
{
    // A copy, not apply(): placeholder-only keys such as "print_time" have no
    // option definition to create them from.
    DynamicConfig cfg = config_override != nullptr ? *config_override : DynamicConfig();
    cfg.set_key_value("version", new ConfigOptionString(LAMVEX_VERSION));
    PlaceholderParser::store_time_stamp(cfg);
    PlaceholderParser::store_user_name(cfg);
    this->fill_object_placeholders(cfg, default_ext);
    if (!filename_base.empty()) {
        const std::string base = sanitize_file_name_component(filename_base);
        cfg.set_key_value("input_filename", new ConfigOptionString(base + default_ext));
        cfg.set_key_value("input_filename_base", new ConfigOptionString(base));
    }
    // Plate and object names come from project text.
    for (const char *key : {"plate_name", "input_filename", "input_filename_base"})
        if (const ConfigOption *opt = cfg.option(key); opt != nullptr && dynamic_cast<const ConfigOptionString *>(opt))
            cfg.set_key_value(key, new ConfigOptionString(sanitize_file_name_component(
                                       static_cast<const ConfigOptionString *>(opt)->value)));
    try {
        std::string name;
        if (!format.empty()) {
            name = m_placeholder_parser.process(format, 0, &cfg);
        } else {
            const auto *base = dynamic_cast<const ConfigOptionString *>(cfg.option("input_filename_base"));
            name = (base != nullptr ? base->value : std::string()) + default_ext;
        }
        boost::filesystem::path path(name);
        // The template may name sub-folders; it may not climb out of the
        // target folder or leave it through an absolute path.
        bool escapes = path.is_absolute();
        for (const auto &part : path)
            if (part == "..")
                escapes = true;
        if (escapes)
            path = path.filename();
        if (path.filename() == ".." || path.filename() == ".")
            path = boost::filesystem::path(sanitize_file_name_component(path.filename().string()));
        if (path.extension().empty())
            path.replace_extension(default_ext.empty() || default_ext.front() == '.' ? default_ext : "." + default_ext);
        return path.string();
    } catch (const PlaceholderParserError &) {
        throw;
    } catch (const std::runtime_error &err) {
        throw PlaceholderParserError(std::string("Failed processing of the filename_format template.\n") + err.what());
    }
}

std::string PrintBase::output_filename(const std::string &filename_base) const
{
    return this->make_output_filename(std::string(), std::string(), filename_base, nullptr);
}

std::string PrintBase::make_output_filepath(const std::string &path, const std::string &filename_base) const
{
    namespace fs = boost::filesystem;
    const fs::path name(this->output_filename(filename_base));
    if (!path.empty()) {
        boost::system::error_code ec;
        if (fs::is_directory(fs::path(path), ec))
            return (fs::path(path) / name).make_preferred().string();
        return path;
    }
    const std::string proposed = m_model.propose_export_file_name();
    if (proposed.empty())
        return name.string();
    return (fs::path(proposed).parent_path() / name).make_preferred().string();
}

} // namespace Lamvex
