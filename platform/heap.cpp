// platform/heap.cpp: the heap with a fixed budget, so that "largest free block" is a real
// figure and a shortage can be provoked. Blocks come from the C++ heap; the budget counts them.
#include "platform/platform.h"

#include <cstdlib>
#include <unordered_map>

static uint32_t Budget = DefaultHeapBudget;
static uint32_t In_Use = 0;

// Every live block with its size, so that a new budget can free what is left.
static std::unordered_map<void *, uint32_t> &Live_Blocks() {
    static std::unordered_map<void *, uint32_t> blocks;
    return blocks;
}

void Heap_Set_Budget(uint32_t bytes) {
    for (auto &[block, size] : Live_Blocks()) std::free(block);
    Live_Blocks().clear();
    In_Use = 0;
    Budget = bytes;
}

uint32_t Heap_Max_Avail() {
    return Budget - In_Use;
}

void *Heap_Alloc(uint32_t size) {
    if (size > Heap_Max_Avail()) return nullptr;
    void *block = std::calloc(1, size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    Live_Blocks()[block] = size;
    In_Use += size;
    return block;
}

void Heap_Free(void *block, uint32_t size) {
    (void)size; // the recorded size is the one returned to the budget
    auto found = Live_Blocks().find(block);
    if (found == Live_Blocks().end()) return;
    In_Use -= found->second;
    Live_Blocks().erase(found);
    std::free(block);
}
