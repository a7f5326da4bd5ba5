// Some tests ask for more memory than can exist to see the allocators report
// ENOMEM. AddressSanitizer and ThreadSanitizer would end the process there
// instead of returning null as the C library does; this lets them return
// null. The hooks have to be global C functions: the sanitizer runtimes look
// them up by those names.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options();
extern "C" const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}
