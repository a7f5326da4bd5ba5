#include <nsw/switch/gen/internal/irs_conf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nsw/platform/internal/file_reader.h>

namespace nsw {
namespace {

struct SplitCase {
  const char* line;
  // Number of words found; the fields past it are expected as empty strings, not null.
  int count;
  const char* map;
  const char* source;
  const char* options;
};

TEST(SplitIrsConfLine, WordsAreCutAtTheirWidths) {
  const std::string long_options(120, 'o');
  const SplitCase cases[] = {
      {"hosts dns continue", 3, "hosts", "dns", "continue"},
      {"  \thosts\t\tlocal  ", 2, "hosts", "local", ""},
      {"hosts", 1, "hosts", "", ""},
      {"", 0, "", "", ""},
      // A 25-letter word: 20 letters, then the other 5 as the next word.
      {"abcdefghijklmnopqrstuvwxy local", 3, "abcdefghijklmnopqrst", "uvwxy",
       "local"},
      {"hosts dns a b c", 3, "hosts", "dns", "a"},
  };
  for (const SplitCase& c : cases) {
    const irs_conf_words words = split_irs_conf_line(c.line);
    EXPECT_EQ(words.count, c.count) << c.line;
    EXPECT_STREQ(words.map, c.map) << c.line;
    EXPECT_STREQ(words.source, c.source) << c.line;
    EXPECT_STREQ(words.options, c.options) << c.line;
  }
  // The options word keeps 100 characters, so the last 20 of the 120 are dropped.
  const irs_conf_words words =
      split_irs_conf_line(("hosts dns " + long_options).c_str());
  EXPECT_EQ(std::string(words.options), long_options.substr(0, 100));
}

struct ParseCase {
  const char* line;
  std::optional<irs_conf_rule> rule;
};

// Options are split at commas, and empty or unknown pieces are passed over without refusing the
// line: "merge,continue,other" sets two bits, "Continue" none, as case matters.
TEST(ParseIrsConfLine, NamesOptionsAndIgnoredLines) {
  const ParseCase cases[] = {
      {"hosts local continue",
       irs_conf_rule{irs_map_hosts, irs_source_local, RULE_CONTINUE}},
      {"networks dns", irs_conf_rule{irs_map_networks, irs_source_dns, 0}},
      {"netgroup irp merge,continue,other",
       irs_conf_rule{irs_map_netgroup, irs_source_irp,
                     RULE_MERGE | RULE_CONTINUE}},
      {"services local ,,merge,",
       irs_conf_rule{irs_map_services, irs_source_local, RULE_MERGE}},
      {"protocols local Continue",
       irs_conf_rule{irs_map_protocols, irs_source_local, 0}},
      // Refused later, by the accessor, not here.
      {"passwd nis", irs_conf_rule{irs_map_passwd, irs_source_nis, 0}},
      {"   # hosts local", std::nullopt},
      {"#hosts local", std::nullopt},
      {"", std::nullopt},
      {"  \t ", std::nullopt},
      {"hosts", std::nullopt},
      {"Hosts local", std::nullopt},
      {"hosts files", std::nullopt},
      {"hostsx local", std::nullopt},
      {"abcdefghijklmnopqrstuvwxy local", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parse_irs_conf_line(c.line), c.rule) << c.line;
  }
}

// The sample file teaches the format; its rules are the default ones, so
// the demo behaves the same with or without it.
TEST(SampleIrsConf, HoldsTheDefaultRules) {
  db_file file;
  ASSERT_TRUE(file.open(NSW_SAMPLE_ETC "/irs.conf"));
  std::vector<irs_conf_rule> rules;
  char line[kIrsConfLineMax + 1];
  while (file.read_line(line, sizeof line)) {
    if (const auto rule = parse_irs_conf_line(line)) {
      rules.push_back(*rule);
    }
  }
  std::vector<irs_conf_rule> expected;
  for (const irs_conf_rule& rule : irs_default_rules()) {
    if (rule.map != irs_map_group && rule.map != irs_map_passwd) {
      expected.push_back(rule);
    }
  }
  EXPECT_EQ(rules, expected);
}

}  // namespace
}  // namespace nsw
