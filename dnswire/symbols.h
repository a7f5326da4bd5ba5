// Tables that turn type, class, response-code, section and other numbers
// into names and back. Each table ends with an entry whose name is null; the
// number of that entry is what a failed name lookup returns.
//
// Every text that is not one of the tables' own lies in a buffer of the
// calling thread, overwritten by that thread's next call of the same
// function: copy it before calling the function again.
#pragma once

#include <cstdint>

namespace nsw {

struct sym_entry {
  int number;
  const char* name;
  const char* humanname;
};

extern const sym_entry p_class_syms[];
extern const sym_entry p_default_section_syms[];
extern const sym_entry p_update_section_syms[];
extern const sym_entry p_key_syms[];
extern const sym_entry p_cert_syms[];
extern const sym_entry p_rcode_syms[];
extern const sym_entry p_type_syms[];

// The number of the entry named `name` (ignoring case), else the final
// entry's number; *success (when not null) tells which.
int sym_ston(const sym_entry* syms, const char* name, int* success);
// The entry's name, else the number as "%d" in a thread's buffer.
const char* sym_ntos(const sym_entry* syms, int number, int* success);
// The entry's human-readable name (null in the tables that have none: the
// classes and sections), else "%d" in a second thread's buffer.
const char* sym_ntop(const sym_entry* syms, int number, int* success);

const char* p_type(int type);
const char* p_class(int rr_class);
const char* p_rcode(int rcode);
// The section's name in the update table for opcode 5, else the default one.
const char* p_section(int section, int opcode);
// The name of one resolver option bit, or "?0x%lx?" in a thread's buffer.
const char* p_option(unsigned long option);
// `value` in TTL notation ("1h30m", ns_format_ttl) in a thread's buffer.
const char* p_time(std::uint32_t value);
// The UTC date of the low 32 bits of `secs` (seconds since 1970) as
// "YYYYMMDDHHMMSS" in a thread's buffer; always 14 characters.
const char* p_secstodate(unsigned long secs);

}  // namespace nsw
