// Linked with the whole of one layer's library and the layers below it, so
// that a call from the layer into one above it fails the build.
int main() { return 0; }
