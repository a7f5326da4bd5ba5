// Some tests ask for more memory than can exist to see the allocators report
// ENOMEM. AddressSanitizer would end the process there instead of returning
// null as the C library does; this lets it return null. The hook has to be a
// global C function: the sanitizer runtime looks it up by that name.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
