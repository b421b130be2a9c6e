// The donor of the precompiled header that executables and tests reuse
// (cmake/pch.cmake).
int main() { return 0; }
