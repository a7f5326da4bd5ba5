// What the TSIG signing and verifying sources share: the algorithms, the
// clock, the key layer's digest over a message and the fields a MAC
// covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>

#include <nsw/dnswire/internal/wire_reader.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dst/dst.h>
#include <nsw/dst/tsig.h>

namespace nsw::detail {

struct tsig_algorithm {
  int alg;               // the key toolkit's number
  wire_bytes wire;       // the name as written
  wire_bytes canonical;  // the name in lower case, as digests take it
};

// The algorithm of a key's number, or null when it is not an HMAC one.
const tsig_algorithm* tsig_algorithm_of(int alg);
// The algorithm of a wire name (any case), or null.
const tsig_algorithm* tsig_algorithm_named(const unsigned char* name);
// The algorithm of a presentation name (any case, trailing dot optional),
// or null.
const tsig_algorithm* tsig_algorithm_text(const char* name);

// Whether two uncompressed wire names are the same name, ignoring case.
bool tsig_same_name(const unsigned char* a, const unsigned char* b);

// Seconds since 1970, from time() unless a test set another clock; null
// restores time(). Safe to call from any thread.
std::time_t tsig_now();
using tsig_clock = std::time_t (*)();
void tsig_set_clock(tsig_clock clock);

// A digest context of the key layer, released when it goes out of scope
// unless a final step consumed it.
class tsig_context {
 public:
  tsig_context() = default;
  ~tsig_context() { release(&ctx_); }
  tsig_context(const tsig_context&) = delete;
  tsig_context& operator=(const tsig_context&) = delete;

  void** get() { return &ctx_; }
  // Releases a context left in *ctx by steps without a final one.
  static void release(void** ctx);

 private:
  void* ctx_ = nullptr;
};

enum class tsig_use { sign, verify };

// Adds `data` to the digest in *ctx, starting it when there is none. 0, or
// the key layer's negative result.
int tsig_digest(tsig_use use, dst_key_rec* key, void** ctx,
                const unsigned char* data, std::size_t len);
// Adds a MAC preceded by its length (16 bits), as a request MAC or the
// previous MAC of a stream enters the next digest.
int tsig_digest_mac(tsig_use use, dst_key_rec* key, void** ctx,
                    const unsigned char* mac, std::size_t len);
// Adds the first `length` bytes of a message whose TSIG record starts
// there: its header as it was before the record was added, with one
// additional record less.
int tsig_digest_unsigned(tsig_use use, dst_key_rec* key, void** ctx,
                         const unsigned char* msg, std::size_t length);

// The record's fields that a MAC covers after the message, in order.
struct tsig_variables {
  const unsigned char* owner;      // wire name, any case
  const unsigned char* class_ttl;  // 6 bytes as in the record
  const tsig_algorithm* algorithm;
  const unsigned char* timers;  // time signed and fudge: 8 bytes
  unsigned error;
  wire_bytes other;
};
// Adds them, the names in lower case. -1 when the owner cannot be made
// lower case, else as tsig_digest.
int tsig_digest_variables(tsig_use use, dst_key_rec* key, void** ctx,
                          const tsig_variables& fields);

// Time signed (48 bits) and fudge in their 8 wire bytes.
void tsig_put_timers(std::uint64_t time_signed, unsigned fudge,
                     unsigned char* out);

// The _init of a stream: checks the arguments, releases what an earlier
// stream left and stores the key and request MAC.
int tsig_stream_start(dst_key_rec* key, const unsigned char* querysig,
                      int querysiglen, tsig_tcp_state* state);

// Before a later message of a stream: when the previous message left its
// MAC, a new digest starts with it (its length and bytes) and the MAC is
// forgotten. 0, or -17 when the key layer fails.
int tsig_stream_chain(tsig_use use, tsig_tcp_state* state);

}  // namespace nsw::detail
