// Reading and writing configurations: JSON presets, INI text and the
// configuration block of G-code files.

#include "core/config/ConfigFiles.hpp"

#include "core/config/ConfigBase.hpp"
#include "core/config/ConfigEscaping.hpp"
#include "core/config/ConfigOptionLists.hpp"
#include "core/config/ConfigOptionScalars.hpp"
#include "core/utils/AtomicFile.hpp"
#include "core/utils/RegularFile.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/RenameFile.hpp"
#include "core/utils/Utils.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Lamvex {

static std::string invalid_value_text(const std::string &key, const std::string &text)
{
    return (boost::format("Invalid value provided for parameter %1%: %2%") % key % text).str();
}

static std::string load_failure_text(const std::string &file, const std::string &why)
{
    return (boost::format("Failed loading configuration file \"%1%\": %2%") % file % why).str();
}

// ---------------------------------------------------------------------------
// Opening and reading files
// ---------------------------------------------------------------------------

std::string without_utf8_bom(const std::string &text)
{
    return text.compare(0, utf8_bom_length, utf8_bom) == 0 ? text.substr(utf8_bom_length) : text;
}

ConfigFileReader::ConfigFileReader(const std::string &path)
    : m_path(path), m_file(open_regular_file(path, "Opening configuration file failed"))
{
    this->skip_bom();
}

ConfigFileReader::~ConfigFileReader() { std::free(m_line_buffer); }

void ConfigFileReader::throw_read_error() const
{
    const int err = errno;
    throw FileIOError("Reading configuration file failed: " + std::string(std::strerror(err)) + " (" + m_path + ")",
                      err);
}

void ConfigFileReader::skip_bom()
{
    char head[utf8_bom_length];
    const size_t got = std::fread(head, 1, utf8_bom_length, m_file.get());
    if (std::ferror(m_file.get()))
        this->throw_read_error();
    if (got == utf8_bom_length && std::memcmp(head, utf8_bom, utf8_bom_length) == 0)
        return;
    if (std::fseek(m_file.get(), 0, SEEK_SET) != 0)
        this->throw_read_error();
}

void ConfigFileReader::rewind()
{
    std::clearerr(m_file.get());
    if (std::fseek(m_file.get(), 0, SEEK_SET) != 0)
        this->throw_read_error();
    this->skip_bom();
}

std::string ConfigFileReader::read_all()
{
    std::string out;
    char chunk[1 << 16];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof(chunk), m_file.get());
        out.append(chunk, got);
        if (got < sizeof(chunk))
            break;
    }
    if (std::ferror(m_file.get()))
        this->throw_read_error();
    return out;
}

bool ConfigFileReader::get_line(std::string &line)
{
    const ssize_t got = ::getline(&m_line_buffer, &m_line_capacity, m_file.get());
    if (got < 0) {
        if (std::ferror(m_file.get()))
            this->throw_read_error();
        return false;
    }
    size_t len = size_t(got);
    if (len > 0 && m_line_buffer[len - 1] == '\n')
        --len;
    if (len > 0 && m_line_buffer[len - 1] == '\r')
        --len;
    line.assign(m_line_buffer, len);
    return true;
}

std::string read_config_file(const std::string &path)
{
    ConfigFileReader reader(path);
    return reader.read_all();
}

// ---------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------

void ConfigBase::save_to_json(const std::string &file, const std::string &name, const std::string &from,
                              const std::string &version, const std::string &is_custom_defined) const
{
    nlohmann::json j;
    j["version"] = version;
    j["name"]    = name;
    j["from"]    = from;
    if (!is_custom_defined.empty())
        j["is_custom_defined"] = is_custom_defined;
    for (const std::string &key : this->keys()) {
        const ConfigOption *opt = this->optptr(key);
        if (opt == nullptr)
            continue;
        if (opt->is_vector()) {
            nlohmann::json arr = nlohmann::json::array();
            for (const std::string &item : static_cast<const ConfigOptionVectorBase *>(opt)->serialize_items())
                arr.push_back(item);
            j[key] = std::move(arr);
        } else {
            // Every string option is written in its escaped text form, which the
            // reader undoes; a value with backslashes comes back unchanged.
            j[key] = opt->serialize();
        }
    }
    std::string text;
    try {
        text = j.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception &ex) {
        throw ConfigurationError("Failed saving configuration file \"" + file + "\": " + ex.what());
    }
    text += '\n';
    write_file_atomically(file, text);
    BOOST_LOG_TRIVIAL(info) << __FUNCTION__ << ":" << __LINE__ << ", saved config to " << file << "\n";
}

