// The lookup state of each thread and its lifecycle.

#include <netdb.h>
#include <pthread.h>

#include <cerrno>
#include <new>

#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/failure.h>
#include <nsw/switch/gen/gen_acc.h>
#include <nsw/switch/irs.h>

namespace nsw {

namespace {

// The calling thread's lookup state, built by its first lookup.
constinit thread_local net_data* thread_state = nullptr;

// Releases a thread's state when the thread ends. Keys are destroyed after
// the thread's C++ thread_local objects, so a state built again by one of
// their destructors is released too. The main thread's state lasts until
// the process ends, as the one state of a single-threaded program always
// has.
void release_thread_state(void* state) noexcept {
  net_data_destroy(static_cast<net_data*>(state));
  thread_state = nullptr;
}

struct state_key {
  pthread_key_t key{};
  bool made = pthread_key_create(&key, release_thread_state) == 0;
};

// The state the key holds for the calling thread: `state`, or none. Without
// a key (the process has used them all) a thread's state outlives it.
void hold_at_thread_end(net_data* state) noexcept {
  static const state_key key;
  if (key.made) {
    pthread_setspecific(key.key, state);
  }
}

// Closes the maps in kind order; the last entries point into them.
void close_maps(net_data& state) noexcept {
  state.maps.close();
  state.last_service = nullptr;
  state.last_protocol = nullptr;
  state.last_network = nullptr;
  state.last_nwent = nullptr;
  state.last_host = nullptr;
}

bool keep_conf_file(net_data& state, const char* conf_file) noexcept {
  try {
    if (conf_file != nullptr) {
      state.conf_file.emplace(conf_file);
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

const char* conf_file_of(const net_data& state) noexcept {
  return state.conf_file ? state.conf_file->c_str() : nullptr;
}

}  // namespace

net_data* net_data_create(const char* conf_file) noexcept {
  net_data* state = new (std::nothrow) net_data;
  if (state == nullptr) {
    return fail_null(ENOMEM);
  }
  if (!keep_conf_file(*state, conf_file)) {
    net_data_destroy(state);
    return nullptr;
  }
  state->accessor = irs_gen_acc("", conf_file);
  if (state->accessor == nullptr) {
    net_data_destroy(state);
    return nullptr;
  }
  state->accessor->res_set(&_res, nullptr);
  state->resolver = state->accessor->res_get();
  // Options a program stored in an initialised _res before its first
  // lookup are kept: the state is initialised only when it is not yet.
  if (state->resolver == nullptr || (!(state->resolver->options & RES_INIT) &&
                                     res_ninit(state->resolver) == -1)) {
    net_data_destroy(state);
    return nullptr;
  }
  return state;
}

net_data* net_data_init(const char* conf_file) noexcept {
  if (thread_state == nullptr) {
    thread_state = net_data_create(conf_file);
    if (thread_state != nullptr) {
      hold_at_thread_end(thread_state);
    }
  }
  return thread_state;
}

void net_data_destroy(net_data* state) noexcept {
  if (state == nullptr) {
    return;
  }
  if (state->resolver != nullptr) {
    res_nclose(state->resolver);
  }
  close_maps(*state);
  state->accessor.reset();
  state->network_scratch.reset();
  state->host_scratch.reset();
  delete state;
}

void irs_destroy() noexcept {
  if (thread_state != nullptr) {
    hold_at_thread_end(nullptr);
    net_data_destroy(thread_state);
    thread_state = nullptr;
  }
}

// Closes the resolver's sockets only; the state and its maps stay.
void net_data_minimize(net_data* state) noexcept {
  if (state != nullptr && state->resolver != nullptr) {
    res_nclose(state->resolver);
  }
}

int net_data_reload(net_data* state) noexcept {
  if (state == nullptr || state->resolver == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Built before anything is closed, so a failure leaves the state whole.
  std::unique_ptr<irs_acc> accessor = irs_gen_acc("", conf_file_of(*state));
  if (accessor == nullptr) {
    return -1;
  }
  close_maps(*state);
  state->accessor = std::move(accessor);
  state->accessor->res_set(state->resolver, nullptr);
  // Initialising an initialised state closes its sockets first.
  return res_ninit(state->resolver);
}

int reload() noexcept {
  net_data* state = net_data_init(nullptr);
  if (state == nullptr) {
    errno = EIO;
    return -1;
  }
  return net_data_reload(state);
}

res_state* current_res_state() noexcept {
  net_data* state = net_data_init(nullptr);
  if (state == nullptr || state->resolver == nullptr) {
    return &_res;
  }
  return state->resolver;
}

int* h_errno_location() noexcept {
  net_data* state = net_data_init(nullptr);
  if (state == nullptr || state->resolver == nullptr) {
    return &h_errno;
  }
  return &state->resolver->last_h_errno;
}

}  // namespace nsw
