/* A host in C for the calling thread's last error, which must hold whatever
 * the host holds:
 *
 *   slot_host LIBRARY arm64|earlier keys     every pthread key of the process
 *                                            in use before LIBRARY loads
 *   slot_host LIBRARY arm64|earlier unload   LIBRARY loaded, failing on threads
 *                                            that stay alive, and unloaded, again
 *                                            and again; the heap must not grow
 *
 * arm64 calls encode_vector, earlier the earlier libraries' encode. Exit
 * status 0 when every check holds.
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#define THREADS 4
#define DIM 4

static const char kGoodKey[] = "9f3e77a1c05b2d68";
static const char kBadKey[] = "zzzz77a1c05b2d68";
static const char kReason[] = "The key's characters 0 to 3 are not hexadecimal; expected digits 0-9, a-f or A-F.";
static const double kJunk = -12345.0;

typedef void (*Arm64Call)(const char *, const char *, int, int, const double *, double *);
typedef void (*EarlierCall)(const char *, const double *, int, double *);
typedef const char *(*LastError)(void);

static const char *g_path;
static int g_arm64;
static void *g_library;
static Arm64Call g_encode_vector;
static EarlierCall g_encode;
static LastError g_last_error;

static pthread_mutex_t g_report_lock = PTHREAD_MUTEX_INITIALIZER;
static int g_failures = 0;

static void check(int condition, const char *what, int thread) {
    if (!condition) {
        pthread_mutex_lock(&g_report_lock);
        fprintf(stderr, "slot_host: FAILED on thread %d: %s\n", thread, what);
        ++g_failures;
        pthread_mutex_unlock(&g_report_lock);
    }
}

static void load(void) {
    g_library = dlopen(g_path, RTLD_NOW | RTLD_LOCAL);
    if (g_library == NULL) {
        fprintf(stderr, "slot_host: %s\n", dlerror());
        exit(2);
    }
    /* POSIX allows converting dlsym's result this way; ISO C has no direct cast. */
    if (g_arm64) {
        *(void **)(&g_encode_vector) = dlsym(g_library, "encode_vector");
    } else {
        *(void **)(&g_encode) = dlsym(g_library, "encode");
    }
    *(void **)(&g_last_error) = dlsym(g_library, "last_error_message");
    if ((g_arm64 ? (void *)g_encode_vector : (void *)g_encode) == NULL || g_last_error == NULL) {
        fprintf(stderr, "slot_host: a symbol is missing\n");
        exit(2);
    }
}

/* One call with a good or a bad key; checks what the calling thread reads
 * after it. */
static void call(int good, int thread) {
    double input[DIM] = {0.5, -1.5, 2.5, 3.0}, output[DIM];
    const char *error;
    int i, untouched = 1;
    for (i = 0; i < DIM; ++i) output[i] = kJunk;
    if (g_arm64) {
        g_encode_vector(good ? kGoodKey : kBadKey, "L2", 1, DIM, input, output);
    } else {
        g_encode(good ? kGoodKey : kBadKey, input, DIM, output);
    }
    for (i = 0; i < DIM; ++i) untouched = untouched && output[i] == kJunk;
    error = g_last_error();
    if (good) {
        check(error == NULL, "a successful call reads NULL", thread);
        check(!untouched, "a successful call writes its output", thread);
    } else {
        check(error != NULL && strcmp(error, kReason) == 0, "a failed call reads its reason", thread);
        check(untouched, "a failed call leaves its output", thread);
    }
}

static pthread_barrier_t g_barrier;

/* Half the threads fail while the others succeed, then the other way round;
 * after each round every thread still reads its own outcome. */
static void *rounds(void *arg) {
    const int thread = (int)(size_t)arg;
    int round;
    for (round = 0; round < 4; ++round) {
        const int good = (thread + round) % 2;
        const char *before;
        call(good, thread);
        before = g_last_error();
        pthread_barrier_wait(&g_barrier);
        check(g_last_error() == before, "the outcome stays until the thread's next call", thread);
        if (before != NULL) check(strcmp(before, kReason) == 0, "the text stays until the next call", thread);
        pthread_barrier_wait(&g_barrier);
    }
    return NULL;
}

