// The scan of ready descriptors: the readiness the last select found, handed
// out one selection at a time, in the order of the list of selections.
#include <sys/select.h>

#include <cstring>

#include <nsw/events/detail/records.h>
#include <nsw/events/event_library.h>

namespace nsw {

namespace {

using detail::kFdSetWordBits;

// The ready bits of fd within `mask`. Inlined: the walk of the scan asks it
// of every selection it passes.
[[gnu::always_inline]] inline int ready_within(const evCtx* ctx, int fd,
                                               int mask) {
  int ready = 0;
  if ((mask & EV_READ) != 0 && FD_ISSET(fd, &ctx->readReady)) {
    ready |= EV_READ;
  }
  if ((mask & EV_WRITE) != 0 && FD_ISSET(fd, &ctx->writeReady)) {
    ready |= EV_WRITE;
  }
  if ((mask & EV_EXCEPT) != 0 && FD_ISSET(fd, &ctx->exceptReady)) {
    ready |= EV_EXCEPT;
  }
  return ready;
}

// The ready bits of fd within `mask`, taken out of the ready sets.
[[gnu::always_inline]] inline int claim_ready(evCtx* ctx, int fd, int mask) {
  const int ready = ready_within(ctx, fd, mask);
  if (ready == 0) {
    return 0;
  }
  if ((ready & EV_READ) != 0) FD_CLR(fd, &ctx->readReady);
  if ((ready & EV_WRITE) != 0) FD_CLR(fd, &ctx->writeReady);
  if ((ready & EV_EXCEPT) != 0) FD_CLR(fd, &ctx->exceptReady);
  ctx->fdCount -= (ready & 1) + ((ready >> 1) & 1) + ((ready >> 2) & 1);
  return ready;
}

// Word `word` of a descriptor set.
unsigned long set_word(const fd_set& set, std::size_t word) {
  unsigned long bits;
  std::memcpy(&bits, reinterpret_cast<const char*>(&set) + word * sizeof bits,
              sizeof bits);
  return bits;
}

// A few steps of the walk find the next selection at once when much of the
// list is ready.
constexpr int kWalkSteps = 8;

// The selection the rest of the walk would stop at, found from the ready
// sets instead of by walking: when readiness is sparse the walk would pass
// many selections with none. The walk goes down the serials from
// nextSelection, then from the head, the largest serial; so it stops at the
// largest serial at or below nextSelection's, else at the largest of all.
// (Whether it may still wrap makes no difference: the selections it has
// passed hold no ready bits.) Null when it would find nothing.
evFileRec* jump_to_ready(const evCtx* ctx) {
  if (ctx->maxSelectedFD < 0) {
    return nullptr;
  }
  const evFileRec* from = ctx->nextSelection;
  evFileRec* at_or_below = nullptr;
  evFileRec* largest = nullptr;
  const std::size_t words =
      static_cast<std::size_t>(ctx->maxSelectedFD) / kFdSetWordBits + 1;
  for (std::size_t word = 0; word < words; word++) {
    unsigned long bits = set_word(ctx->readReady, word) |
                         set_word(ctx->writeReady, word) |
                         set_word(ctx->exceptReady, word);
    for (; bits != 0; bits &= bits - 1) {
      const int fd =
          static_cast<int>(word * kFdSetWordBits) + __builtin_ctzl(bits);
      for (evFileRec* file : ctx->byDescriptor[fd]) {
        if (ready_within(ctx, fd, file->eventmask) == 0) continue;
        if (largest == nullptr || file->serial > largest->serial) {
          largest = file;
        }
        if (from != nullptr && file->serial <= from->serial &&
            (at_or_below == nullptr || file->serial > at_or_below->serial)) {
          at_or_below = file;
        }
      }
    }
  }
  return at_or_below != nullptr ? at_or_below : largest;
}

// Inlined in both steps of the scan: the walk calls it for every selection
// it passes.
[[gnu::always_inline]] inline bool claim_file(evCtx* ctx, evFileRec* file,
                                              evEventRec* ev) {
  const int ready = claim_ready(ctx, file->fd, file->eventmask);
  if (ready == 0) {
    return false;
  }
  ev->kind = detail::event_kind::file;
  ev->file = file;
  ev->eventmask = ready;
  return true;
}

}  // namespace

namespace detail {

// Hands out the readiness of the last select one selection at a time: the
// scan goes round the list of selections from where the previous scan
// stopped and takes the first selection with ready bits. It may wrap once to
// the head; a second wrap without a find means the readiness that is left
// belonged to selections removed since. A walk of a few steps, then a jump.
bool take_ready_descriptor(evCtx* ctx, evEventRec* ev) {
  if (ctx->fdCount <= 0) {
    return false;
  }
  int wraps = 0;
  for (int steps = 0; steps < kWalkSteps; steps++) {
    evFileRec* file = ctx->nextSelection;
    if (file == nullptr) {
      if (++wraps == 2) {
        ctx->fdCount = 0;
        return false;
      }
      ctx->nextSelection = ctx->selections.front();
      continue;
    }
    ctx->nextSelection = ctx->selections.next(file);
    if (claim_file(ctx, file, ev)) {
      return true;
    }
  }
  evFileRec* file = jump_to_ready(ctx);
  if (file == nullptr) {
    ctx->nextSelection = nullptr;
    ctx->fdCount = 0;
    return false;
  }
  ctx->nextSelection = ctx->selections.next(file);
  return claim_file(ctx, file, ev);
}

}  // namespace detail

}  // namespace nsw
