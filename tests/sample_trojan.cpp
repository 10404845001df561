// A stand-in for a trojan server, for tests: its file holds two five-byte
// slots after marks that tests look for (support/sample_trojan.h). A test
// fills the slots of a copy with a signature of its own and runs the copy
// until it ends it; left alone it ends by itself after two minutes.
#include <unistd.h>

// Placed in the file as it stands; "....." are the slots.
__attribute__((used)) volatile const char g_achSlots[] =
    "NIVLOR SAMPLE SLOT A:.....NIVLOR SAMPLE SLOT B:.....";

int main() {
    return g_achSlots[0] == 'N' ? static_cast<int>(sleep(120)) : 1;
}
