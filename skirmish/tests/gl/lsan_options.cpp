// The leak checker of the window tests does not scan thread-local storage: the GL driver's
// dynamic TLS slots can be in a state that makes the scan itself crash at exit. Without that
// scan, the loader's own records of the driver's libraries look unreferenced.
extern "C" const char* __lsan_default_options()
{
    return "use_tls=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:ld-linux-x86-64.so.2\n";
}
