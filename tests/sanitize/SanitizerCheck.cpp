// A program that commits one fault of the kind named by its argument, then says it got through. In a
// sanitizer build the sanitizer must stop it at the fault with a report: if it prints "got through", the
// build or its run-time options let faults of that kind go by unnoticed, and a test that commits one would
// pass.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Values the compiler cannot see through, so that the fault happens at run time.
volatile int g_large = 0x7fffffff;
volatile int g_index = 8;
int* volatile g_kept = nullptr;
int* volatile g_freed = nullptr;
int g_shared = 0;

int undefinedBehaviour() {
    const int large = g_large;
    const int sum = large + 1; // signed overflow
    return sum < 0 ? 1 : 0;
}

int addressFault() {
    int* values = new int[8];
    values[0] = 1;
    g_freed = values; // read back through a volatile: the compiler would reject the plain use after the free
    delete[] values;
    return g_freed[g_index - 8]; // read after the free
}

int leak() {
    g_kept = new int[64];
    g_kept = nullptr; // the last pointer to it is gone
    return 0;
}

int dataRace() {
    std::thread writer([] { g_shared = 1; });
    const int seen = g_shared;
    writer.join();
    return seen;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s undefined|address|leak|race\n", argv[0]);
        return 2;
    }
    const char* kind = argv[1];
    int value = 0;
    if (std::strcmp(kind, "undefined") == 0) {
        value = undefinedBehaviour();
    } else if (std::strcmp(kind, "address") == 0) {
        value = addressFault();
    } else if (std::strcmp(kind, "leak") == 0) {
        value = leak();
    } else if (std::strcmp(kind, "race") == 0) {
        value = dataRace();
    } else {
        std::fprintf(stderr, "unknown fault '%s'\n", kind);
        return 2;
    }
    std::printf("got through (%d)\n", value);
    return 0;
}