static bool iequals(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char) a[i]) != std::tolower((unsigned char) b[i]))
            return false;
    return true;
}

int ConfigBase::load_from_json(const std::string &file, ConfigSubstitutionRules &ctx, bool load_inherits_to_config,
                               std::map<std::string, std::string> &key_values, std::string &reason)
{
    NumericLocaleGuard locale_guard;
    try {
        nlohmann::json j = nlohmann::json::parse(read_config_file(file), nullptr, true, false);
        const ConfigDefinitions *defs = this->def();
        if (defs == nullptr) {
            BOOST_LOG_TRIVIAL(error) << __FUNCTION__ << ": no config defs!";
            return -1;
        }
        if (j.is_null()) {
            this->translate_legacy_config();
            return 0;
        }
        if (!j.is_object())
            throw ConfigurationError("the top level of the file is not a JSON object");

        std::vector<const char *> descriptive = {"version", "is_custom_defined", "name", "url", "type", "setting_id",
                                                 "filament_id", "from", "description", "instantiation"};
        if (!load_inherits_to_config)
            descriptive.push_back("inherits");
        descriptive.push_back("renamed_from");

        bool                     project_settings = false;
        std::vector<std::string> keys_to_mark;
        bool                     set_tree_hybrid   = false;
        bool                     wall_seq_differs  = false;
        bool                     set_infill_first  = false;

        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string &member = it.key();
            const char *desc_name = nullptr;
            for (const char *d : descriptive)
                if (iequals(member, d)) {
                    desc_name = d;
                    break;
                }
            if (desc_name != nullptr) {
                std::string value = it.value().get<std::string>();
                key_values.emplace(desc_name, value);
                if (std::strcmp(desc_name, "name") == 0 && value == "project_settings")
                    project_settings = true;
                continue;
            }
            if (it.value().is_string()) {
                const std::string value = it.value().get<std::string>();
                this->set_from_text(member, value, ctx, false);
                if (member == "support_type" && value == "hybrid(auto)") {
                    keys_to_mark.push_back("support_type");
                    keys_to_mark.push_back("support_style");
                    set_tree_hybrid = true;
                } else if (member == "wall_infill_order") {
                    if (value == "outer wall/inner wall/infill" || value == "infill/outer wall/inner wall" ||
                        value == "inner-outer-inner wall/infill")
                        wall_seq_differs = true;
                    if (value == "infill/outer wall/inner wall" || value == "infill/inner wall/outer wall") {
                        keys_to_mark.push_back("is_infill_first");
                        set_infill_first = true;
                    }
                }
            } else if (it.value().is_array()) {
                std::string key  = member;
                std::string text;
                this->translate_legacy_key(key, text);
                if (key.empty()) {
                    ctx.add_unrecognized_key(member);
                    continue;
                }
                const ConfigOptionDef *def = defs->get(key);
                if (def == nullptr)
                    if (const ConfigDefinitions::Entry *entry = defs->find_alias(key)) {
                        def = &entry->second;
                        key = entry->first;
                    }
                const bool quoted = def != nullptr && def->type == coStrings;
                bool valid = true;
                std::vector<std::string> items;
                for (const auto &el : it.value()) {
                    if (!el.is_string()) {
                        valid = false;
                        break;
                    }
                    items.push_back(el.get<std::string>());
                }
                if (!valid) {
                    BOOST_LOG_TRIVIAL(error)
                        << __FUNCTION__ << ": parse " << file << " error, invalid json array for " << member;
                    continue;
                }
                bool taken = false;
                const bool scalar = def != nullptr && def->is_scalar() && def->type != coPoint && def->type != coPoint3;
                if (scalar && text.empty()) {
                    auto same_as_first = [&](const std::string &s) { return s == items.front(); };
                    if (items.size() == 1) {
                        text  = items.front();
                        taken = true;
                    } else if (items.size() > 1 && std::all_of(items.begin(), items.end(), same_as_first)) {
                        text  = items.front();
                        taken = true;
                        BOOST_LOG_TRIVIAL(warning)
                            << __FUNCTION__ << ": collapsing redundant json array for scalar option " << member
                            << " in " << file;
                    }
                }
                if (!taken && text.empty()) {
                    for (size_t i = 0; i < items.size(); ++i) {
                        if (i > 0)
                            text += quoted ? ";" : ",";
                        if (quoted)
                            text += "\"" + escape_string(items[i]) + "\"";
                        else
                            text += items[i];
                    }
                }
                if (!this->try_set_from_text(key, text, ctx, false))
                    throw BadOptionValueException(invalid_value_text(key, text));
            } else {
                BOOST_LOG_TRIVIAL(error) << __FUNCTION__ << ": parse " << file << " error, invalid json type for "
                                         << member;
            }
        }

        if (!keys_to_mark.empty()) {
            if (set_tree_hybrid) {
                if (ConfigOption *opt = this->optptr("support_style", true); opt != nullptr && opt->type() == coEnum)
                    opt->setInt(5); // "tree_hybrid"
            }
            if (set_infill_first) {
                if (auto *opt = this->option<ConfigOptionBool>("is_infill_first", true))
                    opt->value = true;
            }
            if (project_settings) {
                if (auto *diff = this->option<ConfigOptionStrings>("different_settings_to_system", true)) {
                    if (diff->values.empty()) {
                        const auto *ids =
                            static_cast<const ConfigBase *>(this)->option<ConfigOptionStrings>("filament_settings_id");
                        diff->values.resize((ids ? ids->values.size() : 1) + 2);
                    }
                    std::vector<bool> first(diff->values.size(), false);
                    std::vector<std::vector<std::string>> held(diff->values.size());
                    for (size_t i = 0; i < diff->values.size(); ++i) {
                        std::string &el = diff->values[i];
                        if (el.empty()) {
                            first[i] = true;
                            continue;
                        }
                        if (!wall_seq_differs) {
                            size_t pos = el.find("wall_sequence");
                            if (pos != std::string::npos) {
                                size_t len = std::strlen("wall_sequence");
                                if (pos + len < el.size() && el[pos + len] == ';')
                                    ++len;
                                el.erase(pos, len);
                            }
                        }
                        if (el.empty())
                            first[i] = true;
                        else
                            unescape_string_list(el, held[i]);
                    }
                    for (const std::string &k : keys_to_mark) {
                        if (std::find(held[0].begin(), held[0].end(), k) != held[0].end())
                            continue;
                        if (first[0]) {
                            diff->values[0] += k;
                            first[0] = false;
                        } else
                            diff->values[0] += ";" + k;
                        held[0].push_back(k);
                    }
                }
            }
        }
        this->translate_legacy_config();
        return 0;
    } catch (const FileIOError &ex) {
        BOOST_LOG_TRIVIAL(error) << __FUNCTION__ << ": " << ex.what();
        reason = std::string("FileIOError: ") + ex.what();
    } catch (const nlohmann::json::parse_error &ex) {
        BOOST_LOG_TRIVIAL(error) << __FUNCTION__ << ": parse " << file
                                 << " got a nlohmann::detail::parse_error, reason = " << ex.what();
        reason = std::string("JsonParseError: ") + ex.what();
    } catch (const std::exception &ex) {
        BOOST_LOG_TRIVIAL(error) << __FUNCTION__ << ": parse " << file
                                 << " got a generic exception, reason = " << ex.what();
        reason = std::string("std::exception: ") + ex.what();
    }
    return -1;
}

