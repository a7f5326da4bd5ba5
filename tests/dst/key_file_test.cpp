// Key files: names, formats, permissions, reading back, and hostile files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nsw/dst/dst.h>
#include <nsw/support/base64.h>
#include "tests/common/test_util.h"
#include "tests/dst/dst_test_util.h"

namespace nsw::test {
namespace {

namespace fs = std::filesystem;
using key_ptr = std::unique_ptr<dst_key_rec, key_deleter>;
// Writes keys to files and reads them back, checking the exact names, text and permission bits,
// and then what happens when the files are damaged, missing or replaced by directories, links or
// pipes. The helpers turn a key record into the path of its public or private file under
// key_dir(), so a test can inspect or change the file between dst_write_key and dst_read_key.
// Tests that put something odd in place of a file remove it or restore the text afterwards,
// because later checks use the same directory. The tests of DSTKEYPATH run in fresh processes,
// where the variable can be set before the toolkit starts.
constexpr int kBoth = DST_PUBLIC | DST_PRIVATE;

// Gives the bare file name without a directory, which is also the form that dst_s_fopen takes.
std::string file_name(const char* name, std::uint16_t id, int alg,
                      const char* suffix) {
  char out[256];
  EXPECT_EQ(dst_s_build_filename(out, name, id, alg, suffix, sizeof out), 0);
  return out;
}

fs::path key_file(const dst_key_rec* key, const char* suffix) {
  return key_dir() / file_name(key->name, key->id, key->alg, suffix);
}

unsigned permissions(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  // The mask keeps the set-user, set-group and sticky bits besides the usual nine, so an
  // unexpected special bit fails the comparison too.
  return status.st_mode & 07777;
}

std::string base64(const bytes& data) {
  // Four characters are needed for every three bytes, and the 8 extra cover the rounding, the
  // padding and the terminating zero. For 11 bytes this gives 14 + 8 = 22, where 16 characters and
  // the zero are needed.
  std::string out(data.size() * 4 / 3 + 8, '\0');
  const int n = b64_ntop(data.data(), data.size(), out.data(), out.size());
  // Cuts off the spare room; a failed encoding gives an empty string.
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The labels of a private key file's lines, in order.
std::vector<std::string> labels(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Keeps the text up to and including the first space, so "Prime1: abc" gives "Prime1: " and
    // key values stay out of the comparison. Without a space, find returns npos, which wraps to 0
    // when 1 is added, and the label is empty.
    out.push_back(line.substr(0, line.find(' ') + 1));
  }
  return out;
}

// No temporary file is left beside the key files.
void expect_no_leftovers() {
  // Looks at the whole directory and not just one key's files, so what an earlier write left
  // behind is caught as well.
  for (const fs::directory_entry& entry : fs::directory_iterator(key_dir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.ends_with(".key") || name.ends_with(".private") ||
                entry.is_directory())
        << name;
  }
}

// Flags 0x0200 and protocol 3 appear in the public file as "512 3", which the expected texts below
// rely on.
key_ptr hmac_key(const char* name, const bytes& secret) {
  return key_ptr(dst_buffer_to_key(name, KEY_HMAC_MD5, 0x0200, 3, secret.data(),
                                   static_cast<int>(secret.size())));
}

TEST(KeyFiles, Names) {
  // The algorithm is padded to three digits and the id to five, so 1234 becomes 01234 and
  // algorithm 1 becomes 001.
  EXPECT_EQ(file_name("example.", 1234, 157, "key"), "Kexample.+157+01234.key");
  EXPECT_EQ(file_name("example.", 1234, 157, "private"),
            "Kexample.+157+01234.private");
  EXPECT_EQ(file_name("a.b.", 65535, 1, "key"), "Ka.b.+001+65535.key");
  char out[256];
  // A slash would lead the path into another directory, and a backslash or colon has a meaning in
  // paths on some systems, so names that hold one get no file name at all.
  for (const char* bad : {"up/../x.", "back\\slash.", "drive:c."}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(dst_s_build_filename(out, bad, 1, 157, "key", sizeof out), -1);
  }
  // "Kexample.+157+00001.key" has 23 characters, so with its terminating zero it needs 24 bytes;
  // 23 must be refused and not cut short.
  EXPECT_EQ(dst_s_build_filename(out, "example.", 1, 157, "key", 23), -1);
  EXPECT_EQ(dst_s_build_filename(out, "example.", 1, 157, "key", 24), 0);
  EXPECT_EQ(dst_s_build_filename(out, nullptr, 1, 157, "key", sizeof out), -1);
}

TEST(KeyFiles, HmacFormatsAndPermissions) {
  const key_ptr key = hmac_key("hmac.example.", bytes(16, 0x0B));
  ASSERT_NE(key, nullptr);
  const std::string header =
      "Private-key-format: v1.2\nAlgorithm: 157 (HMAC)\n";
  const std::string private_text = header + "Key: CwsLCwsLCwsLCwsLCwsLCw==\n";
  // The result is 1 for the public file plus the number of bytes in the private one.
  EXPECT_EQ(dst_write_key(key.get(), kBoth),
            1 + static_cast<int>(private_text.size()));
  EXPECT_EQ(read_file(key_file(key.get(), "key")),
            "hmac.example. IN KEY 512 3 157 CwsLCwsLCwsLCwsLCwsLCw==\n");
  EXPECT_EQ(read_file(key_file(key.get(), "private")), private_text);
  // Both files carry the secret.
  EXPECT_EQ(permissions(key_file(key.get(), "key")), 0600U);
  EXPECT_EQ(permissions(key_file(key.get(), "private")), 0600U);
  expect_no_leftovers();
}

TEST(KeyFiles, WrittenAndReadBack) {
  const key_ptr hmac(
      dst_generate_key("hmac.round.", 160, 0, 0x0200, 3, KEY_HMAC_MD5));
  // The array only borrows its keys: the first is owned by the pointer above, and the two shared
  // ones must not be freed here.
  const dst_key_rec* keys[] = {hmac.get(), shared_rsa_key(), shared_dsa_key()};
  for (const dst_key_rec* key : keys) {
    ASSERT_NE(key, nullptr);
    SCOPED_TRACE(key->name);
    ASSERT_GT(dst_write_key(key, kBoth), 1);
    // For HMAC the public file holds the secret itself, so only its owner may read it; the public
    // half of an RSA or DSA key may be read by others.
    const unsigned public_mode = key->alg == KEY_HMAC_MD5 ? 0600U : 0644U;
    EXPECT_EQ(permissions(key_file(key, "key")), public_mode);
    EXPECT_EQ(permissions(key_file(key, "private")), 0600U);

    const key_ptr both(dst_read_key(key->name, key->id, key->alg, kBoth));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(dst_compare_keys(both.get(), key), 0);
    EXPECT_EQ(both->flags, key->flags);
    EXPECT_EQ(both->proto, key->proto);
    // The key read back signs what the original verifies.
    const bytes data = from_text("round trip");
    unsigned char sig[128];
    void* ctx = nullptr;
    const int n = dst_sign_data(SIG_MODE_ALL, both.get(), &ctx, data.data(),
                                static_cast<int>(data.size()), sig, sizeof sig);
    ASSERT_EQ(n, dst_sig_size(key));
    // The verify call takes a non-const key, hence the cast. The context is null again after the
    // one-call signing, so it can be used here.
    EXPECT_EQ(
        dst_verify_data(SIG_MODE_ALL, const_cast<dst_key_rec*>(key), &ctx,
                        data.data(), static_cast<int>(data.size()), sig, n),
        0);

    const key_ptr pub(dst_read_key(key->name, key->id, key->alg, DST_PUBLIC));
    ASSERT_NE(pub, nullptr);
    // The comparison must also hold for a key read from the public file alone, which for RSA and
    // DSA has no private values.
    EXPECT_EQ(dst_compare_keys(pub.get(), key), 0);
  }
  expect_no_leftovers();
}

TEST(KeyFiles, PrivateLabels) {
  for (dst_key_rec* key : {shared_rsa_key(), shared_dsa_key()}) {
    ASSERT_NE(key, nullptr);
    // With only the private file asked for, the result is its length alone, so anything above 0 is
    // success.
    ASSERT_GT(dst_write_key(key, DST_PRIVATE), 0);
  }
  // Comparing the whole list fixes the order of the lines and also catches an extra or missing
  // one.
  EXPECT_EQ(labels(read_file(key_file(shared_rsa_key(), "private"))),
            (std::vector<std::string>{
                "Private-key-format: ", "Algorithm: ", "Modulus: ",
                "PublicExponent: ", "PrivateExponent: ", "Prime1: ", "Prime2: ",
                "Exponent1: ", "Exponent2: ", "Coefficient: "}));
  EXPECT_EQ(
      labels(read_file(key_file(shared_dsa_key(), "private"))),
      (std::vector<std::string>{
          "Private-key-format: ", "Algorithm: ", "Prime(p): ", "Subprime(q): ",
          "Base(g): ", "Private_value(x): ", "Public_value(y): "}));
  // The label check drops the values, so the format version and the algorithm's number and name
  // are checked here.
  EXPECT_TRUE(read_file(key_file(shared_rsa_key(), "private"))
                  .starts_with("Private-key-format: v1.2\nAlgorithm: 1 (RSA)\n"
                               "Modulus: "));
  EXPECT_TRUE(read_file(key_file(shared_dsa_key(), "private"))
                  .starts_with("Private-key-format: v1.2\nAlgorithm: 3 (DSA)\n"
                               "Prime(p): "));
}

// Replaces the "Key: " line of a private file.
void replace_key_line(const fs::path& file, const std::string& line) {
  // The text must be read before the stream below opens the file, because opening it with trunc
  // empties it. Everything from the "Key: " label onwards is replaced.
  const std::string text = read_file(file);
  std::ofstream(file, std::ios::trunc)
      << text.substr(0, text.find("Key: ")) << line << "\n";
}

TEST(KeyFiles, HmacKeysKeepTheirTrailingZeros) {
  struct zeros_case {
    const char* name;
    bytes secret;
    const char* line;      // the private file's key line
    bool written_by_hand;  // as files were written when zeros were dropped
  };
  // The explicit length of 5 keeps the two zeros after "abc".
  const bytes abc = from_text(std::string("abc\0\0", 5));
  // "abc" encodes as YWJj and its two zeros as AAA=. In the two cases written by hand the private
  // file no longer tells how many zeros there were; only the public file, which is left alone,
  // still holds the whole secret.
  const zeros_case cases[] = {
      {"zeros.example.", abc, "Key: YWJjAAA=", false},
      {"allzero.example.", bytes(16, 0),
       "Key: AAAAAAAAAAAAAAAAAAAAAA==", false},
      {"oldzeros.example.", abc, "Key: YWJj", true},
      {"oldallzero.example.", bytes(16, 0), "Key: ", true},
  };
  for (const zeros_case& c : cases) {
    SCOPED_TRACE(c.name);
    const key_ptr key = hmac_key(c.name, c.secret);
    ASSERT_NE(key, nullptr);
    ASSERT_GT(dst_write_key(key.get(), kBoth), 0);
    const fs::path private_file = key_file(key.get(), "private");
    if (c.written_by_hand) {
      // This has to follow the write, which would otherwise put the full key line back.
      replace_key_line(private_file, c.line);
    }
    // The newline in front makes this match the whole line and not just the end of a longer one.
    EXPECT_TRUE(
        read_file(private_file).ends_with("\n" + std::string(c.line) + "\n"));
    const key_ptr back(dst_read_key(key->name, key->id, KEY_HMAC_MD5, kBoth));
    ASSERT_NE(back, nullptr);
    // The size must include the zeros: 5 for the "abc" cases, even where the private file holds
    // only three bytes.
    EXPECT_EQ(back->size, static_cast<int>(c.secret.size()));
    EXPECT_EQ(dst_compare_keys(back.get(), key.get()), 0);
    EXPECT_EQ(dnskey_of(back.get()), dnskey_of(key.get()));
  }
}

TEST(KeyFiles, KeyWithoutMaterial) {
  // 0 bits make a record without key material. Its flags 0xC000 are written as 49152 in the public
  // file.
  const key_ptr key(
      dst_generate_key("null.example.", 0, 0, 0xC000, 3, KEY_RSA));
  ASSERT_NE(key, nullptr);
  // Only the public file: there is nothing private to write.
  EXPECT_EQ(dst_write_key(key.get(), kBoth), 1);
  EXPECT_FALSE(fs::exists(key_file(key.get(), "private")));
  // The space after the algorithm stays even though no key data follows, and the reader has to
  // accept such a line.
  EXPECT_EQ(read_file(key_file(key.get(), "key")),
            "null.example. IN KEY 49152 3 1 \n");
  // Only the public file is asked for, as no private one was written.
  const key_ptr back(dst_read_key(key->name, key->id, KEY_RSA, DST_PUBLIC));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->material, nullptr);
  EXPECT_EQ(back->flags, 0xC000U);
}

TEST(KeyFiles, PrivateIdMustMatch) {
  const key_ptr key = hmac_key("idcheck.example.", from_text("id check key"));
  ASSERT_NE(key, nullptr);
  ASSERT_GT(dst_write_key(key.get(), kBoth), 0);
  // The cast lets id 65535 wrap to 0, so the neighbouring id is always a valid one.
  const std::uint16_t other = static_cast<std::uint16_t>(key->id + 1);
  for (const char* suffix : {"key", "private"}) {
    // Both files are copied unchanged under the neighbouring id, so their contents agree with each
    // other but not with the id in their names.
    fs::copy_file(
        key_file(key.get(), suffix),
        key_dir() / file_name(key->name, other, KEY_HMAC_MD5, suffix));
  }
  // With the private file included, the key's own id is compared with the one asked for and the
  // read is refused. The public file alone is accepted under the wrong id, so a caller cannot
  // count on that check there.
  EXPECT_EQ(dst_read_key(key->name, other, KEY_HMAC_MD5, kBoth), nullptr);
  const key_ptr pub(dst_read_key(key->name, other, KEY_HMAC_MD5, DST_PUBLIC));
  EXPECT_NE(pub, nullptr);
}

TEST(KeyFiles, RefusedArguments) {
  // The key itself can be made, as a slash is refused only when a file name is built from the
  // key's name.
  const key_ptr key = hmac_key("slash/name.", from_text("secret"));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(dst_write_key(key.get(), DST_PUBLIC), DST_BAD_ARGUMENT);
  EXPECT_EQ(dst_read_key("slash/name.", key->id, KEY_HMAC_MD5, DST_PUBLIC),
            nullptr);
  EXPECT_EQ(dst_write_key(nullptr, DST_PUBLIC), DST_BAD_ARGUMENT);
  // With neither file asked for, nothing is written and the result is 0, which is not an error.
  EXPECT_EQ(dst_write_key(key.get(), 0), 0);
  EXPECT_EQ(dst_read_key(nullptr, 1, KEY_HMAC_MD5, DST_PUBLIC), nullptr);
  EXPECT_EQ(dst_read_key("x.", 1, 2, DST_PUBLIC), nullptr);
  EXPECT_EQ(dst_read_key("x.", 1, KEY_HMAC_MD5, 0), nullptr);
  EXPECT_EQ(dst_read_key("missing.example.", 1, KEY_HMAC_MD5, DST_PUBLIC),
            nullptr);
  // The whole path must stay below 256 characters: "<dir>/K<name>+157+
  // <id>.key" takes 16 more than the directory and the name.
  const std::size_t room = 255 - 16 - key_dir().string().size();
  // The 16 are "/K" (2), "+157+" (5), the id (5) and ".key" (4). With a directory of 40 characters
  // the name may have 255 - 16 - 40 = 199, which makes a path of exactly 255; one more character
  // must fail.
  for (const std::size_t length : {room, room + 1}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    const key_ptr long_key = hmac_key(name.c_str(), from_text("secret"));
    ASSERT_NE(long_key, nullptr);
    const bool fits = length == room;
    // The file name alone is still acceptable here and only the joined path is too long, so the
    // error is a failed open and not a bad argument.
    EXPECT_EQ(dst_write_key(long_key.get(), DST_PUBLIC),
              fits ? 1 : DST_OPEN_FAILED);
    // Opening by name checks that the file really exists in the one case and not in the other. The
    // limit applies to opening as well as to writing.
    std::FILE* file = dst_s_fopen(
        file_name(name.c_str(), long_key->id, KEY_HMAC_MD5, "key").c_str(), "r",
        0);
    EXPECT_EQ(file != nullptr, fits);
    if (file != nullptr) {
      std::fclose(file);
    }
  }
}

TEST(KeyFiles, DirectoryInPlaceOfAFile) {
  const key_ptr key = hmac_key("dir.example.", from_text("directory"));
  ASSERT_NE(key, nullptr);
  // A directory under the key file's name cannot be replaced by a file, so the write has to fail
  // and leave the directory there to be removed below.
  fs::create_directory(key_file(key.get(), "key"));
  EXPECT_EQ(dst_write_key(key.get(), DST_PUBLIC), DST_WRITE_FAILED);
  EXPECT_EQ(dst_read_key(key->name, key->id, KEY_HMAC_MD5, DST_PUBLIC),
            nullptr);
  fs::remove(key_file(key.get(), "key"));
  // A good public file is needed from here on, so that the failed reads below can only be due to
  // the private one.
  ASSERT_EQ(dst_write_key(key.get(), DST_PUBLIC), 1);
  fs::create_directory(key_file(key.get(), "private"));
  EXPECT_EQ(dst_write_key(key.get(), DST_PRIVATE), DST_WRITE_FAILED);
  EXPECT_EQ(dst_read_key(key->name, key->id, KEY_HMAC_MD5, kBoth), nullptr);
  fs::remove(key_file(key.get(), "private"));
  // Nor is a FIFO read, and opening one does not wait for a writer.
  ASSERT_EQ(mkfifo(key_file(key.get(), "private").c_str(), 0600), 0);
  EXPECT_EQ(dst_read_key(key->name, key->id, KEY_HMAC_MD5, kBoth), nullptr);
  fs::remove(key_file(key.get(), "private"));
  // The failed writes above must also have cleaned up after themselves.
  expect_no_leftovers();
}

// Sets the process's umask for a scope.
class scoped_umask {
 public:
  // umask returns the mask it replaces, so one call both sets the new mask and gives the old one
  // to save.
  explicit scoped_umask(mode_t mask) : saved_(umask(mask)) {}
  // Restores the mask however the scope is left, including when a failed ASSERT returns early;
  // otherwise later tests would create files with the wrong permissions.
  ~scoped_umask() { umask(saved_); }
  // A copy would restore the mask a second time, perhaps after someone else had changed it.
  scoped_umask(const scoped_umask&) = delete;
  scoped_umask& operator=(const scoped_umask&) = delete;

