// Linked into a copy of quillfen-extract for its tests: operator new throws std::bad_alloc for
// any allocation of at least QF_ALLOCATION_CEILING bytes (from the environment; no ceiling when
// it is unset), as it does when the system's memory runs out.
#include <cstdlib>
#include <new>

namespace {

std::size_t Ceiling() {
    static const std::size_t ceiling = [] {
        const char* text = std::getenv("QF_ALLOCATION_CEILING");
        return text && *text ? std::size_t(std::strtoull(text, nullptr, 10)) : std::size_t(-1);
    }();
    return ceiling;
}

}  // namespace

void* operator new(std::size_t size) {
    if (size >= Ceiling()) throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
