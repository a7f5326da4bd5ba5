// Descriptor selections: interest in a descriptor's readiness, and the
// non-blocking mode that goes with it.
#include <errno.h>
#include <fcntl.h>

#include <new>

#include <nsw/events/detail/records.h>
#include <nsw/events/event_library.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

using detail::first_word;
using detail::trace_pointer;

constexpr int kAllEvents = EV_READ | EV_WRITE | EV_EXCEPT;

// The OR of the masks of every selection still on the descriptor's chain.
int mask_on_descriptor(const evCtx* ctx, int fd) {
  int mask = 0;
  const auto& chain = ctx->byDescriptor[fd];
  for (const evFileRec* file = chain.front();
       file != nullptr && mask != kAllEvents; file = chain.next(file)) {
    mask |= file->eventmask;
  }
  return mask;
}

// The first selection of a descriptor makes it non-blocking, remembering
// whether it was so already. 0, or -1 with errno.
int take_descriptor(evCtx* ctx, int fd, int flags) {
  if ((flags & O_NONBLOCK) != 0) {
    FD_SET(fd, &ctx->wasNonBlocking);
    return 0;
  }
  if (detail::set_nonblocking(fd, flags) < 0) {
    return -1;
  }
  FD_CLR(fd, &ctx->wasNonBlocking);
  return 0;
}

void link_selection(evCtx* ctx, evFileRec* file) {
  file->serial = ctx->selections_made++;
  ctx->selections.push_front(file);
  ctx->byDescriptor[file->fd].push_front(file);
}

// Takes `file` off both lists. A scan of ready descriptors that was to go
// on at it goes on after it.
void unlink_selection(evCtx* ctx, evFileRec* file) {
  if (ctx->nextSelection == file) {
    ctx->nextSelection = ctx->selections.next(file);
  }
  ctx->selections.remove(file);
  ctx->byDescriptor[file->fd].remove(file);
}

void want(evCtx* ctx, int fd, int mask) {
  if ((mask & EV_READ) != 0) FD_SET(fd, &ctx->readWanted);
  if ((mask & EV_WRITE) != 0) FD_SET(fd, &ctx->writeWanted);
  if ((mask & EV_EXCEPT) != 0) FD_SET(fd, &ctx->exceptWanted);
}

// Drops the interest in one direction, and readiness still pending for it.
void unwant(evCtx* ctx, int fd, fd_set& wanted, fd_set& ready) {
  FD_CLR(fd, &wanted);
  if (FD_ISSET(fd, &ready)) {
    FD_CLR(fd, &ready);
    ctx->fdCount--;
  }
}

void unwant_all_but(evCtx* ctx, int fd, int still_wanted) {
  if ((still_wanted & EV_READ) == 0) {
    unwant(ctx, fd, ctx->readWanted, ctx->readReady);
  }
  if ((still_wanted & EV_WRITE) == 0) {
    unwant(ctx, fd, ctx->writeWanted, ctx->writeReady);
  }
  if ((still_wanted & EV_EXCEPT) == 0) {
    unwant(ctx, fd, ctx->exceptWanted, ctx->exceptReady);
  }
}

int highest_selected(const evCtx* ctx, int from) {
  int fd = from;
  while (fd >= 0 && ctx->byDescriptor[fd].empty()) {
    fd--;
  }
  return fd;
}

void trace_masks(evCtx* ctx, const char* operation, int fd, int mask) {
  EV_TRACE(ctx, 5, "%s(fd %d, mask 0x%x): new masks: 0x%lx 0x%lx 0x%lx\n",
           operation, fd, mask, first_word(ctx->readWanted),
           first_word(ctx->writeWanted), first_word(ctx->exceptWanted));
}

}  // namespace

int evSelectFD(evContext ctx, int fd, int mask, evFileFunc func, void* uap,
               evFileID* opaque_id) {
  EV_TRACE(
      ctx, 1, "evSelectFD(ctx %#lx, fd %d, mask 0x%x, func %#lx, uap %#lx)\n",
      trace_pointer(ctx), fd, mask, trace_pointer(func), trace_pointer(uap));
  if (mask == 0 || (mask & ~kAllEvents) != 0 || fd < 0 || fd > ctx->highestFD) {
    return fail_int(EINVAL);
  }
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) {
    return -1;
  }
  const bool first_selection = ctx->byDescriptor[fd].empty();
  if (first_selection) {
    if (take_descriptor(ctx, fd, flags) < 0) {
      return -1;
    }
  } else if ((mask_on_descriptor(ctx, fd) & mask) != 0) {
    return fail_int(ETOOMANYREFS);
  }
  evFileRec* file = new (std::nothrow) evFileRec;
  if (file == nullptr) {
    if (first_selection && !FD_ISSET(fd, &ctx->wasNonBlocking)) {
      detail::clear_nonblocking(fd, flags);
    }
    return fail_int(ENOMEM);
  }
  file->func = func;
  file->uap = uap;
  file->fd = fd;
  file->eventmask = mask;
  link_selection(ctx, file);
  want(ctx, fd, mask);
  if (fd > ctx->maxSelectedFD) {
    ctx->maxSelectedFD = fd;
  }
  if (opaque_id != nullptr) {
    *opaque_id = file;
  }
  trace_masks(ctx, "evSelectFD", fd, mask);
  return 0;
}

int evDeselectFD(evContext ctx, evFileID file) {
  if (file == nullptr) {
    EV_TRACE(ctx, 11, "evDeselectFD(NULL) ignored\n");
    return fail_int(EINVAL);
  }
  const int fd = file->fd;
  EV_TRACE(ctx, 1, "evDeselectFD(fd %d, mask 0x%x)\n", fd, file->eventmask);
  const auto& chain = ctx->byDescriptor[fd];
  const bool last_selection = chain.front() == file && chain.back() == file;
  const bool restore_blocking =
      last_selection && !FD_ISSET(fd, &ctx->wasNonBlocking);
  // The flags are read only to switch the descriptor back. Reading them
  // fails only for a descriptor that is not open (EBADF), which is
  // deselected all the same, so a deselection that restores nothing has no
  // need of the call.
  const int flags = restore_blocking ? fcntl(fd, F_GETFL, 0) : -1;
  if (restore_blocking && flags < 0 && errno != EBADF) {
    return -1;
  }
  unlink_selection(ctx, file);
  if (flags >= 0) {
    detail::clear_nonblocking(fd, flags);
  }
  const int still_wanted = mask_on_descriptor(ctx, fd);
  unwant_all_but(ctx, fd, still_wanted);
  if (last_selection && fd == ctx->maxSelectedFD) {
    ctx->maxSelectedFD = highest_selected(ctx, fd - 1);
  }
  trace_masks(ctx, "evDeselectFD", fd, still_wanted);
  delete file;
  return 0;
}

}  // namespace nsw