 private:
  mode_t saved_;
};

// Only the last part of the path is passed on, because dst_s_fopen looks in the key directory by
// itself. The result is true only if opening, writing and closing all succeed.
bool write_through(const fs::path& path, const char* mode, int permissions,
                   const char* text) {
  std::FILE* file = dst_s_fopen(path.filename().c_str(), mode, permissions);
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fputs(text, file) >= 0;
  // fclose stands first so that the file is closed even after a failed write. It also flushes the
  // buffer, so a write error that appears only then is still reported.
  return std::fclose(file) == 0 && written;
}

TEST(KeyFiles, OpenedAsTheModeSays) {
  // "r+" writes over the start of the old text, so "old" becomes "nld", and it never creates a
  // file. "a" adds at the end and "w" empties the file first.
  const struct {
    const char* mode;
    const char* after;       // of an existing "old\n" after writing "n"
    const char* if_missing;  // what a missing file becomes; null: not made
  } cases[] = {
      {"r+", "nld\n", nullptr},
      {"a", "old\nn", "n"},
      {"w", "n", "n"},
  };
  const fs::path path = key_dir() / "Kmodes.+157+00001.key";
  // With this mask a file created with 0644 ends up as 0600, so the test sees whether the umask
  // was applied.
  const scoped_umask mask(077);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // An existing file keeps its mode, whatever the permissions asked.
    std::ofstream(path, std::ios::trunc) << "old\n";
    // Set explicitly because the umask would have left 0600, which could not be told apart from
    // the mode of a newly created file.
    fs::permissions(path, fs::perms(0640));
    // The permissions passed are 0, so a call that wrongly applied them to an existing file would
    // change the 0640 checked below.
    EXPECT_TRUE(write_through(path, c.mode, 0, "n"));
    EXPECT_EQ(read_file(path), c.after);
    EXPECT_EQ(permissions(path), 0640U);
    fs::remove(path);
    // A file the call creates gets the permissions less the umask.
    EXPECT_EQ(write_through(path, c.mode, 0644, "n"), c.if_missing != nullptr);
    if (c.if_missing != nullptr) {
      EXPECT_EQ(read_file(path), c.if_missing);
      EXPECT_EQ(permissions(path), 0600U);
    }
    EXPECT_EQ(fs::exists(path), c.if_missing != nullptr);
    // Removing a file that was never made is no error, so the "r+" case needs no check of its own.
    fs::remove(path);
  }
}

