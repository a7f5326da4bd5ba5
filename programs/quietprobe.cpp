// Runs the runtime's start-up and ends at once: a placeholder client that
// links nothing of the library.
int main() { return 0; }
