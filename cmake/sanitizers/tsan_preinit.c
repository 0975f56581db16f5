/* Starts clang's shared ThreadSanitizer runtime before any library's constructors run: libstdc++'s
   own calls __cxa_atexit, whose interceptor crashes until the runtime has set it up. Linked into
   every program of a clang ThreadSanitizer build (cmake/Sanitizers.cmake). */
void __tsan_init(void);

__attribute__((section(".preinit_array"), used)) static void (*const halvard_tsan_preinit)(void) = __tsan_init;
