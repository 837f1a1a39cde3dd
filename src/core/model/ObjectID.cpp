#include "core/model/ObjectID.hpp"

#include <atomic>

namespace Lamvex {

namespace {
std::atomic<uint64_t> g_last_object_id{0};
std::atomic<uint64_t> g_last_object_timestamp{k_untouched_timestamp};
std::atomic<uint64_t> g_last_config_timestamp{k_untouched_timestamp};
} // namespace

ObjectID next_object_id() { return g_last_object_id.fetch_add(1) + 1; }
ObjectID last_object_id() { return g_last_object_id.load(); }
uint64_t next_object_timestamp() { return g_last_object_timestamp.fetch_add(1) + 1; }
uint64_t next_config_timestamp() { return g_last_config_timestamp.fetch_add(1) + 1; }

ObjectID reserved_wipe_tower_id()
{
    static const ObjectID id = next_object_id();
    return id;
}

ObjectID reserved_object_id()
{
    static const ObjectID id = next_object_id();
    return id;
}

} // namespace Lamvex
