// Fontconfig allocates its configuration once per process and keeps it; the
// leak checker of the sanitizer build would report it at exit of every test
// program that renders text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
