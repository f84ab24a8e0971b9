// The calling thread's last failure, kept whatever the host holds: pthread keys
// used up before the library loads, a heap used up at a thread's first failure.
//
// No thread_local: in a library loaded with dlopen, glibc makes a
// thread_local's storage on the thread's first use of it, with malloc, and
// ends the process when that fails. Instead:
// - every record of a reason is in one list the library owns, so unloading it
//   frees them all, of threads still alive or not;
// - a pthread key is each thread's fast way to its record, and its destructor
//   frees the record when the thread ends; the low bit of the slot says
//   whether the thread's last call failed, so that a successful call, the
//   common one, changes nothing but the thread's own slot;
// - a thread that got no slot of the key (none was left when the library
//   loaded, or glibc found no memory for the slot: it allocates one on a
//   thread's first use of a key beyond the first 32 of the process) has its
//   record found in the list by its thread identity;
// - a thread that got no memory for a record or for its reason is in a fixed
//   table, which needs neither, and reads a sentence saying memory ran out.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "interface/bounded_message.h"
#include "interface/last_error.h"

namespace Pelmora::boundary {
namespace {

constexpr char kNotRecorded[] = "The reason for the failure could not be kept: memory ran out.";

struct Record {
    Record* previous = nullptr;
    Record* next = nullptr;
    pthread_t owner{};
    bool keyed = false;   // in its owner's slot of the key, else found by owner
    bool failed = false;  // of a record found by owner; a keyed one's is in its slot
    std::string message;
};

// Only the owner reads or writes a record's message and flag, and only as a
// user (Use below); the lock guards the list, the table and the library's end.
pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER;
Record* records = nullptr;
std::atomic<int> unkeyed_records{0};

// Threads whose last call failed with no memory for its reason. The entry of a
// thread that ended here passes to the next thread of its identity.
struct ShortOfMemory {
    pthread_t owner;
    bool used;
};
constexpr std::size_t kShortOfMemorySlots = 256;
ShortOfMemory short_of_memory[kShortOfMemorySlots] = {};
std::atomic<int> threads_short_of_memory{0};
// Set when the table was full: from then on a thread without a reason of its
// own reads the sentence, after a success too, rather than lose a failure.
std::atomic<bool> table_overflowed{false};

pthread_key_t key{};
bool key_made = false;

// Threads at work on their records, against the library's end freeing them:
// at exit the host's other threads may still be in calls. A thread reads the
// address of its record before it becomes a user, but follows it only after.
std::atomic<int> users{0};
std::atomic<bool> closed{false};

class Use {
public:
    Use() noexcept {
        users.fetch_add(1);
        open_ = !closed.load();
    }
    ~Use() { users.fetch_sub(1); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    bool open() const { return open_; }

private:
    bool open_ = false;
};

class Locked {
public:
    Locked() noexcept { pthread_mutex_lock(&registry_lock); }
    ~Locked() { pthread_mutex_unlock(&registry_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

void link(Record* record) {
    record->next = records;
    if (records != nullptr) {
        records->previous = record;
    }
    records = record;
}

void unlink(Record* record) {
    (record->previous != nullptr ? record->previous->next : records) = record->next;
    if (record->next != nullptr) {
        record->next->previous = record->previous;
    }
}

// Precondition: the lock is held.
ShortOfMemory* short_of_memory_slot(pthread_t thread) {
    for (ShortOfMemory& slot : short_of_memory) {
        if (slot.used && pthread_equal(slot.owner, thread)) {
            return &slot;
        }
    }
    return nullptr;
}

void note_short_of_memory() noexcept {
    const pthread_t self = pthread_self();
    const Locked locked;
    if (short_of_memory_slot(self) != nullptr) {
        return;
    }
    for (ShortOfMemory& slot : short_of_memory) {
        if (!slot.used) {
            slot = {self, true};
            threads_short_of_memory.fetch_add(1);
            return;
        }
    }
    table_overflowed.store(true);
}

void forget_short_of_memory(pthread_t thread) noexcept {
    if (threads_short_of_memory.load() == 0) {
        return;
    }
    const Locked locked;
    if (ShortOfMemory* slot = short_of_memory_slot(thread)) {
        slot->used = false;
        threads_short_of_memory.fetch_sub(1);
    }
}

bool is_short_of_memory() noexcept {
    if (threads_short_of_memory.load() == 0) {
        return false;
    }
    const pthread_t self = pthread_self();
    const Locked locked;
    return short_of_memory_slot(self) != nullptr;
}

// A slot of the key: a record's address, with the low bit set after a failure.
constexpr std::uintptr_t kFailedBit = 1;

void* slot_value() noexcept { return key_made ? pthread_getspecific(key) : nullptr; }
bool failed_in(void* slot) { return (reinterpret_cast<std::uintptr_t>(slot) & kFailedBit) != 0; }
Record* record_in(void* slot) {
    return reinterpret_cast<Record*>(reinterpret_cast<std::uintptr_t>(slot) & ~kFailedBit);
}

// Precondition: the record is the calling thread's. A keyed record is in the
// thread's slot already, so setting it again needs no memory and cannot fail.
void set_failed(Record* record, bool failed) noexcept {
    if (record->keyed) {
        const std::uintptr_t bit = failed ? kFailedBit : 0;
        pthread_setspecific(key, reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(record) | bit));
    } else {
        record->failed = failed;
    }
}

// The key's destructor, when a thread with a record in its slot ends.
void thread_ended(void* slot) {
    Record* record = record_in(slot);
    {
        const Locked locked;
        if (closed.load()) {
            return;  // freed with the others, or left to the process's end
        }
        unlink(record);
    }
    forget_short_of_memory(record->owner);
    delete record;
}

// The calling thread's record where its slot of the key could not hold it.
// Precondition: a user.
Record* unkeyed_record() noexcept {
    if (unkeyed_records.load() == 0) {
        return nullptr;
    }
    const pthread_t self = pthread_self();
    const Locked locked;
    for (Record* record = records; record != nullptr; record = record->next) {
        if (!record->keyed && pthread_equal(record->owner, self)) {
            return record;
        }
    }
    return nullptr;
}

// A new record for the calling thread, or nullptr when there is no memory for
// it. Precondition: a user.
Record* new_record() noexcept {
    Record* record = new (std::nothrow) Record;
    if (record == nullptr) {
        return nullptr;
    }
    record->owner = pthread_self();
    record->keyed = key_made && pthread_setspecific(key, record) == 0;
    const Locked locked;
    link(record);
    if (!record->keyed) {
        unkeyed_records.fetch_add(1);
    }
    return record;
}

// Made when the library is loaded, gone when it is unloaded or the process
// ends.
struct Lifetime {
    Lifetime() noexcept { key_made = pthread_key_create(&key, thread_ended) == 0; }
    ~Lifetime() {
        closed.store(true);
        if (users.load() != 0) {
            return;  // the process is ending under running calls: it frees all
        }
        {
            const Locked locked;
            for (Record* record = records; record != nullptr;) {
                Record* next = record->next;
                delete record;
                record = next;
            }
            records = nullptr;
        }
        if (key_made) {
            pthread_key_delete(key);
        }
    }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
} const lifetime;

}  // namespace

void record_failure(const char* message) noexcept {
    const Use use;
    if (!use.open()) {
        return;
    }
    std::string text;
    bool kept = true;
    try {
        text = bounded_message(message);
    } catch (...) {
        kept = false;
    }
    Record* record = record_in(slot_value());
    if (record == nullptr) {
        record = unkeyed_record();
    }
    if (record == nullptr) {
        record = new_record();
    }
    if (record != nullptr && kept) {
        record->message = std::move(text);
        set_failed(record, true);
        forget_short_of_memory(pthread_self());
        return;
    }
    if (record != nullptr) {
        set_failed(record, false);
    }
    note_short_of_memory();
}

void record_success() noexcept {
    void* const slot = slot_value();
    if (failed_in(slot)) {
        pthread_setspecific(key, record_in(slot));
    }
    const bool unkeyed = slot == nullptr && unkeyed_records.load() > 0;
    if (!unkeyed && threads_short_of_memory.load() == 0) {
        return;
    }
    const Use use;
    if (!use.open()) {
        return;
    }
    if (Record* record = unkeyed ? unkeyed_record() : nullptr) {
        record->failed = false;
    }
    forget_short_of_memory(pthread_self());
}

const char* last_error() noexcept {
    void* const slot = slot_value();
    const bool unkeyed = slot == nullptr && unkeyed_records.load() > 0;
    if (!failed_in(slot) && !unkeyed && threads_short_of_memory.load() == 0 && !table_overflowed.load()) {
        return nullptr;
    }
    const Use use;
    if (!use.open()) {
        return nullptr;
    }
    if (failed_in(slot)) {
        return record_in(slot)->message.c_str();
    }
    if (const Record* record = unkeyed ? unkeyed_record() : nullptr; record != nullptr && record->failed) {
        return record->message.c_str();
    }
    if (is_short_of_memory() || table_overflowed.load()) {
        return kNotRecorded;
    }
    return nullptr;
}

}  // namespace Pelmora::boundary
