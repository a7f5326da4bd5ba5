// The process-wide lookup state and its lifecycle.

#include <netdb.h>

#include <cerrno>
#include <new>

#include <nsw/resolver/resolv.h>
#include <nsw/support/failure.h>
#include <nsw/switch/gen/gen_acc.h>
#include <nsw/switch/irs.h>

namespace nsw {

namespace {

net_data* process_state = nullptr;

}  // namespace

net_data* net_data_create(const char* conf_file) noexcept {
  net_data* state = new (std::nothrow) net_data;
  if (state == nullptr) {
    return fail_null(ENOMEM);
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
  if (process_state == nullptr) {
    process_state = net_data_create(conf_file);
  }
  return process_state;
}

void net_data_destroy(net_data* state) noexcept {
  if (state == nullptr) {
    return;
  }
  if (state->resolver != nullptr) {
    res_nclose(state->resolver);
  }
  state->maps.close();
  state->accessor.reset();
  state->network_scratch.reset();
  state->host_scratch.reset();
  delete state;
}

void irs_destroy() noexcept {
  if (process_state != nullptr) {
    net_data_destroy(process_state);
    process_state = nullptr;
  }
}

void net_data_minimize(net_data* state) noexcept {
  if (state != nullptr && state->resolver != nullptr) {
    res_nclose(state->resolver);
  }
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
