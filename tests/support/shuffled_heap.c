// Preloaded into a program, hands out heap blocks in an address order that no longer follows the order of
// allocation: each small request may receive a block allocated earlier and held back in a per-size
// reservoir. The seed comes from SHUFFLED_HEAP_SEED. A result that changes with the seed depends on where its
// objects live (a walk over a container ordered or hashed by address). Held-back blocks are real blocks of
// the same size class, so free, realloc and malloc_usable_size work on them unchanged.

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t size);

enum
{
    SIZE_CLASSES = 80, // chunks of 16-byte steps up to 1280 bytes
    RESERVOIR_SLOTS = 16
};

static void* reservoir[SIZE_CLASSES][RESERVOIR_SLOTS];
static uint64_t state;
static int seeded;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static unsigned next_random(void)
{
    if (!seeded)
    {
        const char* seed = getenv("SHUFFLED_HEAP_SEED");
        state = (seed != NULL ? strtoull(seed, NULL, 10) : 0) * 2654435761u + 1;
        seeded = 1;
    }
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (unsigned)(state >> 33);
}

void* malloc(size_t size)
{
    // The allocator's chunk size: blocks of one class are interchangeable.
    size_t chunk = (size + 8 + 15) & ~(size_t)15;
    const size_t size_class = (chunk < 32 ? 32 : chunk) / 16;
    void* fresh = __libc_malloc(size);
    if (fresh == NULL || size_class >= SIZE_CLASSES)
        return fresh;
    pthread_mutex_lock(&lock);
    const unsigned random = next_random();
    void** slot = &reservoir[size_class][random % RESERVOIR_SLOTS];
    void* given = fresh;
    if (*slot == NULL)
    {
        *slot = fresh;
        given = NULL;
    }
    else if ((random >> 8) & 1u)
    {
        given = *slot;
        *slot = fresh;
    }
    pthread_mutex_unlock(&lock);
    return given != NULL ? given : __libc_malloc(size);
}
