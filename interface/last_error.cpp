// The calling thread's last failure, kept whatever the host holds: pthread keys
// used up before the library loads, a heap used up at a thread's first failure.
//
// No thread_local: in a library loaded with dlopen, glibc makes a
// thread_local's storage on the thread's first use of it, with malloc, and
// ends the process when that fails. Instead:
// - every record of a reason is in one list the library owns, so unloading it
//   frees them all, of threads still alive or not;
// - a pthread key is each thread's fast way to its record, and its destructor
//   frees the record when the thread ends;
// - a thread that got no slot of the key (none was left when the library
//   loaded, or glibc found no memory for the slot: it allocates one on a
//   thread's first use of a key beyond the first 32 of the process) has its
//   record found in the list by its thread identity;
// - a thread that got no memory for a record or for its reason is in a fixed
//   table, which needs neither, and reads a sentence saying memory ran out.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "interface/guard.h"

namespace Pelmora::boundary {
namespace {

constexpr char kNotRecorded[] = "The reason for the failure could not be kept: memory ran out.";

struct Record {
    Record* previous = nullptr;
    Record* next = nullptr;
    pthread_t owner{};
    bool keyed = false;  // in its owner's slot of the key, else found by owner
    bool failed = false;
    std::string message;
};

// Only the owner reads or writes a record's message and flag, and only in
// calls; the lock guards the list, the table and the library's end.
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

// Calls inside the records, against the library's end freeing them: at exit
// the host's other threads may still be in calls.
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

// The key's destructor, when a thread with a record in its slot ends.
void thread_ended(void* slot) {
    Record* record = static_cast<Record*>(slot);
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

// The calling thread's record; with `make`, a new one if it has none, or
// nullptr when there is no memory for it.
Record* own_record(bool make) noexcept {
    if (key_made) {
        if (Record* record = static_cast<Record*>(pthread_getspecific(key))) {
            return record;
        }
    }
    const pthread_t self = pthread_self();
    if (unkeyed_records.load() > 0) {
        const Locked locked;
        for (Record* record = records; record != nullptr; record = record->next) {
            if (!record->keyed && pthread_equal(record->owner, self)) {
                return record;
            }
        }
    }
    if (!make) {
        return nullptr;
    }
    Record* record = new (std::nothrow) Record;
    if (record == nullptr) {
        return nullptr;
    }
    record->owner = self;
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

void fail_quietly(const char* message) noexcept {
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
    Record* record = own_record(true);
    if (record != nullptr && kept) {
        record->message = std::move(text);
        record->failed = true;
        forget_short_of_memory(pthread_self());
        return;
    }
    if (record != nullptr) {
        record->failed = false;
    }
    note_short_of_memory();
}

void succeed() noexcept {
    const Use use;
    if (!use.open()) {
        return;
    }
    if (Record* record = own_record(false)) {
        record->failed = false;
    }
    forget_short_of_memory(pthread_self());
}

const char* last_error() noexcept {
    const Use use;
    if (!use.open()) {
        return nullptr;
    }
    const Record* record = own_record(false);
    if (record != nullptr && record->failed) {
        return record->message.c_str();
    }
    if (is_short_of_memory() || table_overflowed.load()) {
        return kNotRecorded;
    }
    return nullptr;
}

}  // namespace Pelmora::boundary