ValueSubstitutions ConfigBase::load_from_json_file(const std::string &file, SubstitutionRule rule,
                                                   std::map<std::string, std::string> &key_values, std::string &reason)
{
    ConfigSubstitutionRules ctx(rule);
    this->load_from_json(file, ctx, true, key_values, reason);
    return std::move(ctx.substitutions);
}

// ---------------------------------------------------------------------------
// load() by file name
// ---------------------------------------------------------------------------

ValueSubstitutions ConfigBase::load(const std::string &file, SubstitutionRule rule)
{
    if (is_gcode_file(file))
        return this->load_from_gcode_file(file, rule);
    if (is_json_file(file)) {
        std::map<std::string, std::string> key_values;
        std::string reason;
        ConfigSubstitutionRules ctx(rule);
        // A file that does not load is an error, not an empty success.
        if (this->load_from_json(file, ctx, true, key_values, reason) != 0)
            throw ConfigurationError(
                load_failure_text(file, reason.empty() ? std::string("no option definitions") : reason));
        return std::move(ctx.substitutions);
    }
    BOOST_LOG_TRIVIAL(error) << "unsupported format for config file" << file;
    throw ConfigurationError("unsupported format for config file" + file);
}

// ---------------------------------------------------------------------------
// INI
// ---------------------------------------------------------------------------

