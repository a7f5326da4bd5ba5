// The resolver's trace lines and message dumps.
#include <nsw/resolver/detail/res_debug.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/dnswire/ns_print.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/resolver/detail/res_servers.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

// The text buffer of a record starts at this size and grows, one step at
// a time, for a record that does not fit, up to the last size; later dumps
// start from the size reached.
constexpr std::size_t kDumpStart = 2048;
constexpr std::size_t kDumpStep = 1024;
// Growth from 2048 in steps of 1024 reaches this limit exactly, after 126 steps, so testing the
// size before a step is enough to keep it from passing the limit.
constexpr std::size_t kDumpMost = 131072;
// Shared by all threads and only ever raised. It is a starting hint that guards no other data, so
// relaxed ordering is enough.
std::atomic<std::size_t> dump_size{kDumpStart};

// Indexed by section number, so the order must stay question, answer, authority, additional.
constexpr unsigned long kSectionFlags[ns_s_max] = {RES_PRF_QUES, RES_PRF_ANS,
                                                   RES_PRF_AUTH, RES_PRF_ADD};

// The buffers come from malloc, so they must go back through free, not delete.
struct free_deleter {
  void operator()(char* p) const { std::free(p); }
};
using text_block = std::unique_ptr<char, free_deleter>;

// A failed exchange reloads `known`, so the loop ends once this size is stored or another thread
// has stored one at least as large: 3072 never replaces 4096.
void remember_size(std::size_t size) {
  std::size_t known = dump_size.load(std::memory_order_relaxed);
  while (known < size && !dump_size.compare_exchange_weak(
                             known, size, std::memory_order_relaxed)) {
  }
}

// A mask of zero selects everything; otherwise one shared bit is enough.
bool printing(unsigned long print_flags, unsigned long flags) {
  return print_flags == 0 || (print_flags & flags) != 0;
}

void print_header(const ns_msg& handle, unsigned long print_flags, FILE* file) {
  const int opcode = ns_msg_getflag(handle, ns_f_opcode);
  const int rcode = ns_msg_getflag(handle, ns_f_rcode);
  // An error status is printed even when the mask leaves the header line out.
  if (printing(print_flags, RES_PRF_HEADX) || rcode != ns_r_noerror) {
    std::fprintf(file, ";; ->>HEADER<<- opcode: %s, status: %s, id: %d\n",
                 _res_opcodes[opcode], p_rcode(rcode),
                 static_cast<int>(ns_msg_id(handle)));
  }
  // This is the first of the two semicolons in ";; flags:"; the second comes with the flags text,
  // or with the first count when the flags are not selected.
  if (printing(print_flags, RES_PRF_HEADX)) std::putc(';', file);
  if (printing(print_flags, RES_PRF_HEAD2)) {
    static constexpr struct {
      ns_flag flag;
      const char* text;
    } flags[] = {{ns_f_qr, " qr"}, {ns_f_aa, " aa"}, {ns_f_tc, " tc"},
                 {ns_f_rd, " rd"}, {ns_f_ra, " ra"}, {ns_f_z, " ??"},
                 {ns_f_ad, " ad"}, {ns_f_cd, " cd"}};
    std::fputs("; flags:", file);
    for (const auto& f : flags) {
      if (ns_msg_getflag(handle, f.flag) != 0) std::fputs(f.text, file);
    }
  }
  if (printing(print_flags, RES_PRF_HEAD1)) {
    for (int s = 0; s < ns_s_max; ++s) {
      std::fprintf(file, s == 0 ? "; %s: %u" : ", %s: %u", p_section(s, opcode),
                   ns_msg_count(handle, s));
    }
  }
  // Ends the line built from the pieces above. The status line has its own newline, so an error
  // status printed alone leaves no blank line.
  if (printing(print_flags, RES_PRF_HEADX | RES_PRF_HEAD2 | RES_PRF_HEAD1)) {
    std::putc('\n', file);
  }
}

void print_question(const ns_record& rr, FILE* file) {
  // Both names may come from the one buffer of unknown numbers.
  char type_name[32];
  std::snprintf(type_name, sizeof type_name, "%s", p_type(rr.type));
  // The root name arrives as an empty string and is shown as ".".
  std::fprintf(file, ";;\t%s, type = %s, class = %s\n",
               rr.name[0] != '\0' ? rr.name : ".", type_name,
               p_class(rr.rr_class));
}

