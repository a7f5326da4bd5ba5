// The Hesiod client: (name, type) pairs looked up as the TXT records of a
// DNS name built from the name, the type, a left-hand side and a right-hand
// side.
//
// The sides come from "hesiod.conf" under ETC (lines "lhs=.ns" and
// "rhs=.example"; blanks and "=" separate a key from its value) and the
// environment variable HES_DOMAIN, which replaces the right-hand side
// (ignored by set-user-ID programs).
// Without the file the left-hand side is ".ns" and the right-hand side the
// build setting NSW_HESIOD_DEFAULT_RHS, empty unless the build names a
// domain: then only HES_DOMAIN can supply one.
#pragma once

#include <nsw/switch/irs.h>

namespace nsw {

struct res_state;
struct hesiod_context;

// Makes a context from the configuration. 0 with *context set (released
// with hesiod_end), or -1 with errno ENOMEM, or ENOEXEC when no right-hand
// side is configured.
int hesiod_init(hesiod_context** context) noexcept;

// Closes the context's resolver sockets, releases the resolver state it
// owns and the context. errno is preserved. Null does nothing.
void hesiod_end(hesiod_context* context) noexcept;

// How many realms of one name are looked up, at most: a realm without a
// dot may itself be "name@realm", each level one query. A name whose
// realms nest deeper has no right-hand side, and nothing is asked for it.
inline constexpr int hesiod_max_realm_lookups = 4;

// The DNS name for `name` and `type` ("tcp", "protocol" gives
// "tcp.protocol.ns.example"); a name "user@realm" takes the realm as its
// right-hand side (a realm without a dot is first looked up with type
// "rhs-extension", at most hesiod_max_realm_lookups deep). Returns a
// std::malloc block the caller frees, or null with errno ENOMEM, or ENOENT
// when a realm has no right-hand side.
char* hesiod_to_dnsform(hesiod_context* context, const char* name,
                        const char* type) noexcept;

// The texts of the TXT records at the DNS name of `name` and `type`, asked
// in class IN and, when that finds no TXT record, in class HS. Returns a
// null-terminated list released with hesiod_free_list, or null with errno:
// ENOENT (no TXT record), EMSGSIZE (a query that cannot be built, or a
// malformed answer), ECONNREFUSED (no server answered), ENOMEM, or the
// errors of hesiod_to_dnsform and of making the resolver state.
char** hesiod_resolve(hesiod_context* context, const char* name,
                      const char* type) noexcept;

// Frees every text of `list` and the list. Null does nothing.
void hesiod_free_list(hesiod_context* context, char** list) noexcept;

// The context's resolver state, made on first use (zero-filled, released
// with std::free; not initialised here). Null with errno ENOMEM.
res_state* hesiod_res_get(hesiod_context* context) noexcept;

// Installs `state`, after closing and releasing the one the context owned
// (one installed with a release function). Null release: the caller keeps
// ownership.
void hesiod_res_set(hesiod_context* context, res_state* state,
                    res_release release) noexcept;

}  // namespace nsw
