// Matching answers to queries: the question sections compared, in text
// form for res_nameinquery and in wire form for the transport, and the
// transport's check of an answer's sender.

#include <algorithm>

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/resolver/detail/res_match.h>
#include <nsw/resolver/detail/res_send_call.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/ascii.h>

namespace nsw {

namespace {

using detail::wire_bytes;
using detail::wire_reader;

constexpr std::size_t kQuestionNameSize = 1026;

bool has_header(wire_bytes message) { return message.size() >= NS_HFIXEDSZ; }

// The type and class after a question's name.
struct question_fields {
  unsigned type = 0;
  unsigned rr_class = 0;
};

// Reads the question at the reader's place and moves past it: the name with
// `read_name(msg, eom, src)`, which returns the bytes the name occupies or
// -1, then the type and class.
template <typename ReadName>
bool read_question(wire_reader& reader, question_fields& fields,
                   ReadName&& read_name) {
  const unsigned char* msg = reader.bytes().data();
  int n = read_name(msg, msg + reader.bytes().size(), msg + reader.pos());
  if (n < 0) {
    return false;
  }
  reader.skip(static_cast<std::size_t>(n));
  fields.type = reader.u16();
  fields.rr_class = reader.u16();
  return reader.ok();
}

// A question with its name in presentation form, for res_nameinquery.
struct text_question : question_fields {
  char name[kQuestionNameSize];
};

bool read_text_question(wire_reader& reader, text_question& q) {
  return read_question(reader, q, [&q](auto msg, auto eom, auto src) {
    return dn_expand(msg, eom, src, q.name, sizeof q.name);
  });
}

// A question with its name in uncompressed wire form. Matching answers
// compares these: two names print as the same text, ignoring case and the
// trailing dot, exactly when their labels are equal ignoring the case of
// A-Z, and expanding a name never fails where unpacking it succeeds.
struct wire_question : question_fields {
  unsigned char name[NS_MAXCDNAME];
  std::size_t length = 0;  // root byte included
};

// The length of an unpacked name, root byte included.
std::size_t unpacked_length(const unsigned char* name) {
  std::size_t length = 0;
  while (name[length] != 0) {
    length += name[length] + 1u;
  }
  return length + 1;
}

bool read_wire_question(wire_reader& reader, wire_question& q) {
  if (!read_question(reader, q, [&q](auto msg, auto eom, auto src) {
        return ns_name_unpack(msg, eom, src, q.name, sizeof q.name);
      })) {
    return false;
  }
  q.length = unpacked_length(q.name);
  return true;
}

bool same_question(const wire_question& a, const wire_question& b) {
  // Length bytes lie below 'A', so folding the whole name folds only the
  // label bytes.
  return a.type == b.type && a.rr_class == b.rr_class && a.length == b.length &&
         equal_ignoring_case(a.name, b.name, a.length);
}

unsigned question_count(wire_bytes message) {
  return dns_header::qdcount(message.data());
}

// res_nameinquery for a question in wire form: 1 if the question section
// of `message`, which has a header, holds it; 0 if not; -1 if a question
// met on the way cannot be read.
int question_in(const wire_question& wanted, wire_bytes message) {
  wire_reader reader(message, NS_HFIXEDSZ);
  for (unsigned left = question_count(message); left > 0; --left) {
    wire_question q;
    if (!read_wire_question(reader, q)) {
      return -1;
    }
    if (same_question(q, wanted)) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

namespace detail {

question_match compare_questions(wire_bytes first, wire_bytes second) {
  // Update requests carry a zone section, not questions.
  if (dns_header::opcode(first.data()) == ns_o_update &&
      dns_header::opcode(second.data()) == ns_o_update) {
    return question_match::match;
  }
  if (question_count(first) != question_count(second)) {
    return question_match::differ;
  }
  wire_reader reader(first, NS_HFIXEDSZ);
  for (unsigned left = question_count(first); left > 0; --left) {
    wire_question q;
    if (!read_wire_question(reader, q)) {
      return question_match::first_unreadable;
    }
    int found = question_in(q, second);
    if (found <= 0) {
      return found == 0 ? question_match::differ
                        : question_match::second_unreadable;
    }
  }
  return question_match::match;
}

bool from_our_server(const res_state* state, const sockaddr_storage& from) {
  if (from.ss_family != AF_INET && from.ss_family != AF_INET6) {
    return false;
  }
  return res_ourserver_p(state, reinterpret_cast<const sockaddr_in*>(&from)) !=
         0;
}

// A question that cannot be read proves nothing, so such an answer is not
// taken; a query whose own question cannot be read leaves nothing to
// compare with.
bool asks_the_same(const res_state* state, const send_item& item,
                   const unsigned char* answer, int held) {
  if (state->options & RES_INSECURE2) {
    return true;
  }
  const auto length =
      static_cast<std::size_t>(std::min(held, item.answer_size));
  question_match found = compare_questions(
      wire_bytes(item.query, static_cast<std::size_t>(item.query_length)),
      wire_bytes(answer, length));
  return found == question_match::match ||
         found == question_match::first_unreadable;
}

}  // namespace detail

int res_nameinquery(const char* name, int type, int rr_class,
                    const unsigned char* buf, const unsigned char* eom) {
  wire_bytes message = detail::bytes_between(buf, eom);
  if (!has_header(message)) {
    return -1;
  }
  wire_reader reader(message, NS_HFIXEDSZ);
  for (unsigned left = question_count(message); left > 0; --left) {
    text_question q;
    if (!read_text_question(reader, q)) {
      return -1;
    }
    if (static_cast<int>(q.type) == type &&
        static_cast<int>(q.rr_class) == rr_class &&
        ns_samename(q.name, name) == 1) {
      return 1;
    }
  }
  return 0;
}

int res_queriesmatch(const unsigned char* buf1, const unsigned char* eom1,
                     const unsigned char* buf2, const unsigned char* eom2) {
  wire_bytes first = detail::bytes_between(buf1, eom1);
  wire_bytes second = detail::bytes_between(buf2, eom2);
  if (!has_header(first) || !has_header(second)) {
    return -1;
  }
  switch (detail::compare_questions(first, second)) {
    case detail::question_match::match:
      return 1;
    case detail::question_match::differ:
      return 0;
    default:
      return -1;
  }
}

}  // namespace nsw