// Prints one record, growing the buffer while the text does not fit.
// False when the section's dump must stop.
bool print_record(ns_msg& handle, const ns_record& rr, text_block& buf,
                  std::size_t& size, FILE* file) {
  // Each turn either returns or retries with a larger buffer. `buf` and `size` belong to the
  // caller, so later records of the section keep the growth.
  for (;;) {
    if (ns_sprintrr(&handle, &rr, nullptr, nullptr, buf.get(), size) >= 0) {
      std::fputs(buf.get(), file);
      std::putc('\n', file);
      return true;
    }
    // Only ENOSPC means that the text did not fit; more room would not cure another error.
    if (errno != ENOSPC) {
      std::fprintf(file, ";; ns_sprintrr: %s\n", std::strerror(errno));
      return false;
    }
    // The record is formatted again from its start, so the old text need not be copied. At the
    // size limit the buffer stays null, and the check below ends the loop just as a failed
    // allocation does.
    buf.reset();
    if (size < kDumpMost) {
      size += kDumpStep;
      buf.reset(static_cast<char*>(std::malloc(size)));
    }
    if (buf == nullptr) {
      std::fputs(";; memory allocation failure\n", file);
      return false;
    }
    remember_size(size);
  }
}

void print_section(ns_msg& handle, ns_sect section, unsigned long print_flags,
                   FILE* file) {
  const unsigned long flag = kSectionFlags[section];
  if (!printing(print_flags, flag)) return;
  // Headings only when the section and the headings were both asked for.
  const bool headings =
      (print_flags & flag) != 0 && (print_flags & RES_PRF_HEAD1) != 0;
  std::size_t size = dump_size.load(std::memory_order_relaxed);
  text_block buf(static_cast<char*>(std::malloc(size)));
  if (buf == nullptr) {
    std::fputs(";; memory allocation failure\n", file);
    return;
  }
  const int opcode = ns_msg_getflag(handle, ns_f_opcode);
  // No count is tested here: asking for a record past the last one fails with ENODEV, which is the
  // normal end. Any other error is reported and ends this section only.
  for (int rrnum = 0;; ++rrnum) {
    ns_record rr;
    if (ns_parserr(&handle, section, rrnum, &rr) != 0) {
      if (errno != ENODEV) {
        std::fprintf(file, ";; ns_parserr: %s\n", std::strerror(errno));
      } else if (rrnum > 0 && headings) {
        std::putc('\n', file);
      }
      return;
    }
    // Printed with the first record, so an empty section gets no heading. A zero mask prints the
    // records but no headings, since it has neither bit set.
    if (rrnum == 0 && headings) {
      std::fprintf(file, ";; %s SECTION:\n", p_section(section, opcode));
    }
    // A question has only a name, type and class, with no TTL or data to format as a record.
    if (section == ns_s_qd) {
      print_question(rr, file);
    } else if (!print_record(handle, rr, buf, size, file)) {
      return;
    }
  }
}

}  // namespace

// Prints unconditionally: it takes no state, so any test of the debug options must come before the
// call.
void res_trace(const char* format, ...) {
  errno_keeper keep;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void res_dump(const res_state* state, const unsigned char* msg, int length) {
  errno_keeper keep;
  res_pquery(state, msg, length, stdout);
}

void res_pquery(const res_state* state, const unsigned char* msg, int len,
                FILE* file) {
  errno_keeper keep;
  ns_msg handle;
  if (ns_initparse(msg, len, &handle) < 0) {
    std::fprintf(file, ";; ns_initparse: %s\n", std::strerror(errno));
    return;
  }
  // The same mask governs the header and all four sections.
  const unsigned long print_flags = state->print_flags;
  print_header(handle, print_flags, file);
  for (int s = 0; s < ns_s_max; ++s) {
    print_section(handle, static_cast<ns_sect>(s), print_flags, file);
  }
  // The counts come from the message, not from what the mask let through, so the closing blank
  // line appears only when all four sections are empty.
  bool empty = true;
  for (int s = 0; s < ns_s_max; ++s) empty &= ns_msg_count(handle, s) == 0;
  if (empty) std::putc('\n', file);
}

void fp_resstat(const res_state* state, FILE* file) {
  std::fputs(";; res options:", file);
  // Shifting the top bit out of the unsigned value gives zero, which ends the loop after every bit
  // has been tried once.
  for (unsigned long bit = 1; bit != 0; bit <<= 1) {
    if (state->options & bit) std::fprintf(file, " %s", p_option(bit));
  }
  std::putc('\n', file);
  for (int i = 0; i < detail::server_total(*state); ++i) {
    char text[detail::kServerTextSize];
    detail::server_text(detail::server_at(*state, i), text, sizeof text);
    std::fprintf(file, ";; nameserver %s\n", text);
  }
}

}  // namespace nsw
