// The library as a whole, with C linkage: its version, the outcome of host
// lookups and rereading the configuration.
#include <nsw/nsw.h>

#include <netdb.h>

#include <nsw/resolver/herrno.h>
#include <nsw/switch/irs.h>

static_assert(NSW_NETDB_INTERNAL == NETDB_INTERNAL &&
              NSW_NETDB_SUCCESS == NETDB_SUCCESS &&
              NSW_HOST_NOT_FOUND == HOST_NOT_FOUND &&
              NSW_TRY_AGAIN == TRY_AGAIN && NSW_NO_RECOVERY == NO_RECOVERY &&
              NSW_NO_DATA == NO_DATA);

extern "C" {

const char* nsw_version() noexcept { return nsw::version(); }

int nsw_version_number() noexcept { return nsw::version_number(); }

int nsw_h_errno() noexcept { return h_errno; }

const char* nsw_hstrerror(int code) noexcept { return nsw::hstrerror(code); }

int nsw_reload() noexcept { return nsw::reload(); }

}  // extern "C"