ValueSubstitutions ConfigBase::load_from_ini_tree(const boost::property_tree::ptree &tree, SubstitutionRule rule)
{
    NumericLocaleGuard locale_guard;
    ConfigSubstitutionRules ctx(rule);
    for (const auto &v : tree) {
        try {
            const std::string &key  = v.first;
            const std::string  text = v.second.get_value<std::string>();
            if (!this->try_set_from_text(key, text, ctx, false))
                throw BadOptionValueException(invalid_value_text(key, text));
        } catch (const UnknownOptionException &) {
            // Keys of other programs or versions are skipped.
        }
    }
    this->translate_legacy_config();
    return std::move(ctx.substitutions);
}

namespace {

// Reads INI text into a tree. The reader's own exceptions are not configuration
// errors, so callers that catch those would let them escape: they are turned
// into a ConfigurationError naming the line the reader stopped at.
boost::property_tree::ptree read_ini_tree(const std::string &data)
{
    boost::property_tree::ptree tree;
    std::istringstream iss(data);
    try {
        boost::property_tree::read_ini(iss, tree);
    } catch (const boost::property_tree::file_parser_error &e) {
        std::string msg = "Malformed INI text";
        if (e.line() > 0)
            msg += " at line " + std::to_string(e.line());
        throw ConfigurationError(msg + ": " + e.message());
    } catch (const boost::property_tree::ptree_error &e) {
        throw ConfigurationError(std::string("Malformed INI text: ") + e.what());
    }
    return tree;
}

} // namespace

ValueSubstitutions ConfigBase::load_from_ini_text(const std::string &data, SubstitutionRule rule)
{
    return this->load_from_ini_tree(read_ini_tree(without_utf8_bom(data)), rule);
}

ValueSubstitutions ConfigBase::load_from_ini_file(const std::string &file, SubstitutionRule rule)
{
    std::string data;
    try {
        data = read_config_file(file);
    } catch (const FileIOError &e) {
        // The usual error of this reader for a file it cannot read.
        throw ConfigurationError(load_failure_text(file, e.what()));
    }
    try {
        return this->load_from_ini_tree(read_ini_tree(data), rule);
    } catch (const ConfigurationError &e) {
        throw ConfigurationError(load_failure_text(file, e.what()));
    }
}

ValueSubstitutions ConfigBase::load_from_commented_ini_text(std::string data, SubstitutionRule rule)
{
    if (data.compare(0, utf8_bom_length, utf8_bom) == 0)
        data.erase(0, utf8_bom_length);
    size_t w = 0;
    size_t r = 0;
    const size_t n = data.size();
    bool line_start = true;
    while (r < n) {
        if (line_start) {
            line_start = false;
            while (r < n && (data[r] == ' ' || data[r] == '\t'))
                ++r;
            if (r < n && data[r] == ';')
                ++r;
            while (r < n && (data[r] == ' ' || data[r] == '\t'))
                ++r;
            if (data.compare(r, 13, "generated by ") == 0)
                while (r < n && data[r] != '\n')
                    ++r;
            continue;
        }
        char c = data[r];
        if (c == '\n') {
            if (w > 0 && data[w - 1] != '\n')
                data[w++] = '\n';
            ++r;
            line_start = true;
            continue;
        }
        if (c == '\r' && r + 1 < n && data[r + 1] == '\n') {
            ++r;
            continue;
        }
        data[w++] = c;
        ++r;
    }
    data.resize(w);
    return this->load_from_ini_tree(read_ini_tree(data), rule);
}