TEST(KeyFiles, LinkInPlaceOfAFileIsNotFollowed) {
  // The link's targets lie outside the key directory, so a write that followed the link would
  // change a file elsewhere.
  TempDir elsewhere;
  const fs::path target = elsewhere.write("target", "precious\n");
  fs::permissions(target, fs::perms(0600));
  const fs::path missing = elsewhere.path() / "missing";
  const fs::path link = key_dir() / "Klink.+157+00001.key";
  // The second target does not exist: opening for writing through such a link would create it,
  // which the check after the loop rules out.
  for (const fs::path& to : {target, missing}) {
    fs::create_symlink(to, link);
    for (const char* mode : {"r+", "a", "w", "w+"}) {
      SCOPED_TRACE(std::string(mode) + " " + to.filename().string());
      // The failure must come at opening, as "w" and "w+" would empty the target before any text
      // was written.
      EXPECT_FALSE(write_through(link, mode, 0666, "x"));
    }
    fs::remove(link);
  }
  EXPECT_EQ(read_file(target), "precious\n");
  EXPECT_EQ(permissions(target), 0600U);
  EXPECT_FALSE(fs::exists(missing));
  // Reading still follows a link the key directory's owner made.
  fs::create_symlink(target, link);
  std::FILE* file = dst_s_fopen(link.filename().c_str(), "r", 0);
  EXPECT_NE(file, nullptr);
  if (file != nullptr) {
    std::fclose(file);
  }
  // Removes the link itself and not the file it points to.
  fs::remove(link);
}