static int keys(void) {
    pthread_key_t key;
    pthread_t threads[THREADS];
    int held = 0, i;
    while (pthread_key_create(&key, NULL) == 0) ++held;
    load();
    if (pthread_key_create(&key, NULL) == 0) {
        fprintf(stderr, "slot_host: a key came free while the library loaded\n");
        return 1;
    }
    pthread_barrier_init(&g_barrier, NULL, THREADS + 1);
    for (i = 0; i < THREADS; ++i) {
        if (pthread_create(&threads[i], NULL, rounds, (void *)(size_t)(i + 1)) != 0) return 2;
    }
    rounds((void *)0);
    for (i = 0; i < THREADS; ++i) pthread_join(threads[i], NULL);
    /* New threads, which may take the identities of ended ones, read their own
     * outcomes as well. */
    for (i = 0; i < THREADS; ++i) {
        if (pthread_create(&threads[i], NULL, rounds, (void *)(size_t)(i + 1)) != 0) return 2;
    }
    rounds((void *)0);
    for (i = 0; i < THREADS; ++i) pthread_join(threads[i], NULL);
    dlclose(g_library);
    printf("slot_host: %d keys held before the library loaded\n", held);
    return 0;
}

#if defined(__GLIBC__)

#define CYCLES 300
/* The records of THREADS threads over CYCLES cycles would be about 130 KB; what
 * the loader itself keeps or gives back varies by a few KB. */
#define MOST_GROWTH 16384

static pthread_barrier_t g_loaded, g_done;

static void *failing(void *arg) {
    const int thread = (int)(size_t)arg;
    int cycle;
    for (cycle = 0; cycle < CYCLES; ++cycle) {
        pthread_barrier_wait(&g_loaded);
        call(0, thread);
        pthread_barrier_wait(&g_done);
    }
    /* A thread that ends runs the library's key destructor, which must not
     * be while the library is unloaded from under it: the threads end after
     * the last unloading. */
    pthread_barrier_wait(&g_loaded);
    return NULL;
}

static int unload(void) {
    pthread_t threads[THREADS];
    size_t settled = 0;
    long growth;
    int cycle, i;
    pthread_barrier_init(&g_loaded, NULL, THREADS + 1);
    pthread_barrier_init(&g_done, NULL, THREADS + 1);
    for (i = 0; i < THREADS; ++i) {
        if (pthread_create(&threads[i], NULL, failing, (void *)(size_t)(i + 1)) != 0) return 2;
    }
    for (cycle = 0; cycle < CYCLES; ++cycle) {
        load();
        pthread_barrier_wait(&g_loaded);
        pthread_barrier_wait(&g_done);
        dlclose(g_library);
        /* The first cycles load what stays (the C++ runtime). */
        if (cycle == 9) settled = mallinfo2().uordblks;
    }
    pthread_barrier_wait(&g_loaded);
    for (i = 0; i < THREADS; ++i) pthread_join(threads[i], NULL);
    growth = (long)mallinfo2().uordblks - (long)settled;
    printf("slot_host: %d cycles on %d live threads; the heap grew by %ld bytes after the tenth\n", CYCLES, THREADS,
           growth);
    check(growth <= MOST_GROWTH, "unloading frees the records of live threads", 0);
    return 0;
}

#else

static int unload(void) {
    printf("slot_host: no mallinfo2 to measure the heap with\n");
    return 0;
}

#endif

int main(int argc, char **argv) {
    int status;
    if (argc != 4 || (strcmp(argv[2], "arm64") != 0 && strcmp(argv[2], "earlier") != 0) ||
        (strcmp(argv[3], "keys") != 0 && strcmp(argv[3], "unload") != 0)) {
        fprintf(stderr, "usage: slot_host LIBRARY arm64|earlier keys|unload\n");
        return 2;
    }
    g_path = argv[1];
    g_arm64 = strcmp(argv[2], "arm64") == 0;
    status = strcmp(argv[3], "keys") == 0 ? keys() : unload();
    if (status == 0 && g_failures == 0) printf("slot_host: all checks passed\n");
    return status != 0 ? status : g_failures != 0;
}
