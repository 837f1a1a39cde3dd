#ifndef LAMVEX_CORE_MODEL_OBJECTID_HPP
#define LAMVEX_CORE_MODEL_OBJECTID_HPP

// Identities and change time stamps of the objects of the project model.
//
// An identity is unique within the running process and survives copying, so
// that copies of a model (undo snapshots, the print's own copy) can be matched
// object by object. Objects whose content changes in place also carry a time
// stamp that only grows, so a reader can tell a change by one comparison.
//
// Identities are drawn in a fixed order (member order of each class) on the
// model's thread, since G-code labels use them; the counters are atomic all
// the same, so that a stray construction elsewhere cannot tear them.

#include <cstdint>

namespace Lamvex {

using ObjectID = uint64_t;

// The identity of no object.
constexpr ObjectID k_no_object_id = 0;
// The time stamp of an object (or option set) that has never been changed.
constexpr uint64_t k_untouched_timestamp = 1;

// Draws the next identity: the counter is advanced first, so the first of a
// run is 1 and 0 is never handed out.
ObjectID next_object_id();
// The last identity handed out (0 before the first).
ObjectID last_object_id();
// Advance the time stamp counters and return the new value (2 for the first).
uint64_t next_object_timestamp();
uint64_t next_config_timestamp();

// Two identities reserved for the life of the process, each drawn from the
// counter on its first call; concurrent first calls agree on one value.
ObjectID reserved_wipe_tower_id();
ObjectID reserved_object_id();

// Tags choosing how an identified part is constructed.
struct NoIdentityTag
{};
constexpr NoIdentityTag k_no_identity{};

class ObjectBase
{
public:
    virtual ~ObjectBase() = default;

    ObjectID id() const { return m_id; }
    // 0 for objects that carry no time stamp.
    virtual uint64_t timestamp() const { return 0; }
    // Gives this object (and, in the derived classes, the objects it owns) new
    // identities.
    virtual void set_new_unique_id() { m_id = next_object_id(); }
    void copy_id(const ObjectBase &other) { m_id = other.m_id; }

protected:
    ObjectBase() : m_id(next_object_id()) {}
    explicit ObjectBase(NoIdentityTag) : m_id(k_no_object_id) {}
    ObjectBase(const ObjectBase &) = default;
    ObjectBase &operator=(const ObjectBase &) = default;
    // Copies the identity; for classes that keep identities on assignment.
    void set_id(ObjectID id) { m_id = id; }

private:
    ObjectID m_id;
};

class ObjectWithTimestamp : public ObjectBase
{
public:
    uint64_t timestamp() const override { return m_timestamp; }
    // Records a change: a new value of the process-wide counter.
    void touch() { m_timestamp = next_object_timestamp(); }

protected:
    ObjectWithTimestamp() = default;
    explicit ObjectWithTimestamp(NoIdentityTag tag) : ObjectBase(tag) {}
    ObjectWithTimestamp(const ObjectWithTimestamp &) = default;
    ObjectWithTimestamp &operator=(const ObjectWithTimestamp &) = default;
    void set_timestamp(uint64_t t) { m_timestamp = t; }

private:
    uint64_t m_timestamp = k_untouched_timestamp;
};

} // namespace Lamvex

#endif