// A private file of a real key with one line removed or replaced.
std::string edited(const std::string& text, const std::string& label,
                   const std::string& replacement) {
  std::istringstream lines(text);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    // The replacement goes in as it stands, so it must bring its own newline, and an empty one
    // deletes the line. If no line starts with the label, the text keeps all its lines.
    out += line.starts_with(label) ? replacement : line + "\n";
  }
  return out;
}

// One damaged file and the key it belongs to. The key is only borrowed and must outlive the case,
// while the text is owned.
struct hostile_case {
  const char* what;
  const dst_key_rec* key;
  const char* suffix;  // the file replaced
  std::string text;
};

TEST(KeyFiles, HostileFilesAreRefused) {
  const key_ptr hmac = hmac_key("hostile.example.", from_text("hostile key"));
  dst_key_rec* rsa = shared_rsa_key();
  dst_key_rec* dsa = shared_dsa_key();
  ASSERT_NE(hmac, nullptr);
  ASSERT_NE(rsa, nullptr);
  ASSERT_NE(dsa, nullptr);
  const std::string owner = "hostile.example. IN KEY ";
  // Valid key data lets a case spoil a single field and leave the others right, so a refusal can
  // be put down to that field.
  const std::string good_key = base64(from_text("hostile key"));
  // 9000 bytes become 12000 base64 characters on a single line.
  const std::string huge = base64(bytes(9000, 0x5A));
  const std::string header =
      "Private-key-format: v1.2\nAlgorithm: 157 (HMAC)\n";
  for (const dst_key_rec* key : {hmac.get(), rsa, dsa}) {
    // Both files of every key start out good. Each case replaces one of them, so the other cannot
    // be the reason for a refusal.
    ASSERT_GT(dst_write_key(key, kBoth), 0);
  }
  const std::string rsa_private = read_file(key_file(rsa, "private"));
  const std::string dsa_private = read_file(key_file(dsa, "private"));
  // The RSA and DSA cases edit one line of a real file. Among the public ones, the flags value is
  // larger than 64 bits can hold, and protocol 256 is one more than its single byte allows.
  const hostile_case cases[] = {
      {"public: missing fields", hmac.get(), "key", owner + "512 3\n"},
      {"public: no KEY word", hmac.get(), "key",
       "hostile.example. IN A 512 3 157 " + good_key + "\n"},
      {"public: wrong algorithm", hmac.get(), "key",
       owner + "512 3 1 " + good_key + "\n"},
      {"public: base64 that does not decode", hmac.get(), "key",
       owner + "512 3 157 !!!!" + good_key + "\n"},
      {"public: huge flags", hmac.get(), "key",
       owner + "99999999999999999999 3 157 " + good_key + "\n"},
      {"public: protocol out of range", hmac.get(), "key",
       owner + "512 256 157 " + good_key + "\n"},
      {"public: huge key data", hmac.get(), "key",
       owner + "512 3 157 " + huge + "\n"},
      {"public: text after the record", hmac.get(), "key",
       owner + "512 3 157 " + good_key + "\nextra\n"},
      {"public: empty", hmac.get(), "key", ""},
      {"private: shorter than 5 bytes", hmac.get(), "private", "Priv"},
      {"private: no format line", hmac.get(), "private",
       "Algorithm: 157 (HMAC)\nKey: " + good_key + "\n"},
      {"private: version 0", hmac.get(), "private",
       "Private-key-format: v0.9\nAlgorithm: 157 (HMAC)\nKey: " + good_key +
           "\n"},
      {"private: wrong algorithm", hmac.get(), "private",
       "Private-key-format: v1.2\nAlgorithm: 1 (RSA)\nKey: " + good_key + "\n"},
      {"private: missing Key line", hmac.get(), "private", header},
      {"private: base64 that does not decode", hmac.get(), "private",
       header + "Key: ****\n"},
      {"private: huge key", hmac.get(), "private",
       header + "Key: " + huge + "\n"},
      // The longest values read, whose last base64 group is unfinished:
      // the key decoded does not match the public one.
      {"private: key at the longest read", hmac.get(), "private",
       header + "Key: " + base64(bytes(1024, 0x11)) + "\n"},
      {"rsa: modulus at the longest read", rsa, "private",
       edited(rsa_private,
              "Modulus: ", "Modulus: " + base64(bytes(512, 0xC3)) + "\n")},
      {"rsa: missing coefficient", rsa, "private",
       edited(rsa_private, "Coefficient: ", "")},
      {"rsa: huge modulus", rsa, "private",
       edited(rsa_private,
              "Modulus: ", "Modulus: " + base64(bytes(600, 0xC3)) + "\n")},
      {"rsa: modulus not base64", rsa, "private",
       edited(rsa_private, "Modulus: ", "Modulus: %%%%\n")},
      {"dsa: missing private value", dsa, "private",
       edited(dsa_private, "Private_value(x): ", "")},
      {"dsa: prime of no allowed size", dsa, "private",
       edited(dsa_private,
              "Prime(p): ", "Prime(p): " + base64(bytes(65, 0xC3)) + "\n")},
  };
  // Counted before the loop, so a refused read that left its file open would show as a higher
  // count afterwards.
  const int descriptors = open_descriptor_count();
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = key_file(c.key, c.suffix);
    // Kept so that the good text can be put back after each case, since the next one may use the
    // same key.
    const std::string saved = read_file(file);
    {
      // The inner block closes the stream and so flushes the text before dst_read_key opens the
      // file.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << c.text;
    }
    EXPECT_EQ(dst_read_key(c.key->name, c.key->id, c.key->alg, kBoth), nullptr);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << saved;
    }
  }
  EXPECT_EQ(open_descriptor_count(), descriptors);
  // The restored files read again.
  for (const dst_key_rec* key : {static_cast<const dst_key_rec*>(hmac.get()),
                                 static_cast<const dst_key_rec*>(rsa),
                                 static_cast<const dst_key_rec*>(dsa)}) {
    // If the good files read again, the refusals came from the edited text and not from something
    // that an earlier failed read left behind.
    const key_ptr back(dst_read_key(key->name, key->id, key->alg, kBoth));
    EXPECT_NE(back, nullptr) << key->name;
  }
}

