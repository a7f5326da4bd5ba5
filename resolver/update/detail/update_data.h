// Record data of an update, read from its master-file text with the
// record descriptions the printer uses, and written into the message.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nsw/dnswire/internal/wire_writer.h>
#include <nsw/resolver/update/detail/update_text.h>

namespace nsw::detail {

// Writes the data of a record of `type` read from the text [text, text +
// size) at the writer's position: names compressed against the writer's
// table where the type's description allows it. `ttl` is the record's
// own, which a SIG's signed TTL left out stands for; `owner` its owner,
// whose labels bound a SIG's label count. Any type may also be given in
// the generic form "\# <length> <hex>". On failure the writer may hold
// part of the data.
text_error write_update_data(wire_writer& w, unsigned type, std::uint32_t ttl,
                             const char* owner, const unsigned char* text,
                             std::size_t size);

// The service parameters of SVCB and HTTPS ("alpn=h2,h3 port=443", keys in
// any order, each once) in key order at the writer's position.
text_error write_svc_params(detail::wire_writer& w, text_scanner& in);

}  // namespace nsw::detail
