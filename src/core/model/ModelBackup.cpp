// The backup folder of a model and the backup numbers of its objects.

#include "core/model/Model.hpp"

#include "core/utils/AtomicFile.hpp"
#include "core/utils/Exception.hpp"
#include "core/utils/Utils.hpp"

#include <boost/log/trivial.hpp>

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace Lamvex {

namespace fs = std::filesystem;

namespace {

// The folder under the temporary directory that holds every model backup.
constexpr const char *k_backup_root = "quorvane_tessaly_model";

// "Wed_Dec_16/18_30_05#": English names whatever the locale (no strftime,
// whose names follow LC_TIME), a per-day sub-folder, then the time.
std::string backup_time_text(std::time_t now)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localtime_r(&now, &t);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%s_%s_%02d/%02d_%02d_%02d#", days[t.tm_wday % 7], months[t.tm_mon % 12], t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// The path in double quotes, a quote or ampersand inside it escaped by '&'.
std::string quoted_path(const std::string &path)
{
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '&')
            out += '&';
        out += c;
    }
    return out + "\"";
}

std::string temporary_base()
{
    // The program sets a private temporary folder at start-up; a library
    // user that did not falls back to the system's.
    const std::string &dir = temporary_dir();
    return dir.empty() ? fs::temp_directory_path().string() : dir;
}

} // namespace

std::string Model::get_backup_path()
{
    if (m_backup_path.empty()) {
        m_backup_path = temporary_base() + "/" + k_backup_root + "/" + backup_time_text(std::time(nullptr)) +
                        std::to_string(::getpid()) + "#" + std::to_string(this->id());
        BOOST_LOG_TRIVIAL(info) << "model " << this << ", id " << this->id() << ", backup_path empty, set to "
                                << m_backup_path;
        // A folder of that name belongs to someone else: a model that took
        // over this one's detached folder in the same second, or a run
        // before this one under the same process id. Never delete it; take
        // the next free name instead.
        std::error_code ec;
        const std::string base = m_backup_path;
        for (int n = 1; fs::exists(m_backup_path, ec); ++n) {
            BOOST_LOG_TRIVIAL(info) << "model " << this << ", id " << this->id() << ", " << m_backup_path
                                    << " is taken";
            m_backup_path = base + "_" + std::to_string(n);
        }
    }
    std::error_code ec;
    if (!fs::exists(m_backup_path, ec)) {
        try {
            BOOST_LOG_TRIVIAL(info) << "create /3D/Objects in " << quoted_path(m_backup_path);
            fs::create_directories(m_backup_path + "/3D/Objects");
            BOOST_LOG_TRIVIAL(info) << "create /Metadata in " << quoted_path(m_backup_path);
            fs::create_directories(m_backup_path + "/Metadata");
            BOOST_LOG_TRIVIAL(info) << "create /lock.txt in " << quoted_path(m_backup_path);
            write_file_atomically(m_backup_path + "/lock.txt", std::to_string(::getpid()));
        } catch (const fs::filesystem_error &ex) {
            BOOST_LOG_TRIVIAL(error) << "Failed to create backup path" << quoted_path(m_backup_path) << ": "
                                     << ex.what();
        } catch (const FileIOError &ex) {
            BOOST_LOG_TRIVIAL(error) << "Failed to create backup path" << quoted_path(m_backup_path) << ": "
                                     << ex.what();
        }
    }
    return m_backup_path;
}

std::string Model::get_backup_path(const std::string &sub_path)
{
    const std::string path = this->get_backup_path() + "/" + sub_path;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        BOOST_LOG_TRIVIAL(info) << "create missing sub_path" << path;
        fs::create_directories(path, ec);
        if (ec)
            BOOST_LOG_TRIVIAL(error) << "Failed to create missing sub_path" << path << ": " << ec.message();
    }
    return path;
}

void Model::set_backup_path(const std::string &path)
{
    if (path == m_backup_path)
        return;
    if (path == "detach") {
        m_backup_path.clear();
        return;
    }
    if (!m_backup_path.empty()) {
        BOOST_LOG_TRIVIAL(info) << __func__ << ", model " << this << ", id " << this->id()
                                << ", remove previous backup " << m_backup_path;
        this->remove_backup_path_if_exist();
    }
    m_backup_path = path;
    BOOST_LOG_TRIVIAL(info) << __func__ << ", model " << this << ", id " << this->id() << ", set backup to " << path;
}

void Model::remove_backup_path_if_exist()
{
    if (m_backup_path.empty())
        return;
    std::error_code ec;
    if (fs::exists(m_backup_path, ec)) {
        BOOST_LOG_TRIVIAL(info) << __func__ << "model " << this << ", id " << this->id() << " remove backup_path "
                                << m_backup_path;
        fs::remove_all(m_backup_path, ec);
        if (ec)
            BOOST_LOG_TRIVIAL(warning) << "Removing the model backup failed: " << ec.message() << " (" << m_backup_path
                                       << ")";
    }
    m_backup_path.clear();
}

void Model::load_from(Model &other)
{
    this->set_backup_path(other.get_backup_path());
    other.m_backup_path.clear();
    if (&other != this)
        m_object_backup_id_map = other.m_object_backup_id_map;
    m_next_object_backup_id = other.m_next_object_backup_id;
    design_info = other.design_info;
    model_info = other.model_info;
    profile_info = other.profile_info;
    if (&other != this) {
        design_text_a = other.design_text_a;
        design_text_b = other.design_text_b;
        vostrel_name = other.vostrel_name;
        vostrel_version = other.vostrel_version;
        metadata_names = other.metadata_names;
        metadata_values = other.metadata_values;
    }
    other.design_info.reset();
    other.model_info.reset();
    other.profile_info.reset();
}

int Model::get_object_backup_id(const ModelObject &object)
{
    auto [it, inserted] = m_object_backup_id_map.emplace(backup_key(object.id()), m_next_object_backup_id);
    if (inserted)
        ++m_next_object_backup_id;
    return it->second;
}

int Model::get_object_backup_id(const ModelObject &object) const
{
    auto it = m_object_backup_id_map.find(backup_key(object.id()));
    return it == m_object_backup_id_map.end() ? -1 : it->second;
}

void Model::set_object_backup_id(const ModelObject &object, int number)
{
    m_object_backup_id_map[backup_key(object.id())] = number;
    if (number >= m_next_object_backup_id)
        m_next_object_backup_id = number + 1;
}

int ModelObject::get_backup_id() const
{
    const Model *model = m_model;
    return model == nullptr ? -1 : model->get_object_backup_id(*this);
}

} // namespace Lamvex
