// The texts of getaddrinfo's codes, keyed by the platform's EAI_* values.
#include <netdb.h>

#include <nsw/addrinfo/addrinfo.h>

namespace nsw {

// Picks a string literal for the code in a single switch, with no state of its own. The pointer
// therefore stays valid for the whole run, may be shared between threads and must not be freed or
// written through.
const char* gai_strerror(int code) noexcept {
  switch (code) {
    case 0:
      return "no error";
    case EAI_ADDRFAMILY:
      return "address family for name not supported";
    case EAI_AGAIN:
      return "temporary failure in name resolution";
    case EAI_BADFLAGS:
      return "invalid value for ai_flags";
    case EAI_FAIL:
      return "non-recoverable failure in name resolution";
    case EAI_FAMILY:
      return "ai_family not supported";
    case EAI_MEMORY:
      return "memory allocation failure";
    case EAI_NODATA:
      return "no address associated with name";
    case EAI_NONAME:
      return "name or service is not known";
    case EAI_SERVICE:
      return "service not supported for ai_socktype";
    case EAI_SOCKTYPE:
      return "ai_socktype not supported";
    case EAI_SYSTEM:
      return "system error";
    case EAI_OVERFLOW:
      return "argument buffer overflow";
    // Values that match no label end here, so a caller can print the result without a null check.
    default:
      return "unknown error";
  }
}

}  // namespace nsw