ValueSubstitutions ConfigBase::load_from_key_values(const std::map<std::string, std::string> &key_values,
                                                    SubstitutionRule rule)
{
    NumericLocaleGuard locale_guard;
    ConfigSubstitutionRules ctx(rule);
    for (const auto &kvp : key_values) {
        try {
            if (!this->try_set_from_text(kvp.first, kvp.second, ctx, false))
                throw BadOptionValueException(invalid_value_text(kvp.first, kvp.second));
        } catch (const UnknownOptionException &) {
        }
    }
    return std::move(ctx.substitutions);
}

void ConfigBase::save(const std::string &file) const
{
    std::string text;
    text += "# ";
    text += app_name_and_version();
    text += "\n";
    for (const std::string &key : this->keys()) {
        const ConfigOption *opt = this->optptr(key);
        if (opt == nullptr)
            continue;
        text += key + " = " + opt->serialize() + "\n";
    }
    write_file_atomically(file, text);
    BOOST_LOG_TRIVIAL(info) << __FUNCTION__ << ":" << __LINE__ << ", saved config to " << file << "\n";
}

// ---------------------------------------------------------------------------
// G-code
// ---------------------------------------------------------------------------

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The characters that end the "N123" line number in front of a G-code line.
static bool ends_line_number(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' || c == ';';
}

static std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

static bool is_producer_line(const std::string &line)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i < line.size() && (line[i] == 'N' || line[i] == 'n'))
        while (i < line.size() && !ends_line_number(line[i]))
            ++i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    static const char *prefixes[] = {"; Quorvane_Tessaly", "; generated by Quorvane Tessaly",
                                     "; generated by TessalySlicer"};
    for (const char *p : prefixes)
        if (line.compare(i, std::strlen(p), p) == 0)
            return true;
    return false;
}

ValueSubstitutions ConfigBase::load_from_gcode_file(const std::string &file, SubstitutionRule rule)
{
    NumericLocaleGuard locale_guard;
    BOOST_LOG_TRIVIAL(info) << __FUNCTION__ << ":  before parse_file " << file;
    ConfigFileReader reader(file);
    std::string line;
    bool producer = false;
    while (reader.get_line(line))
        if (is_producer_line(line)) {
            producer = true;
            break;
        }
    if (!producer) {
        std::string msg = std::string("Not a gcode file generated by ") + "Quorvane Tessaly" + ".";
        BOOST_LOG_TRIVIAL(error) << msg;
        throw RuntimeError(msg);
    }

    ConfigSubstitutionRules ctx(rule);
    size_t key_count   = 0;
    int    thumb_index = 0;
    // Thumbnails, from the line after the producer line on.
    while (reader.get_line(line)) {
        if (line.find("; THUMBNAIL_BLOCK_START") == std::string::npos)
            continue;
        std::string third;
        bool ok = reader.get_line(third) && reader.get_line(third) && reader.get_line(third);
        if (!ok)
            break;
        if (third.find("; thumbnail begin") != std::string::npos) {
            int width = 0, height = 0, size = 0;
            std::sscanf(third.c_str(), "; thumbnail begin %dx%d %d", &width, &height, &size);
            std::string image;
            while (reader.get_line(line)) {
                if (line.find("; thumbnail end") != std::string::npos)
                    break;
                if (line.size() >= 2 && line[0] == ';' && line[1] == ' ')
                    image += line.substr(2);
            }
            std::string key = "thumb" + std::to_string(thumb_index++);
            if (this->optptr(key) != nullptr) {
                if (!this->try_set_from_text(key, image, ctx, false))
                    throw BadOptionValueException(invalid_value_text(key, image));
            } else
                BOOST_LOG_TRIVIAL(warning)
                    << __FUNCTION__
                    << (boost::format(": no config option for thumbnail block %1% (%2%x%3%), skipping") %
                        (thumb_index - 1) % width % height)
                           .str();
        }
        while (reader.get_line(line))
            if (line.find("; THUMBNAIL_BLOCK_END") != std::string::npos)
                break;
    }

    // The configuration block, searched from the start of the file.
    reader.rewind();
    bool start_found = false;
    while (reader.get_line(line))
        if (line.compare(0, 20, "; CONFIG_BLOCK_START") == 0) {
            start_found = true;
            break;
        }
    if (!start_found)
        throw RuntimeError("Config tag \"; CONFIG_BLOCK_START\" not found");
    bool end_found = false;
    while (reader.get_line(line)) {
        if (line.compare(0, 18, "; CONFIG_BLOCK_END") == 0) {
            end_found = true;
            break;
        }
        if (line.empty() || line[0] != ';')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq < 2)
            continue;
        std::string key  = trim(line.substr(1, eq - 1));
        std::string text = trim(line.substr(eq + 1));
        try {
            if (!this->try_set_from_text(key, text, ctx, false))
                throw BadOptionValueException(invalid_value_text(key, text));
            ++key_count;
        } catch (const UnknownOptionException &) {
        }
    }
    if (!end_found)
        throw RuntimeError("Config tag \"; CONFIG_BLOCK_END\" not found");
    if (key_count < 80) {
        std::string msg = (boost::format("Suspiciously low number of configuration values extracted from %1%: %2%") %
                           file % key_count)
                              .str();
        BOOST_LOG_TRIVIAL(error) << msg;
        throw RuntimeError(msg);
    }
    this->translate_legacy_config();
    BOOST_LOG_TRIVIAL(info) << __FUNCTION__ << ":  finished to parse_file " << file;
    return std::move(ctx.substitutions);
}