// DSTKEYPATH is read once, when the toolkit starts: each value is tried in a
// fresh process, which works in a directory of its own.
bool writes_into_current_directory(const char* key_path) {
  TempDir cwd;
  // This changes the directory of the whole process, which is one more reason to call the function
  // only in a fresh one.
  if (chdir(cwd.path().c_str()) != 0) {
    return false;
  }
  // Must come before hmac_key, whose call into the toolkit would otherwise fix the old value.
  setenv("DSTKEYPATH", key_path, 1);
  const key_ptr key = hmac_key("cwd.example.", from_text("where am I"));
  // A key file found in the current directory shows that the given path was ignored. The null
  // check comes first because the later parts use the key.
  return key != nullptr && dst_write_key(key.get(), DST_PUBLIC) == 1 &&
         fs::exists(cwd.path() /
                    file_name(key->name, key->id, KEY_HMAC_MD5, "key"));
}

TEST(KeyFiles, KeyPathThatIsNoDirectoryIsIgnored) {
  // The path exists but names an ordinary file, so it cannot serve as a key directory.
  in_fresh_process([] {
    const fs::path file = key_dir() / "plain-file";
    std::ofstream(file) << "not a directory\n";
    return writes_into_current_directory(file.c_str());
  });
  // Here the last part alone has 300 characters, more than the 255 that a whole path may have.
  in_fresh_process([] {
    const std::string too_long =
        key_dir().string() + "/" + std::string(300, 'x');
    return writes_into_current_directory(too_long.c_str());
  });
}

TEST(KeyFiles, KeyPathWithItsSlash) {
  in_fresh_process([] {
    // The file must still be found under key_dir() without the added slash, so a directory value
    // that already ends in one has to work like the plain form.
    const std::string with_slash = key_dir().string() + "/";
    setenv("DSTKEYPATH", with_slash.c_str(), 1);
    const key_ptr key = hmac_key("slash.example.", from_text("slash"));
    return key != nullptr && dst_write_key(key.get(), DST_PUBLIC) == 1 &&
           fs::exists(key_file(key.get(), "key"));
  });
}

}  // namespace
}  // namespace nsw::test
