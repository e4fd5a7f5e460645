// Linked into every program of the sanitized and fuzz builds only.
// fontconfig keeps its patterns behind encoded offsets that the leak checker
// cannot follow; what it holds for a movie's font configuration is not a leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