size_t ConfigBase::load_from_gcode_text(const char *str, ConfigSubstitutionRules &ctx)
{
    if (str == nullptr)
        return 0;
    // Line numbers at line starts go; so do carriage returns of CRLF line ends.
    std::string text;
    {
        std::string in(str);
        text.reserve(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
                continue;
            text += in[i];
            if (in[i] == '\n' && i + 1 < in.size() && in[i + 1] == 'N') {
                size_t k = i + 2;
                while (k < in.size() && in[k] >= '0' && in[k] <= '9')
                    ++k;
                while (k < in.size() && in[k] == ' ')
                    ++k;
                i = k - 1;
            }
        }
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    size_t begin = 0;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    if (begin < text.size() && (text[begin] == 'N' || text[begin] == 'n'))
        while (begin < text.size() && !ends_line_number(text[begin]))
            ++begin;

    size_t count = 0;
    size_t end   = text.size();
    for (;;) {
        while (end > begin && (text[end - 1] == '\r' || text[end - 1] == '\n'))
            --end;
        if (end == begin)
            break;
        size_t nl = text.find_last_of("\r\n", end - 1);
        if (nl == std::string::npos || nl < begin || (nl == begin && text[nl] == '\n'))
            break;
        size_t start = nl + 1;
        size_t len   = end - start;
        if (len < 10 || text[start] != ';' || text[start + 1] != ' ')
            break;
        char c2 = text[start + 2];
        if (!((c2 >= 'a' && c2 <= 'z') || (c2 >= 'A' && c2 <= 'Z')))
            break;
        size_t eq = text.find('=', start + 2);
        if (eq == std::string::npos || eq >= end || eq + 1 >= end || text[eq - 1] != ' ' || text[eq + 1] != ' ')
            break;
        std::string key = text.substr(start + 2, eq - 1 - (start + 2));
        if (key.size() < 3)
            break;
        bool key_ok = true;
        for (char c : key)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                key_ok = false;
        if (!key_ok)
            break;
        std::string value = text.substr(eq + 2, end - (eq + 2));
        try {
            if (!this->try_set_from_text(key, value, ctx, false))
                throw BadOptionValueException(invalid_value_text(key, value));
            ++count;
        } catch (const UnknownOptionException &) {
        }
        end = nl;
    }
    this->translate_legacy_config();
    return count;
}

} // namespace Lamvex
