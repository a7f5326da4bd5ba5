// Event contexts: creation, tracing, the clock and destruction.
#include <errno.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include <nsw/events/detail/records.h>
#include <nsw/events/event_library.h>
#include <nsw/support/assertions.h>
#include <nsw/support/internal/failure.h>
#include <nsw/support/memcluster.h>

namespace nsw {

namespace detail {

unsigned long first_word(const fd_set& set) {
  // The layout of fd_set is private to the system, so its bytes are copied out. The mask drops
  // descriptors 32 to 63 where a long has 64 bits.
  unsigned long word = 0;
  std::memcpy(&word, &set, sizeof word);
  return word & 0xffffffffUL;
}

// F_SETFL replaces the whole set of flags, so callers pass those they just read.
int set_nonblocking(int fd, int flags) {
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

int clear_nonblocking(int fd, int flags) {
  return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0 ? -1 : 0;
}

}  // namespace detail

int evCreate(evContext* opaque_ctx) {
  // EEXIST is accepted so that a second context can be created.
  if (meminit(0, 0) < 0 && errno != EEXIST) {
    return -1;
  }
  evCtx* ctx = new (std::nothrow) evCtx;
  if (ctx == nullptr) {
    return fail_int(ENOMEM);
  }
  ctx->lastEventTime = ctx->now();
  ctx->timers = evCreateTimers(ctx);
  if (ctx->timers == nullptr) {
    const errno_keeper keep;
    delete ctx;
    return -1;
  }
  *opaque_ctx = ctx;
  return 0;
}

void evSetDebug(evContext ctx, int level, std::FILE* out) {
  ctx->debugLevel = level;
  ctx->debugOut = out;
}

void evSetClock(evContext ctx, evClockFunc now, void* arg) {
  ctx->clock = now;
  ctx->clock_arg = arg;
  // Taken again at once, so that timers are not compared with a reading of the previous clock.
  ctx->lastEventTime = ctx->now();
}

int evHighestFD(evContext ctx) { return ctx->highestFD; }

void evPrintf(evContext ctx, int level, const char* format, ...) {
  if (ctx->debugOut == nullptr || ctx->debugLevel < level) {
    return;
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(ctx->debugOut, format, args);
  va_end(args);
  // Flushed each time, so the trace survives an abort.
  std::fflush(ctx->debugOut);
}

int evDestroy(evContext ctx) {
  // One budget of passes for all loops: a cancel that failed to unlink its
  // record would otherwise spin for ever.
  int revs = 424242;
  // Owners go before bare selections: cancelling a connection deselects through its own file
  // pointer, which must still be valid.
  while (revs-- > 0 && !ctx->connections.empty()) {
    evCancelConn(ctx, ctx->connections.front());
  }
  // A spent budget fails its last test at 0 and leaves revs at -1; an emptied list leaves it at 0
  // or more.
  INSIST(revs >= 0);
  while (revs-- > 0 && !ctx->streams.empty()) {
    evCancelRW(ctx, ctx->streams.front());
  }
  while (revs-- > 0 && !ctx->selections.empty()) {
    evDeselectFD(ctx, ctx->selections.front());
  }
  INSIST(revs >= 0);
  evDestroyTimers(ctx);
  delete ctx;
  return 0;
}

}  // namespace nsw
